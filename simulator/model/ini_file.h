#pragma once

// A minimal reader for the plain INI files of a work directory ("config.ini" and the virtual
// device's settings): "[Section]" lines, "key=value" or "key = value" lines, ';' and '#'
// comments. Section and key names compare without regard to case; values keep their text.

#include <map>
#include <string>

namespace sim {

class IniFile {
public:
    // False when the file cannot be opened; the object is then empty.
    bool load(const std::string& path);
    bool has(const std::string& section, const std::string& key) const;
    // The value, or `fallback` when the key is absent.
    std::string text(const std::string& section, const std::string& key,
                     const std::string& fallback = std::string()) const;
    // The value as a whole integer, or `fallback` when absent or not a number.
    long long integer(const std::string& section, const std::string& key, long long fallback) const;
    double number(const std::string& section, const std::string& key, double fallback) const;

    static std::string lower(std::string s);
    static std::string trim(const std::string& s);
    static bool parseInteger(const std::string& text, long long& value);
    static bool parseNumber(const std::string& text, double& value);

private:
    std::map<std::string, std::string> values_; // "section/key" in lower case -> value
};

} // namespace sim
