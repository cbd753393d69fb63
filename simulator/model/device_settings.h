#pragma once

// The settings of one virtual detector: the file "VirtualDetector.ini" in its work directory,
// each key overridable by the environment variable "KESTRIX_SIM_" + the key in upper case
// (e.g. KESTRIX_SIM_AUTO_SHOT_MS). simulator/README.md documents every key.

#include <string>

namespace sim {

extern const char* const kDeviceSettingsFile; // "VirtualDetector.ini"

enum class PhantomKind { Dental, Flat };

struct DeviceSettings {
    // [Device]
    std::string serial;         // empty: the product's default serial
    std::string usbInfo;        // empty: derived from the product

    // [Timing], milliseconds
    int connectMs = 150;
    int commandMs = 60;         // disconnect, correction option, user memory
    int resetMs = 300;
    int firmwareMs = 1500;
    int autoShotMs = 1500;      // a shot by itself this long after arming; 0 never
    int readoutMs = 250;

    // [Exposure]
    double doseUGy = 200.0;     // dose at the sensor of a shot without object
    double doseRate = 1000.0;   // µGy/s of a shot; below the armed threshold it is not detected
    unsigned long long seed = 1;
    PhantomKind phantom = PhantomKind::Dental;
    bool restoration = true;    // a metal filling in one crown
    double tubeKV = 60.0;       // tube voltage: the photon fluence per µGy (model/quanta.h)
    bool clean = false;         // the idealised frames: 725 quanta per pixel and µGy, no aperture

    // [Faults]
    int refuseConnect = 0;      // connect fails with this code
    int hangCommand = 0;        // this command is accepted and never completes
    int stallCommand = 0;       // Invoke of this command returns only after stallMs: the
    int stallMs = 0;            // caller is held inside the call, where no stop reaches it
    int rejectAttribute = 0;    // SetAttr of this attribute fails ...
    int rejectAttributeCode = 10; // ... with this code
    bool neverExpose = false;   // shots are ignored
    int dropOfflineMs = 0;      // armed this long, the detector goes offline
    int slowReadoutMs = 0;      // added to the read-out
    int imageWidth = 0;         // frame size delivered; 0: the product's
    int imageHeight = 0;
    int reportWidth = 0;        // value of the sensor-width attribute; 0: the product's
    bool answerTwice = false;   // every completion, failure and frame is sent twice
};

// Defaults, then the file of `workDirectory` (when present), then the environment. Values that
// are no number or out of range keep the previous value; `problems` lists them, one per line.
DeviceSettings loadDeviceSettings(const std::string& workDirectory, std::string* problems = nullptr);

// Writes a settings file with every key, its value and a comment line. False on failure.
bool writeDeviceSettings(const std::string& path, const DeviceSettings& settings);

// The serial number a product ships with when the settings name none.
std::string defaultSerial(int productNumber);
std::string defaultUsbInfo(int productNumber);

} // namespace sim
