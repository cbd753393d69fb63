#pragma once

// The INI dialect of Mirelo's helpers: loading a file's text, finding a key, saving the text.
// Internal to the library; the exported helpers (mirelo/ini.h) are thin wrappers around it.

#include <cstddef>
#include <string>

namespace mirelo {
namespace ini {

enum class Load {
    ok,        // text holds the file's text (possibly empty)
    missing,   // the file could not be opened or read
    tooLarge   // the text reaches the size limit; text is empty
};

// Reads the file in binary, drops a carriage return right before a line feed, stops at the
// first byte 0xFF. Never holds more than the size limit in memory.
Load loadText(const char* path, std::string& text);

// Writes the text (with the system's line ends) as a new file beside the old one and renames
// it over the old one when complete: a write that fails or is interrupted leaves the old file
// whole, and a symbolic link at the name is replaced, never written through. False when that
// fails.
bool saveText(const char* path, const std::string& text);

struct Lookup {
    bool sectionFound = false;
    std::size_t insertAt = 0;      // body start of the section's last occurrence
    bool keyFound = false;
    std::size_t valueBegin = 0;    // first character after the "=" of the matched line
    std::size_t valueEnd = 0;      // end of that line (its line break, or the end of the text)
};

Lookup findKey(const std::string& text, const char* section, const char* key);

// Whether section and key are usable names (non-null, non-empty).
inline bool validName(const char* s) { return s != nullptr && s[0] != '\0'; }

} // namespace ini
} // namespace mirelo
