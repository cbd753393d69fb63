// The INI writers: WriteString_INI, WriteInt_INI, WriteFloat_INI, WriteNULL_INI.

#include "mirelo/ini.h"
#include "params/ini_text.h"

#include <charconv>
#include <string>

namespace {

using mirelo::ini::validName;

bool validArguments(const char* section, const char* key, const char* path)
{
    return validName(section) && validName(key) && path != nullptr;
}

// The old text with the key set: a new section is appended, a new key becomes the first line
// of the section's last occurrence, an existing value is replaced up to the end of its line.
std::string withValue(const std::string& old, const char* section, const char* key,
                      const char* value)
{
    const mirelo::ini::Lookup found = mirelo::ini::findKey(old, section, key);
    std::string text;
    if (found.keyFound) {
        text.reserve(old.size() + std::char_traits<char>::length(value));
        text.append(old, 0, found.valueBegin);
        text.append(value);
        text.append(old, found.valueEnd, std::string::npos);
    } else if (found.sectionFound) {
        text.append(old, 0, found.insertAt);
        text.append(key).append("=").append(value).append("\n");
        text.append(old, found.insertAt, std::string::npos);
    } else {
        text = old;
        if (!text.empty())
            text.append("\n");
        text.append("[").append(section).append("]\n");
        text.append(key).append("=").append(value).append("\n");
    }
    return text;
}

} // namespace

int WriteString_INI(const char* section, const char* key, const char* value, const char* path)
{
    if (!validArguments(section, key, path) || value == nullptr)
        return -1;
    std::string old;
    // A missing file is empty text; a file too large to hold is refused and left as it is.
    if (mirelo::ini::loadText(path, old) == mirelo::ini::Load::tooLarge)
        return 0;
    const std::string text = withValue(old, section, key, value);
    if (text.size() >= MIRELO_INI_MAX_TEXT)
        return 0;
    return mirelo::ini::saveText(path, text) ? 1 : 0;
}

int WriteInt_INI(const char* section, const char* key, int value, const char* path)
{
    if (!validArguments(section, key, path))
        return -1;
    char buffer[16];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    *r.ptr = '\0';
    return WriteString_INI(section, key, buffer, path);
}

int WriteFloat_INI(const char* section, const char* key, float value, const char* path)
{
    if (!validArguments(section, key, path))
        return -1;
    // Six decimals with "." whatever the process locale; the largest float needs 46 characters.
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1,
                                                 static_cast<double>(value),
                                                 std::chars_format::fixed, 6);
    *r.ptr = '\0';
    return WriteString_INI(section, key, buffer, path);
}

int WriteNULL_INI(const char* section, const char* key, const char* path)
{
    return WriteString_INI(section, key, "", path);
}
