#pragma once

// A virtual sensor for the tests: the work directory that kestrix-sensor makes, with its
// calibration files, for the virtual detector FpdSys to emulate.

#include "tests/support/paths.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct SensorOptions {
    int size = 1;                   // 1: 1000 × 1500, 2: 1300 × 1800
    int gainFrames = 0;             // frames per gain level; 0: the tool's own number
    std::string serial;             // empty: the tool's own serial number
    bool force = false;             // over a folder that holds files already
    std::vector<std::string> extra; // further words for `kestrix-sensor init`
};

class VirtualSensor {
public:
    // In a temporary folder of its own, removed with the object.
    explicit VirtualSensor(const SensorOptions& options = {});
    // At `folder`, which stays when the object goes.
    VirtualSensor(const std::string& folder, const SensorOptions& options);
    VirtualSensor(const VirtualSensor&) = delete;
    VirtualSensor& operator=(const VirtualSensor&) = delete;

    // Whether kestrix-sensor made the work directory.
    bool ready() const { return ready_; }
    // kestrix-sensor's exit code and what it printed.
    int initResult() const { return initResult_; }
    const std::string& initOutput() const { return initOutput_; }

    const std::string& path() const { return path_; }
    // Sets a key of the virtual detector's own settings (VirtualDetector.ini).
    void set(const std::string& section, const std::string& key, const std::string& value) const;

private:
    void make(const SensorOptions& options);

    std::unique_ptr<TempFolder> own_;
    std::string path_;
    int initResult_ = -1;
    std::string initOutput_;
    bool ready_ = false;
};

// Sets `key` in `section` of an INI file, keeping every other line; a missing section or key is
// added.
void setIniKey(const std::filesystem::path& file, const std::string& section, const std::string& key,
               const std::string& value);

} // namespace testsupport
