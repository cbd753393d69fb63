// kestrix-sensor init: a complete work directory for a virtual sensor.

#include "tool/commands.h"

#include "model/calibration_files.h"
#include "model/detector_pattern.h"
#include "model/device_settings.h"
#include "model/product.h"
#include "platform/platform.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Accepts 1 to 63 characters from a fixed ASCII set. Comparing ranges instead of calling isalnum
// keeps the answer independent of the locale, and path separators, spaces and line breaks are
// refused.
bool validSerial(const std::string& s)
{
    if (s.empty() || s.size() > 63)
        return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

// Replaces the file with the given lines, each ended by a line break. The final flush brings
// buffered write errors into the returned value.
bool writeLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out(path, std::ios::trunc); // text mode: the platform's line break
    if (!out)
        return false;
    for (const std::string& l : lines)
        out << l << '\n';
    return bool(out.flush());
}

std::string join(const std::string& a, const std::string& b) { return a + platform::pathSeparator() + b; }

} // namespace

// Checks all options and existing files before it creates anything, then writes config.ini,
// Twain.ini, the device settings and the two calibration files in that order. The first failure
// ends the run with 1 and leaves what was already written.
int runInit(const std::vector<std::string>& args)
{
    CommandLine cl;
    if (!cl.parse(args, {"--size", "--serial", "--gain-frames"}, {"--force"}) || cl.positional.empty() ||
        !cl.extraPositionals.empty() || !cl.has("--size")) {
        std::fprintf(stderr, "kestrix-sensor init: %s\nusage: kestrix-sensor init DIR --size 1|2 [--serial S] "
                             "[--gain-frames 1|4] [--force]\n",
                     cl.error.empty() ? "a work directory and --size are needed" : cl.error.c_str());
        return 1;
    }
    long long size = 0, frames = 4;
    if (!optionInteger(cl, "--size", 1, 2, size) || !optionInteger(cl, "--gain-frames", 1, 4, frames))
        return 1;
    // The range check above lets 2 and 3 through, so they are refused here.
    if (frames != 1 && frames != 4) {
        std::fputs("kestrix-sensor init: --gain-frames must be 1 or 4\n", stderr);
        return 1;
    }
    // The lookup result is dereferenced directly; size has been held to 1 or 2 by then.
    const sim::Product& product = *sim::productBySize(int(size));
    const std::string serial = cl.value("--serial", sim::defaultSerial(product.number));
    if (!validSerial(serial)) {
        std::fprintf(stderr, "kestrix-sensor init: the serial \"%s\" must be 1 to 63 letters, digits, '-', '_' or '.'\n",
                     serial.c_str());
        return 1;
    }

    const std::string dir = cl.positional;
    const std::string calibration = join(join(dir, "Correct"), "Default");
    std::error_code ec;
    // One existing item out of the four is enough to refuse. The calibration directory counts too,
    // so a repeat after a run that failed halfway needs --force.
    if (!cl.has("--force")) {
        for (const std::string& existing : {join(dir, "config.ini"), join(dir, "Twain.ini"),
                                            join(dir, sim::kDeviceSettingsFile), calibration}) {
            if (fs::exists(existing, ec)) {
                std::fprintf(stderr, "kestrix-sensor init: %s exists already; use --force to overwrite the work "
                                     "directory\n",
                             existing.c_str());
                return 1;
            }
        }
    }
    // Creates the work directory and Correct along the way. Directories that already exist are no
    // error, which --force relies on.
    fs::create_directories(calibration, ec);
    if (ec || !fs::is_directory(calibration, ec)) {
        std::fprintf(stderr, "kestrix-sensor init: cannot create %s: %s\n", calibration.c_str(), ec.message().c_str());
        return 1;
    }

    // Returns the exit code so that each step below can report and leave in one statement.
    const auto fail = [](const std::string& path) {
        std::fprintf(stderr, "kestrix-sensor init: cannot write %s\n", path.c_str());
        return 1;
    };
    const std::string config = join(dir, "config.ini");
    if (!writeLines(config, sim::configTemplate(product)))
        return fail(config);
    const std::string twain = join(dir, "Twain.ini");
    // Sensor_Type carries the same number as --size, 1 or 2.
    if (!writeLines(twain, {"[Acquisition]", "Trigger_Threshold=2", "Trigger_Mode=6", "Delay_Time=500",
                            "Sensor_Type=" + std::to_string(size), "Post_Process=3", "Save_Raw=0"}))
        return fail(twain);
    sim::DeviceSettings settings;
    // The serial is the one setting changed from its default. Storing it lets the frame command
    // derive the same detector pattern as the calibration files written below.
    settings.serial = serial;
    const std::string device = join(dir, sim::kDeviceSettingsFile);
    if (!sim::writeDeviceSettings(device, settings))
        return fail(device);

    // Gain and defect files are both made from this one pattern, so they describe the same
    // detector. Computing it from another serial or size would make them disagree with the stored
    // settings.
    const auto pattern = sim::detectorPattern(serial, product.cols, product.rows);
    const std::vector<int> levels = sim::gainLevels(int(frames));
    const std::string gain = join(calibration, sim::kGainFileName);
    if (!sim::writeGainFile(gain, *pattern, levels, serial))
        return fail(gain);
    const std::string defect = join(calibration, sim::kDefectFileName);
    if (!sim::writeDefectFile(defect, *pattern, serial))
        return fail(defect);

    std::size_t defects = 0;
    // Each comparison adds 0 or 1, so every pixel marked other than good counts once, whatever its
    // kind of defect.
    for (auto d : pattern->defect)
        defects += d != sim::kGoodPixel;
    std::printf("work directory %s: product %d (%d x %d), serial %s\n", dir.c_str(), product.number, product.cols,
                product.rows, serial.c_str());
    std::printf("  %s: %zu gain frame(s) at level", gain.c_str(), levels.size());
    for (int l : levels)
        std::printf(" %d", l);
    std::printf("\n  %s: %zu defective pixels\n", defect.c_str(), defects);
    return 0;
}
