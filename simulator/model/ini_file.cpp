/*
 * Reads an INI file into one flat map and answers typed look-ups from it. load joins section and
 * key, both in lower case, into a single map key, and the look-ups build the same key from their
 * arguments. The number readers go through text and then the strict parsers, so a value that does
 * not parse counts as absent.
 */
#include "model/ini_file.h"

#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace sim {

std::string IniFile::lower(std::string s)
{
    // The cast matters for bytes above 127: tolower is undefined for a negative char.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string IniFile::trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

bool IniFile::parseInteger(const std::string& text, long long& value)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    // strtoll reports overflow through errno but never resets it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The whole text must be used up: "12" passes, "12ms" does not. `value` is left alone on
    // failure.
    if (errno != 0 || end == t.c_str() || *end != '\0')
        return false;
    value = v;
    return true;
}

bool IniFile::parseNumber(const std::string& text, double& value)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The test v != v is true only for NaN, which strtod accepts as text.
    if (errno != 0 || end == t.c_str() || *end != '\0' || v != v)
        return false;
    value = v;
    return true;
}

bool IniFile::load(const std::string& path)
{
    // Cleared first, so a failed load does not leave the values of an earlier file behind.
    values_.clear();
    // Only a regular file: a FIFO in the work directory would hold the detector's Create.
    if (!platform::isRegularFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line, section;
    // A configuration file is a few hundred bytes; anything past 1 MiB is not one.
    std::size_t total = 0;
    // The line that reaches the limit is dropped, but what was read before it stays and load still
    // succeeds.
    while (std::getline(in, line) && (total += line.size()) < (1u << 20)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (section.empty() && total == line.size() && line.size() >= 3 &&
            static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
            static_cast<unsigned char>(line[2]) == 0xBF)
            line.erase(0, 3); // UTF-8 byte order mark
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            // For "[System]" the bracket closes at index 7, so six characters are taken. Without a
            // closing bracket the rest of the line is the name.
            section = lower(trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        // The line splits at its first '=', so a value may itself contain one.
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = lower(trim(t.substr(0, eq)));
        if (key.empty())
            continue;
        // A repeated key replaces the earlier value. Keys ahead of any section header are stored
        // under an empty section name.
        values_[section + "/" + key] = trim(t.substr(eq + 1));
    }
    return true;
}

bool IniFile::has(const std::string& section, const std::string& key) const
{
    return values_.count(lower(section) + "/" + lower(key)) != 0;
}

std::string IniFile::text(const std::string& section, const std::string& key, const std::string& fallback) const
{
    const auto it = values_.find(lower(section) + "/" + lower(key));
    return it == values_.end() ? fallback : it->second;
}

long long IniFile::integer(const std::string& section, const std::string& key, long long fallback) const
{
    long long v = 0;
    // An absent key yields an empty text, which parseInteger rejects, so both cases end in the
    // fallback.
    return parseInteger(text(section, key), v) ? v : fallback;
}

double IniFile::number(const std::string& section, const std::string& key, double fallback) const
{
    double v = 0;
    return parseNumber(text(section, key), v) ? v : fallback;
}

} // namespace sim
