#pragma once

// INI helpers of Mirelo: read and write single keys of INI-style text files with the library's
// own parser. Each call reads the whole file and a writer rewrites it completely; there is no
// locking, so callers serialise access to one file.
//
// The dialect:
//  - Plain 8-bit text. A carriage return right before a line feed is dropped on reading; the
//    text stops at the first byte 0xFF (that byte and all after it are ignored, and a writer
//    drops them).
//  - A section header is a line that begins with "["; its name runs up to the next "]" and
//    matches exactly (case-sensitive, no trimming). A section may occur more than once.
//  - A section's body starts at the first non-blank character after "]" and ends before the
//    next line that begins with "[". Empty lines and lines beginning with ";" or "=" never
//    match; a line matches a key when the text before its first "=" is exactly the key.
//  - A value is everything after that "=" to the end of the line.
//  - A key is looked up in the occurrences of its section in file order; a new key is
//    inserted as the first line of the last occurrence, so keys added one after another end
//    up in reverse order of writing.
//  - Texts of 4 MiB (4194304 bytes) or more are refused: a reader then answers as for an
//    unreadable file (the default), a writer returns 0 and leaves the file untouched.
//
// Section and key must be non-null and non-empty, path non-null; an empty path is a file that
// cannot be opened.

#include "mirelo/export.h"

// Size limit of an INI text, in bytes (exclusive).
#define MIRELO_INI_MAX_TEXT 4194304

// Numeric readers: bad arguments give 0; a missing file, section or key gives `def`. A found
// value is converted from its first 63 characters: decimal integer, or floating-point number
// (leading blanks skipped, conversion stops at the first character that does not fit, no
// digits give 0). Numbers are read with "." as decimal point whatever the locale.
MIRELO_FUNC int ReadInt_INI(const char* section, const char* key, const char* path, int def);
MIRELO_FUNC float ReadFloat_INI(const char* section, const char* key, const char* path, float def);
MIRELO_FUNC double ReadDouble_INI(const char* section, const char* key, const char* path,
                                  double def);

// Copies the value into `dest` (zero-filled, then at most size - 1 characters, terminated).
// Not found: copies `def` the same way when it is given, else leaves `dest` untouched.
// Result: 1 found, 0 not found, -1 bad arguments (section, key, dest or path null, section or
// key empty, size 0 or less; dest untouched).
MIRELO_FUNC int ReadString_INI(const char* section, const char* key, char* dest, int size,
                               const char* path, const char* def);

// Writers. Result: 1 written, 0 the file could not be written (or its text would reach the
// size limit; the old file is then left as it was), -1 bad arguments (nothing written).
MIRELO_FUNC int WriteString_INI(const char* section, const char* key, const char* value,
                                const char* path);
// "%d".
MIRELO_FUNC int WriteInt_INI(const char* section, const char* key, int value, const char* path);
// "%f": six decimals, "." as decimal point whatever the locale.
MIRELO_FUNC int WriteFloat_INI(const char* section, const char* key, float value,
                               const char* path);
// The key with an empty value.
MIRELO_FUNC int WriteNULL_INI(const char* section, const char* key, const char* path);
