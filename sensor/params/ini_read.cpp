// The INI readers: ReadInt_INI, ReadFloat_INI, ReadDouble_INI, ReadString_INI.

#include "mirelo/ini.h"
#include "params/ini_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using mirelo::ini::validName;

// Only this many characters of a value take part in a numeric conversion.
constexpr std::size_t kNumberChars = 63;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Finds the value of section/key in the file. False when the file is unreadable, too large,
// or holds no such key.
bool lookupValue(const char* section, const char* key, const char* path, std::string& value)
{
    std::string text;
    if (mirelo::ini::loadText(path, text) != mirelo::ini::Load::ok)
        return false;
    const mirelo::ini::Lookup found = mirelo::ini::findKey(text, section, key);
    if (!found.keyFound)
        return false;
    value.assign(text, found.valueBegin, found.valueEnd - found.valueBegin);
    return true;
}

std::string numberText(const std::string& value)
{
    return value.substr(0, kNumberChars);
}

// Decimal integer as the C library reads it (blanks, sign, digits; the first other character
// ends it); out-of-range values saturate instead of being undefined.
int parseInt(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Floating-point number with "." as decimal point whatever the process locale (a host
// application may have switched the C locale to one with a decimal comma).
double parseDouble(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && s[i] == '+') {
        ++i;
    } else if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        return 0.0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, as the C library has it.
        bool tiny = false;
        for (const char* p = first; p < r.ptr; ++p) {
            if ((*p == 'e' || *p == 'E') && p + 1 < r.ptr && p[1] == '-')
                tiny = true;
        }
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

float narrow(double v)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax)
        return std::numeric_limits<float>::infinity();
    if (v < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Zero-fills the buffer, then copies at most size - 1 characters, so the copy is always
// terminated.
void copyTerminated(char* dest, int size, const char* src, std::size_t len)
{
    std::memset(dest, 0, static_cast<std::size_t>(size));
    const std::size_t n = len < static_cast<std::size_t>(size - 1) ? len : size - 1;
    std::memcpy(dest, src, n);
}

} // namespace

int ReadInt_INI(const char* section, const char* key, const char* path, int def)
{
    if (!validName(section) || !validName(key) || path == nullptr)
        return 0;
    std::string value;
    if (!lookupValue(section, key, path, value))
        return def;
    return parseInt(numberText(value));
}

float ReadFloat_INI(const char* section, const char* key, const char* path, float def)
{
    if (!validName(section) || !validName(key) || path == nullptr)
        return 0.0f;
    std::string value;
    if (!lookupValue(section, key, path, value))
        return def;
    return narrow(parseDouble(numberText(value)));
}

double ReadDouble_INI(const char* section, const char* key, const char* path, double def)
{
    if (!validName(section) || !validName(key) || path == nullptr)
        return 0.0;
    std::string value;
    if (!lookupValue(section, key, path, value))
        return def;
    return parseDouble(numberText(value));
}

int ReadString_INI(const char* section, const char* key, char* dest, int size, const char* path,
                   const char* def)
{
    if (!validName(section) || !validName(key) || dest == nullptr || size <= 0 || path == nullptr)
        return -1;
    std::string value;
    if (lookupValue(section, key, path, value)) {
        copyTerminated(dest, size, value.data(), value.size());
        return 1;
    }
    if (def != nullptr)
        copyTerminated(dest, size, def, std::strlen(def));
    return 0;
}
