/*
 * Runs kestrix-sensor to fill a folder and keeps its exit code, its output and a ready flag for
 * the tests. Both constructors settle path_ first and then go through make, which needs it for the
 * command line and for the final check. Later changes to the detector's settings take another
 * path: set hands them to setIniKey, which rewrites the whole INI file from a list of its lines.
 */
#include "tests/support/virtual_sensor.h"

#include "platform/platform.h"

#include <fstream>
#include <iterator>

namespace testsupport {

namespace fs = std::filesystem;

VirtualSensor::VirtualSensor(const SensorOptions& options) : own_(std::make_unique<TempFolder>("sensor"))
{
    path_ = own_->str();
    make(options);
}

VirtualSensor::VirtualSensor(const std::string& folder, const SensorOptions& options) : path_(folder)
{
    make(options);
}

void VirtualSensor::make(const SensorOptions& options)
{
    std::vector<std::string> args{"init", path_, "--size", std::to_string(options.size)};
    if (options.gainFrames > 0)
        args.insert(args.end(), {"--gain-frames", std::to_string(options.gainFrames)});
    if (!options.serial.empty())
        args.insert(args.end(), {"--serial", options.serial});
    if (options.force)
        args.push_back("--force");
    args.insert(args.end(), options.extra.begin(), options.extra.end());

    // Declared before the stream that reads output.txt, so it is destroyed after it: the file is
    // closed by the time its folder is removed.
    const TempFolder scratch("sensor-output");
    platform::ProgramOptions run;
    run.outputFile = scratch / "output.txt";
    initResult_ = platform::runProgram(outDir() + "/kestrix-sensor", args, run);
    std::ifstream printed(run.outputFile);
    initOutput_.assign(std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>());
    // Exit code 0 alone does not count; config.ini must be there too.
    ready_ = initResult_ == 0 && fs::exists(fs::path(path_) / "config.ini");
}

void VirtualSensor::set(const std::string& section, const std::string& key, const std::string& value) const
{
    setIniKey(fs::path(path_) / "VirtualDetector.ini", section, key, value);
}

void setIniKey(const fs::path& file, const std::string& section, const std::string& key, const std::string& value)
{
    std::vector<std::string> lines;
    {
        // The inner scope closes the file before it is opened again below for truncation.
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    const std::string header = "[" + section + "]";
    auto isKey = [&](const std::string& line) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        std::string name = line.substr(0, eq);
        // Only spaces just before '=' are dropped: "Gain = 3" matches the key "Gain", while an
        // indented " Gain=3" does not.
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        return name == key;
    };
    bool inSection = false, done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        if (!lines[i].empty() && lines[i][0] == '[') {
            // With "[A]", "x=1", "[B]", setting y in A reaches "[B]" at index 2 and puts "y=..."
            // there, which moves "[B]" to index 3.
            if (inSection) { // end of the section without the key: insert it here
                lines.insert(lines.begin() + std::ptrdiff_t(i), key + "=" + value);
                done = true;
            }
            inSection = lines[i] == header;
        } else if (inSection && isKey(lines[i])) {
            lines[i] = key + "=" + value;
            done = true;
        }
    }
    // If the section was the last one in the file, inSection is still true and only the key is
    // appended. Otherwise the header goes in first, which also covers a missing or empty file.
    if (!done) {
        if (!inSection)
            lines.push_back(header);
        lines.push_back(key + "=" + value);
    }
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : lines)
        out << line << "\n";
}

} // namespace testsupport
