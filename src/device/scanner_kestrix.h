#pragma once

// The scanner object of every connection: bound to one work directory, it owns that
// directory's detector session, acquires through it, runs the enhancement pipeline, and turns
// the result into the 8-bit (or 16-bit grey) bitmap that is transferred. Without a work directory it acquires
// the test image of the base class; with the offline test on it replays the saved raw image.
//
// Threads: acquireFrame runs on the acquisition thread and blocks during the exposure wait;
// progressValue, statusText and stopAcquisition are called meanwhile on the host thread and
// only read the session's atomic counters or signal its stop. Settings and openWorkDirectory
// are used on the host thread while no acquisition runs.

#include "device/scanner_freeimage.h"
#include "device/work_directory_files.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CQuorvane;
class QImage;
class imgmat;

class CScanner_Kestrix : public CScanner_FreeImage {
public:
    CScanner_Kestrix();
    ~CScanner_Kestrix() override;

    bool acquireFrame() override;
    bool isDeviceOnline() override;
    bool prepareTransferImage() override;

    // Switches to a work directory (UTF-8 path): reads its settings and detector
    // configuration and creates its session. Always 0.
    int openWorkDirectory(const std::string& path);
    // Writes the changed acquisition settings to the work directory's "Twain.ini".
    void saveAcquisitionSettings();

    int triggerMode() const { return sensorSettings.Trigger_Mode; }
    int thresholdIndex() const { return sensorSettings.Trigger_Threshold; }
    int postProcessLevel() const { return sensorSettings.Post_Process; }
    bool saveRaw() const { return sensorSettings.Save_Raw != 0; }
    bool offlineTest() const { return offlineTest_; }
    std::string workDirectory() const { return workDirectory_; }
    int sensorSize() const { return sensorSize_; }
    int delayTime() const { return sensorSettings.Delay_Time; }
    // For 6 and 7 the threshold index becomes the one remembered for that mode.
    int setTriggerMode(int mode);
    // Also remembered for the current mode when it is 6 or 7.
    int setThresholdIndex(int index);
    // The operator's level (0 = off, 1 to 5); it replaces one the application chose.
    int setPostProcessLevel(int level);
    // The application's level (CUSTCAP_POSTPROCESS_LEVEL): kept over the work directory's
    // "Twain.ini" when the folder is opened, and never written into it.
    void setApplicationPostProcessLevel(int level);
    // The level the last acquired image was enhanced with: 0 when the pipeline did not run
    // (off, the test chart, a size it does not know), -1 before the first image.
    int postProcessLevelUsed() const { return postProcessLevelUsed_; }
    int setSaveRaw(bool on);
    int setOfflineTest(bool on);

    // Dose rates in µGy/s that thresholdIndex indexes: mode 6 → 5, 20, 50, 100, 200;
    // mode 7 → 50, 100, 200; other modes none.
    void thresholdChoices(std::vector<int>& out) const;
    static int postProcessLevelCount() { return 5; }
    static int progressMaximum() { return 12; }
    int progressValue();
    int stopAcquisition();
    int lastError() const { return lastError_; }
    // What the last failure concerned, for the operator (UTF-8; empty when nothing more is
    // known): for 5007 "Work directory: " and the folder; for refused calibration the file and
    // why ("Gain file <path> ...").
    const std::string& lastErrorDetail() const { return lastErrorDetail_; }
    // An acquisition that failed around the scanner (no thread, no memory for it): its code and
    // detail are reported like the scanner's own.
    void reportFailure(int code, const std::string& detail)
    {
        lastError_ = code;
        lastErrorDetail_ = detail;
    }

    QString statusText();
    QString sensorDescription();
    // The serial number of the sensor: the detector's as read after its last image, else the
    // one stored in the work directory's configuration; empty without a work directory. Any
    // thread; it never calls the detector.
    std::string serialNumber() const;
    // The last acquisition's failure as the operator and the application are told it: the
    // error's text, the sensor (serial number, work directory) and what to do.
    QString failureReport();
    // A deep copy of the bitmap for the progress dialog's preview (owned by the caller), or null.
    QImage* previewImage();

    // Initialises and connects the session of the work directory unless it is connected and
    // online (two rounds at most): 0 or the code. Host thread, while no acquisition runs.
    int connectSensor();

protected:
    // Connects (connectSensor) and acquires one corrected float image: 0 or a code.
    int acquireFromDetector(imgmat& image);
    // The transfer bitmap of the float image, first row at the bottom of the picture: 8 bits,
    // (v − min) × 255 / (max − min), all black for a flat image; or, for 16-bit grey, the same
    // stretch to 0 … 65535 of the enhanced image, or the corrected detector values themselves
    // when the pipeline is off.
    bool makeBitmap(const imgmat& image);
    // Turns the bitmap by the settings' rotation; false when it cannot.
    bool turnBitmap();
    void tearDownSession();
    // acquireFrame with a work directory; acquireFrame logs the settings before and the
    // failure after it.
    bool acquireSensorFrame(std::chrono::steady_clock::time_point started);
    void logAcquisitionSettings();
    // checkDetectorConfig with the scanner's sensor size.
    void checkConfig(const QString& configPath);
    // The detector's serial when it is online and answers, else the one stored in the work directory.
    std::string liveOrStoredSerial();

    std::unique_ptr<CQuorvane> session;
    // The acquisition settings this scanner works with, and those its work directory's
    // "Twain.ini" held when it was last read (the initial values before), which saving compares
    // with so that only what changed is written. The sensor size in use is sensorSize_: the
    // detector and its configuration set it too; Sensor_Type is only what the file said.
    TwainIniValues sensorSettings;
    TwainIniValues storedSensorSettings;
    int thresholdIndexMode6 = 2;
    int thresholdIndexMode7 = 0;
    int applicationPostProcessLevel_ = -1; // -1: none chosen by the application
    int postProcessLevelUsed_ = -1;
    int lastError_ = 0;
    std::string lastErrorDetail_;
    long long connectMs_ = 0;     // the last acquisition's connection rounds
    // Read by the host thread for the status texts while the acquisition thread connects.
    std::atomic<int> sensorSize_{0};
    int resolutionDpi = 1270;
    bool sensorImage = false;     // the bitmap came from the detector or the offline test
    // The pixels of a 16-bit grey bitmap, first row at the bottom of the picture; the bitmap
    // points into it, so it is resized only while no bitmap is held (acquireFrame).
    std::vector<std::uint16_t> grey16Pixels;
    bool offlineTest_ = false;
    std::string workDirectory_;   // UTF-8
    std::string sessionPath;      // local 8-bit encoding, absolute
    std::string twainIniPath;
    std::atomic<bool> initialized{false};
    std::atomic<bool> connected{false};
    std::string storedSerial;
    // Written by the acquisition thread after an image, read by the host thread.
    mutable std::mutex serialMutex;
    std::string detectorSerial;
};

// What the detector session receives for a trigger mode and threshold index: the delay (1000 in
// mode 6, 1500 in mode 7, else the delay setting) and the SDK's threshold index (5, 20, 50,
// 100, 200 µGy/s → 1, 2, 3, 4, 6 in mode 6; 50, 100, 200 → 3, 4, 5 in mode 7).
struct DetectorTrigger {
    int delay;
    int threshold;
};
DetectorTrigger detectorTrigger(int triggerMode, int thresholdIndex, int delayTime);
