#pragma once

// CQuorvane: one session with one intraoral detector, bound to a work directory (the folder
// with the detector's "config.ini" and its calibration folder "Correct/Default").
//
// Typical use, all on one thread except where noted:
//   CQuorvane s(workDir);
//   s.Initialize();                       // loads FpdSys and creates the detector instance
//   s.Connect();                          // 0, an SDK code, or -101 for an unknown sensor size
//   s.ResetUserStop(); s.SetEndSign(0); s.SetProgressBar(0);
//   s.AcqImageEx(out, delay, mode, threshold);   // blocks until the image or StopAcq
//   s.Deinit();
// While AcqImageEx waits, another thread may poll GetProgressBar / GetEndSign and call StopAcq;
// these touch single atomic values only. The SDK's own thread delivers events and the frame
// through SDKCallbackHandler.
//
// Result codes of AcqImageEx:
//    0  image delivered in out (or stopped before the exposure started: out unchanged)
//   -1  progress and end sign not reset, or sensor size unknown
//   -2  SDK not loaded
//   -3  calibration files missing
//   -4  / -5 / -6  setting delay time / trigger mode / trigger threshold failed (image delivered)
//   -7  command 6 or the user-memory command failed (image delivered)
//   -8  the detector refused the start, did not confirm being armed within 3 s, or reported a
//       failure of the acquisition (offline, read-out) while armed
//   -9  stopped while waiting for the exposure
//  -10  no image or no defect map after the wait
// Connect returns -101 when the detector reports a sensor width other than 1000 or 1300.
// Codes 1 to 4999 are the SDK's own and pass through unchanged (22: a command timed out).

#include "mirelo/export.h"
#include "mirelo/imgmat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Event;
}
namespace mirelo {
class SdkBinding;
}

// Online state of the detector as GetDectectorState reports it. Only 1 means usable; on 0 the
// data source reconnects.
enum Enm_Online : int {
    Enm_Online_Offline = 0,  // the detector reports state 0
    Enm_Online_Online = 1,   // the detector reports state 1
    Enm_Online_State2 = 2,   // the detector reports state 2
    Enm_Online_Unknown = 3   // any other report, or no SDK loaded
};

class MIRELO_API CQuorvane {
public:
    explicit CQuorvane(const char* workDirectory);
    // A copy carries texts, counters, calibration maps and images, but no SDK instance and no
    // events: it starts as after Deinit.
    CQuorvane(const CQuorvane& other);
    CQuorvane& operator=(const CQuorvane& other);
    ~CQuorvane();

    // Loads the SDK and creates the detector instance for the work directory (or `path`).
    // 0, 9 (library or entry point missing) or the SDK's code; on failure call Deinit.
    int Initialize();
    int InitializeByPath(const char* path);
    int Connect();
    void Disconnect();
    void Deinit();
    void ReSet();

    int AcqImageEx(imgmat& out, int delay, int triggerMode, int threshold);
    // Any thread: ends a running exposure wait (AcqImageEx then returns -9).
    void StopAcq();

    Enm_Online GetDectectorState();
    std::string GetDectectorSerialNum();
    std::string GetDectectorUSBInfo();
    // 1 (1000 x 1500), 2 (1300 x 1800) or -1 unknown.
    int JudgeSensorSize();
    int GetSensorSize();

    // Progress 0..11 of the running acquisition (6 waiting for the exposure, 7-8 receiving,
    // 9-10 correcting, 11 done); end sign 0 running or not started, 1 image, 2 ended without.
    int GetProgressBar();
    int GetEndSign();
    void SetProgressBar(int value);
    void SetEndSign(int value);
    bool GetUserStop() const;
    void ResetUserStop();

    // 0 when the SDK accepted the firmware file, -1 otherwise.
    int UpdateFirmWare(const char* firmwareFile);
    // Lists this session once more in the process-wide registry that routes SDK events.
    void RegisterMember();
    // Why the last calibration load refused a file, naming it ("Gain file <path> ..."), for the
    // operator; empty when the files were used or none was found. Same thread as AcqImageEx.
    std::string GetCalibrationProblem() const;

protected:
    // Each prints the old value, the SDK's answer and the new value; 0 or the SDK's code.
    int SetDelayTime(int delay);
    int SetTriggerMode(int mode);           // only 6 and 7; anything else: 0, detector untouched
    int SetTriggerThreshold(int threshold);
    // Starts the exposure and blocks until the image (0), an error (-1) or StopAcq (-2). The
    // detector's confirmation that it is armed is awaited for at most 3 s; the exposure after it
    // for as long as the operator needs.
    int WaitForImage();

    // Calibration. GetAndCaliFile_Gain reads the gain file afresh (0, or -2 without a usable
    // one); GetBadPixelInfo reads the defect map once per session (0, or -2).
    int GetAndCaliFile_Gain();
    int GetBadPixelInfo();
    // 1, or -1 when the file cannot be read. Not used by the session itself.
    int ReadCaliFile_Gain(imgmat& gain, int& level, const char* path, std::uint64_t cols,
                          std::uint64_t rows, std::uint64_t offset, int pixelType);
    // gain = mean(flat) / max(flat, 0.001), value by value; nothing for an empty flat.
    void CalcGainMat(imgmat& flat, imgmat& gain);
    // Multiplies by the gain map whose level is nearest the brightest 5000 pixels: the result of
    // imgmat::doMul, or 0 when there are neither one nor four maps.
    int DoGainCorrection(imgmat& image);
    // The defect fill: the result of ImgFix, or -5 when the map's size is not the image's.
    int DoFixBadPixel(imgmat& image, imgmat& defectMap);

    static CQuorvane* JudgePtrByID(std::vector<CQuorvane*>& list, int handle);
    // Called by the SDK on its own thread for every event of every instance.
    static void SDKCallbackHandler(int handle, int event, int value, const char* text,
                                   int command, int code, int value2, void* data);

    std::string usbInfo;
    std::string serialNumber;
    std::string workDirectory;
    std::atomic<bool> userStop{false};
    std::atomic<int> progress{0};
    std::atomic<int> endSign{0};
    int sensorSize = -1;
    std::vector<imgmat> gainMaps;
    std::vector<int> gainLevels;
    imgmat image;
    imgmat defectMap;
    std::unique_ptr<mirelo::SdkBinding> sdk;
    std::shared_ptr<platform::Event> imageEvent;
    std::shared_ptr<platform::Event> errorEvent;
    std::string calibrationProblem;

private:
    void copyFrom(const CQuorvane& other);
    void applyCalibration(imgmat& out);
    void storeImage(const void* record);
};
