/*
 * Passes a shot to a waiting detector as a small text file in the work directory. A Shot becomes
 * text in formatShot, and writeFileAtomically puts such text in place whole. On the detector side
 * claimTrigger takes the file away by renaming it, reads it and lets parseShot turn the text back
 * into a Shot. The table of dose-rate thresholds stands apart from this exchange.
 */
#include "model/exposure.h"

#include "model/ini_file.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace sim {

namespace fs = std::filesystem;

double thresholdDoseRate(int triggerMode, int thresholdIndex)
{
    static const double dc[] = {5, 20, 50, 100, 150, 200};
    static const double ac[] = {20, 35, 50, 100, 200, 300};
    // The index counts from 1, so it is checked before either table is read: index 2 gives 20 in
    // mode 6 and 35 in mode 7.
    if (thresholdIndex < 1 || thresholdIndex > 6)
        return 0.0;
    if (triggerMode == 6)
        return dc[thresholdIndex - 1];
    if (triggerMode == 7)
        return ac[thresholdIndex - 1];
    return 0.0;
}

std::string triggerPath(const std::string& workDirectory)
{
    return workDirectory + platform::pathSeparator() + kTriggerFile;
}

std::string resultPath(const std::string& workDirectory)
{
    return workDirectory + platform::pathSeparator() + kResultFile;
}

bool writeFileAtomically(const std::string& path, const std::string& text)
{
    static std::atomic<unsigned> counter{0};
    // The temporary file lies beside its target, so the rename stays within one directory. The
    // counter separates calls within this process, the random number separates processes.
    const std::string temporary = path + ".tmp" + std::to_string(counter++) + "-" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        // Buffered output may fail only when it is flushed, so success is judged here, before the
        // old file is replaced.
        if (!out.flush()) {
            out.close();
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        // Where a rename does not replace an existing file, replace it by hand.
        fs::remove(path, ec);
        fs::rename(temporary, path, ec);
    }
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

std::string formatShot(const Shot& shot)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "dose=%.6g\nrate=%.6g\n", shot.doseUGy, shot.doseRate);
    return buf;
}

bool parseShot(const std::string& text, Shot& shot)
{
    std::istringstream in(text);
    std::string line;
    bool dose = false, rate = false;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = IniFile::lower(IniFile::trim(line.substr(0, eq)));
        double v = 0;
        // A bad or negative value fails the whole text, even under an unknown key. On failure
        // `shot` may already hold one new value.
        if (!IniFile::parseNumber(line.substr(eq + 1), v) || v < 0.0)
            return false;
        if (key == "dose") {
            shot.doseUGy = v;
            dose = true;
        } else if (key == "rate") {
            shot.doseRate = v;
            rate = true;
        }
    }
    return dose && rate;
}

Claim claimTrigger(const std::string& workDirectory, int claimant, Shot& shot)
{
    const std::string trigger = triggerPath(workDirectory);
    std::error_code ec;
    if (!fs::exists(trigger, ec))
        return Claim::None;
    const std::string claimed = trigger + ".claimed-" + std::to_string(claimant);
    // The rename decides who owns the shot: of several instances that saw the file, one succeeds
    // and the others get an error.
    fs::rename(trigger, claimed, ec);
    if (ec)
        return Claim::None; // withdrawn or taken by another instance meanwhile
    std::string text;
    {
        std::ifstream in(claimed, std::ios::binary);
        // At most 512 bytes are read; the stream closes with this block, before the file is
        // removed.
        char buf[512];
        in.read(buf, sizeof buf);
        text.assign(buf, std::size_t(in.gcount()));
    }
    fs::remove(claimed, ec);
    return parseShot(text, shot) ? Claim::Shot : Claim::Malformed;
}

} // namespace sim
