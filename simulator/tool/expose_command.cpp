// kestrix-sensor expose: one shot at the armed virtual detector of a work directory, through
// the trigger file that the detector watches while armed (model/exposure.h).

#include "tool/commands.h"

#include "model/device_settings.h"
#include "model/exposure.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

// Fires one shot by handing over files: the trigger file carries the shot out, its disappearance
// means that it was taken, and the result file brings the answer back. Returns 0 when detected or
// taken without an answer, 1 on bad usage or a file problem, 2 when nobody took the shot and 3 for
// any other answer.
int runExpose(const std::vector<std::string>& args)
{
    CommandLine cl;
    if (!cl.parse(args, {"--dose", "--rate", "--wait"}, {}) || cl.positional.empty() || !cl.extraPositionals.empty()) {
        std::fprintf(stderr, "kestrix-sensor expose: %s\nusage: kestrix-sensor expose DIR [--dose UGY] "
                             "[--rate UGY_PER_S] [--wait MS]\n",
                     cl.error.empty() ? "a work directory is needed" : cl.error.c_str());
        return 1;
    }
    const std::string dir = cl.positional;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "kestrix-sensor expose: %s is not a directory\n", dir.c_str());
        return 1;
    }
    // The directory's own settings are the defaults, since an absent option leaves its variable
    // untouched.
    const sim::DeviceSettings settings = sim::loadDeviceSettings(dir);
    sim::Shot shot{settings.doseUGy, settings.doseRate};
    long long waitMs = 3000;
    if (!optionNumber(cl, "--dose", 0.0, 5000.0, shot.doseUGy) || !optionNumber(cl, "--rate", 0.0, 1e6, shot.doseRate) ||
        !optionInteger(cl, "--wait", 0, 600000, waitMs))
        return 1;

    const std::string trigger = sim::triggerPath(dir), result = sim::resultPath(dir);
    if (fs::exists(trigger, ec)) {
        std::fprintf(stderr, "kestrix-sensor expose: a shot is already pending in %s\n", dir.c_str());
        return 1;
    }
    // An answer left from an earlier shot must go before the trigger appears, or it would be read
    // below as the answer to this one.
    fs::remove(result, ec);
    if (!sim::writeFileAtomically(trigger, sim::formatShot(shot))) {
        std::fprintf(stderr, "kestrix-sensor expose: cannot write %s\n", trigger.c_str());
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // With --wait 0 the loop ends at once and the shot is withdrawn unless it has already been
    // taken.
    while (fs::exists(trigger, ec) && Clock::now() < deadline)
        platform::sleepMs(10);
    if (fs::exists(trigger, ec)) {
        const std::string withdrawn = trigger + ".withdrawn";
        // Renaming settles the race with the detector: it fails when the trigger is already gone,
        // whereas fs::remove reports no error for a missing file. Success means the shot is still
        // ours to cancel.
        fs::rename(trigger, withdrawn, ec);
        if (!ec) {
            fs::remove(withdrawn, ec);
            std::fprintf(stderr, "kestrix-sensor expose: no armed detector took the shot in %s within %lld ms\n",
                         dir.c_str(), waitMs);
            return 2;
        }
        // Claimed between the last look and the withdrawal.
    }

    const auto answerBy = Clock::now() + std::chrono::milliseconds(2000);
    std::string answer;
    // A result file that exists but is still empty makes getline fail, so it is polled again until
    // the deadline.
    while (Clock::now() < answerBy) {
        std::ifstream in(result);
        if (in && std::getline(in, answer))
            break;
        platform::sleepMs(10);
    }
    fs::remove(result, ec);
    if (answer.empty()) {
        std::printf("shot taken by the detector in %s (no answer)\n", dir.c_str());
        return 0;
    }
    std::printf("%s\n", answer.c_str());
    return answer.rfind("detected", 0) == 0 ? 0 : 3;
}
