#pragma once

// Reader of the post-processing chain file (header-only so that the fuzz target can drive it
// directly).
//
// The file is a sequence of blocks. A line that begins with "end" (its first three characters)
// closes the current block; every other line, blank ones included, is appended to it. Lines
// after the last closing line form an unfinished block and are dropped. A trailing carriage
// return is removed from each line, so a file written on Windows reads the same everywhere.

#include <charconv>
#include <cstddef>
#include <istream>
#include <string>
#include <system_error>
#include <vector>

namespace mirelo {

struct ChainFile {
    std::vector<std::vector<std::string>> blocks;  // complete blocks; line 0 is the header
    std::string text;                              // every line, joined without separators
};

inline ChainFile readChainFile(std::istream& in)
{
    ChainFile file;
    std::vector<std::string> current;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        file.text += line;
        if (line.compare(0, 3, "end") == 0) {
            file.blocks.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return file;
}

// The step name of a header: the text between the first '[' and the first ']' after it; without
// '[' from the start of the line to the first ']'; empty when no ']' follows.
inline std::string chainStepName(const std::string& header)
{
    const std::size_t open = header.find('[');
    const std::size_t start = open == std::string::npos ? 0 : open + 1;
    const std::size_t close = header.find(']', start);
    if (close == std::string::npos)
        return std::string();
    return header.substr(start, close - start);
}

// The value of a parameter line: the text between the first '=' and the first ';' after it
// (from the start of the line when there is no '='; to the end of the line when no ';'
// follows).
inline std::string chainValueText(const std::string& line)
{
    const std::size_t eq = line.find('=');
    const std::size_t start = eq == std::string::npos ? 0 : eq + 1;
    const std::size_t semi = line.find(';', start);
    return line.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
}

namespace detail {

// Leading white space and a sign, as the standard text-to-number conversions accept them.
inline const char* chainNumberStart(const std::string& text, bool& plus)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    plus = *p == '+';
    return plus ? p + 1 : p;
}

} // namespace detail

// Decimal integer: the number ends at the first character that is not a digit ("7.9" reads 7).
// False when no digit follows the white space and sign, or the value is out of range of int.
// Independent of the C locale.
inline bool chainParseInt(const std::string& text, int& value)
{
    bool plus = false;
    const char* p = detail::chainNumberStart(text, plus);
    const char* end = text.c_str() + text.size();
    if (plus && p < end && *p == '-')
        return false;
    const auto r = std::from_chars(p, end, value);
    return r.ec == std::errc();
}

// Floating-point number (decimal, exponent, "inf", "nan"); the number ends where the
// conversion stops. False when nothing converts or the value is out of range of float.
// Independent of the C locale, so a decimal point is a point whatever the host application set.
inline bool chainParseFloat(const std::string& text, float& value)
{
    bool plus = false;
    const char* p = detail::chainNumberStart(text, plus);
    const char* end = text.c_str() + text.size();
    if (plus && p < end && *p == '-')
        return false;
    const auto r = std::from_chars(p, end, value);
    return r.ec == std::errc();
}

} // namespace mirelo
