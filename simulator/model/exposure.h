#pragma once

// Exposures of the virtual detector: the automatic-exposure-detection thresholds and the
// trigger file through which `kestrix-sensor expose` fires a shot at an armed detector.
//
// The trigger protocol, all in the work directory:
//   1. kestrix-sensor writes "expose.trigger" atomically (a temporary file renamed), holding
//      "dose=<µGy>" and "rate=<µGy/s>" lines.
//   2. An armed detector instance polls for it every 20 ms and claims it by renaming it to a
//      name of its own (so only one instance takes a shot), reads and deletes it, and answers
//      in "expose.result" (also written atomically): one line, "detected ..." or "ignored ...".
//   3. A trigger that nobody claims within the tool's wait is withdrawn by the tool, again by
//      renaming, so a late shot can never hit a later acquisition.

#include <string>

namespace sim {

constexpr const char* kTriggerFile = "expose.trigger";
constexpr const char* kResultFile = "expose.result";

struct Shot {
    double doseUGy = 0.0;
    double doseRate = 0.0; // µGy/s
};

// The dose rate (µGy/s) that a threshold index (1 to 6) stands for in a trigger mode (6: DC
// generators, 7: AC generators); 0 for an unknown pair.
double thresholdDoseRate(int triggerMode, int thresholdIndex);

std::string triggerPath(const std::string& workDirectory);
std::string resultPath(const std::string& workDirectory);

// Writes `text` to `path` through a temporary file and a rename. False on failure.
bool writeFileAtomically(const std::string& path, const std::string& text);

// Detector side: claims a pending trigger of `workDirectory` and reads it. A claimed trigger
// is removed, readable or not.
enum class Claim { None, Shot, Malformed };
Claim claimTrigger(const std::string& workDirectory, int claimant, Shot& shot);

std::string formatShot(const Shot& shot);
bool parseShot(const std::string& text, Shot& shot);

} // namespace sim
