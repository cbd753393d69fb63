#pragma once

// The commands of kestrix-sensor. Each takes the arguments after its name and returns the
// process exit code (0 success, 1 bad usage or failure, further codes per command).

#include <string>
#include <vector>

int runInit(const std::vector<std::string>& args);
int runExpose(const std::vector<std::string>& args);
int runFrame(const std::vector<std::string>& args);

// "--name value" options after one positional argument.
struct CommandLine {
    std::string positional;
    std::vector<std::string> extraPositionals;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags;
    std::string error;

    // Parses; `valued` names the options that take a value, `switches` those that do not.
    bool parse(const std::vector<std::string>& args, const std::vector<std::string>& valued,
               const std::vector<std::string>& switches);
    bool has(const std::string& name) const;
    std::string value(const std::string& name, const std::string& fallback = std::string()) const;
};

// Parses a whole number / a non-negative number; false (and a message on stderr naming the
// option) when the text is not one or out of [lo, hi].
bool optionInteger(const CommandLine& cl, const std::string& name, long long lo, long long hi, long long& value);
bool optionNumber(const CommandLine& cl, const std::string& name, double lo, double hi, double& value);
