// kestrix-sensor: makes the work directory of a virtual Kestrix sensor and fires exposures at it.

#include "tool/commands.h"

#include "model/ini_file.h"

#include <algorithm>
#include <cstdio>

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a usage error.
void usage(std::FILE* to)
{
    std::fputs(
        "usage:\n"
        "  kestrix-sensor init DIR --size 1|2 [--serial S] [--gain-frames 1|4] [--force]\n"
        "      writes a complete work directory: config.ini, Twain.ini, VirtualDetector.ini and the\n"
        "      calibration files under Correct/Default (refuses to overwrite without --force)\n"
        "  kestrix-sensor expose DIR [--dose UGY] [--rate UGY_PER_S] [--wait MS]\n"
        "      fires one shot at the armed virtual detector of DIR (exit 0 detected, 2 no armed\n"
        "      detector took it, 3 the detector ignored it)\n"
        "  kestrix-sensor frame DIR OUT [--dose UGY] [--seed N] [--frame K]\n"
        "      writes the frame the detector of DIR would deliver: OUT ending in .pgm as an 8-bit\n"
        "      radiograph view, otherwise as raw unsigned 16-bit little-endian values\n",
        to);
}

} // namespace

// Sorts the arguments in one pass: the first plain one becomes positional, later ones go to
// extraPositionals, and options may stand between them. "DIR --seed 7 OUT" gives positional DIR,
// the option --seed with 7, and the extra OUT. On false, error holds the reason and the other
// fields hold what was read up to there.
bool CommandLine::parse(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                        const std::vector<std::string>& switches)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0) {
            if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
                if (i + 1 >= args.size()) {
                    error = a + " needs a value";
                    return false;
                }
                // The next argument is consumed as the value without a look at its form, so
                // negative numbers work, but "--dose --rate" makes "--rate" the dose's value.
                options.emplace_back(a, args[++i]);
            } else if (std::find(switches.begin(), switches.end(), a) != switches.end()) {
                flags.push_back(a);
            } else {
                error = "unknown option " + a;
                return false;
            }
        } else if (positional.empty()) {
            positional = a;
        } else {
            extraPositionals.push_back(a);
        }
    }
    return true;
}

// Covers options with a value as well as switches, so callers need not know which list holds a
// name.
bool CommandLine::has(const std::string& name) const
{
    for (const auto& o : options)
        if (o.first == name)
            return true;
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// Searches from the end so that the last occurrence wins: "--dose 1 --dose 5" yields 5.
std::string CommandLine::value(const std::string& name, const std::string& fallback) const
{
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name)
            return it->second;
    return fallback;
}

// An absent option counts as success and leaves value as it was, so callers preset it with their
// default. A bad or out-of-range text prints a message and leaves value alone too; both bounds are
// allowed values.
bool optionInteger(const CommandLine& cl, const std::string& name, long long lo, long long hi, long long& value)
{
    if (!cl.has(name))
        return true;
    long long v = 0;
    if (!sim::IniFile::parseInteger(cl.value(name), v) || v < lo || v > hi) {
        std::fprintf(stderr, "kestrix-sensor: %s must be a whole number from %lld to %lld, not \"%s\"\n",
                     name.c_str(), lo, hi, cl.value(name).c_str());
        return false;
    }
    value = v;
    return true;
}

// Follows the same contract as optionInteger: value must be preset, and it changes only when the
// option is present, parses and lies within the bounds.
bool optionNumber(const CommandLine& cl, const std::string& name, double lo, double hi, double& value)
{
    if (!cl.has(name))
        return true;
    double v = 0;
    if (!sim::IniFile::parseNumber(cl.value(name), v) || v < lo || v > hi) {
        std::fprintf(stderr, "kestrix-sensor: %s must be a number from %g to %g, not \"%s\"\n", name.c_str(), lo, hi,
                     cl.value(name).c_str());
        return false;
    }
    value = v;
    return true;
}

// Hands everything after the command name to the matching run function and passes its result on as
// the exit code. A missing or unknown command prints the usage to stderr and returns 1.
int main(int argc, char** argv)
{
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    const std::string command = argv[1];
    // Valid because argc is at least 2 here; with no further arguments the vector is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "init")
        return runInit(args);
    if (command == "expose")
        return runExpose(args);
    if (command == "frame")
        return runFrame(args);
    if (command == "--help" || command == "-h" || command == "help") {
        usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "kestrix-sensor: unknown command \"%s\"\n", command.c_str());
    usage(stderr);
    return 1;
}
