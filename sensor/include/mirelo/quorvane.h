#pragma once

// CQuorvane: one session with one intraoral detector, bound to a work directory (the folder
// with the detector's "config.ini" and its calibration folder "Correct/Default").
//
// Typical use, all on one thread except where noted:
//   CQuorvane s(workDir);
//   s.Initialize();                       // loads FpdSys and creates the detector instance
//   s.Connect();                          // Enm_Session_Ok, an SDK code, or Enm_Session_UnknownSensor
//   s.ResetUserStop(); s.SetEndSign(0); s.SetProgressBar(0);
//   s.AcqImageEx(out, delay, mode, threshold);   // blocks until the image or StopAcq
//   s.Deinit();
// While AcqImageEx waits, another thread may poll GetProgressBar / GetEndSign and call StopAcq;
// these touch single atomic values only. The SDK's own thread delivers events and the frame
// through SDKCallbackHandler.
//
// Result codes: Enm_AcqResult for AcqImageEx, Enm_SessionResult for Connect and UpdateFirmWare;
// codes 1 to 4999 are the SDK's own and pass through unchanged (22: a command timed out).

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

// Results of AcqImageEx. The numbers are part of the interface: the data source shows them with
// their texts.
enum Enm_AcqResult : int {
    Enm_Acq_Done = 0,               // image delivered in out (or stopped before the exposure: out unchanged)
    Enm_Acq_NotReady = -1,          // progress and end sign not reset, or sensor size unknown
    Enm_Acq_NoSdk = -2,             // SDK not loaded
    Enm_Acq_NoCalibration = -3,     // calibration files missing
    Enm_Acq_DelayRefused = -4,      // setting the delay time failed (image delivered)
    Enm_Acq_TriggerModeRefused = -5,  // setting the trigger mode failed (image delivered)
    Enm_Acq_ThresholdRefused = -6,  // setting the trigger threshold failed (image delivered)
    Enm_Acq_SetupRefused = -7,      // command 6 or the user-memory command failed (image delivered)
    Enm_Acq_WaitFailed = -8,        // the detector refused the start, did not confirm being armed
                                    // within 3 s, or reported a failure of the acquisition
                                    // (offline, read-out) while armed
    Enm_Acq_Stopped = -9,           // stopped while waiting for the exposure
    Enm_Acq_NoImage = -10           // no image or no defect map after the wait
};

// The session's own results of Connect and UpdateFirmWare (beside the SDK's codes).
enum Enm_SessionResult : int {
    Enm_Session_Ok = 0,
    Enm_Session_NoSdk = -1,             // Connect: no SDK loaded
    Enm_Session_FirmwareRefused = -1,   // UpdateFirmWare: no file, no SDK, or the SDK refused it
    Enm_Session_UnknownSensor = -101    // Connect: a sensor width other than 1000 or 1300
};

// What WaitForImage ended with.
enum Enm_WaitResult : int {
    Enm_Wait_Image = 0,
    Enm_Wait_Error = -1,
    Enm_Wait_Stopped = -2   // StopAcq
};

// Results of the calibration loads and corrections.
enum Enm_CaliResult : int {
    Enm_Cali_Loaded = 0,            // GetAndCaliFile_Gain, GetBadPixelInfo: the file was used
    Enm_Cali_Missing = -2,          // GetAndCaliFile_Gain, GetBadPixelInfo: no usable file
    Enm_Cali_Read = 1,              // ReadCaliFile_Gain: read
    Enm_Cali_Unreadable = -1,       // ReadCaliFile_Gain: the file cannot be read
    Enm_Cali_NoGainMaps = 0,        // DoGainCorrection: neither one nor four maps
    Enm_Cali_MapSizeDiffers = -5    // DoFixBadPixel: the defect map's size is not the image's
};

// Progress of a running acquisition (GetProgressBar). The caller resets it to Idle before each.
enum Enm_Progress : int {
    Enm_Progress_Idle = 0,
    Enm_Progress_Exposure = 6,      // waiting for the exposure
    Enm_Progress_Receiving = 7,     // receiving the image (7, then 8)
    Enm_Progress_Received = 8,
    Enm_Progress_Correcting = 9,    // correcting (9, then 10)
    Enm_Progress_Corrected = 10,
    Enm_Progress_Done = 11          // done with an image
};

// End sign of an acquisition (GetEndSign). The caller resets it to Running before each.
enum Enm_EndSign : int {
    Enm_EndSign_Running = 0,    // running or not started
    Enm_EndSign_Image = 1,      // image delivered
    Enm_EndSign_NoImage = 2     // ended without an image
};

// The detector's sensor as JudgeSensorSize and GetSensorSize report it.
enum Enm_SensorSize : int {
    Enm_SensorSize_Unknown = -1,
    Enm_SensorSize_Small = 1,   // 1000 x 1500 pixels
    Enm_SensorSize_Large = 2    // 1300 x 1800 pixels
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
    // Enm_Session_Ok, Enm_Session_NoSdk, Enm_Session_UnknownSensor or the SDK's code.
    int Connect();
    void Disconnect();
    void Deinit();

    // An Enm_AcqResult.
    int AcqImageEx(imgmat& out, int delay, int triggerMode, int threshold);
    // Any thread: ends a running exposure wait (AcqImageEx then returns Enm_Acq_Stopped).
    void StopAcq();

    Enm_Online GetDectectorState();
    std::string GetDectectorSerialNum();
    std::string GetDectectorUSBInfo();
    // An Enm_SensorSize.
    int JudgeSensorSize();
    int GetSensorSize();

    // Progress (Enm_Progress) and end sign (Enm_EndSign) of the running acquisition.
    int GetProgressBar();
    int GetEndSign();
    void SetProgressBar(int value);
    void SetEndSign(int value);
    bool GetUserStop() const;
    void ResetUserStop();

    // Enm_Session_Ok when the SDK accepted the firmware file, Enm_Session_FirmwareRefused otherwise.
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
    // Starts the exposure and blocks until the image, an error or StopAcq (Enm_WaitResult). The
    // detector's confirmation that it is armed is awaited for at most 3 s; the exposure after it
    // for as long as the operator needs.
    int WaitForImage();

    // Calibration (results: Enm_CaliResult). GetAndCaliFile_Gain reads the gain file afresh;
    // GetBadPixelInfo reads the defect map once per session.
    int GetAndCaliFile_Gain();
    int GetBadPixelInfo();
    // Enm_Cali_Read or Enm_Cali_Unreadable. Not used by the session itself.
    int ReadCaliFile_Gain(imgmat& gain, int& level, const char* path, std::uint64_t cols,
                          std::uint64_t rows, std::uint64_t offset, int pixelType);
    // gain = mean(flat) / max(flat, 0.001), value by value; nothing for an empty flat.
    void CalcGainMat(imgmat& flat, imgmat& gain);
    // Multiplies by the gain map whose level is nearest the brightest 5000 pixels: the result of
    // imgmat::doMul, or Enm_Cali_NoGainMaps when there are neither one nor four maps.
    int DoGainCorrection(imgmat& image);
    // The defect fill: the result of ImgFix, or Enm_Cali_MapSizeDiffers.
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
    int sensorSize = Enm_SensorSize_Unknown;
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
