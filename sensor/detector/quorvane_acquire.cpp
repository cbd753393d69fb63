// CQuorvane: one acquisition. Arms the detector, waits for the frame that the SDK's thread
// hands over, corrects it with the calibration and returns it.

#include "mirelo/quorvane.h"

#include "detector/console.h"
#include "detector/sdk_binding.h"

#include <mutex>

namespace {

constexpr int kCorrectOptionTimeoutMs = 2000;
constexpr int kWriteUserRamTimeoutMs = 1000;
constexpr int kStepMs = 100;
// How long the detector may take to confirm that it is armed. The exposure itself may take as
// long as the operator needs; the detector's answer to the start command may not.
constexpr int kArmTimeoutMs = 3000;

} // namespace

// The wait has two parts: the detector's answer to the start command (bounded), then the
// exposure (unbounded: the operator fires when the patient is ready, or presses Stop). A
// failure the detector reports for the acquisition (it went offline, the read-out failed) ends
// either part with an error.
int CQuorvane::WaitForImage()
{
    mirelo::say("Waiting for acquiring an image!\r\n");
    // The events exist before the detector is armed: a frame that arrives at once must find the
    // event it signals. Fresh events also drop any signal left from an earlier wait.
    auto imageReady = std::make_shared<platform::Event>(false, false);
    auto errorRaised = std::make_shared<platform::Event>(false, false);
    std::atomic_store(&imageEvent, imageReady);
    std::atomic_store(&errorEvent, errorRaised);
    if (!sdk)
        return Enm_Wait_Error;
    sdk->armedEvent.reset();
    const int started = sdk->invokeNoWait(FPD_CMD_START_ACQUISITION);
    if (started != FPD_TASK_PENDING) {
        mirelo::say("Detector refused to start the acquisition: %s\n", sdk->errorText(started).c_str());
        return userStop.load() ? Enm_Wait_Stopped : Enm_Wait_Error;
    }

    platform::Event* events[] = {imageReady.get(), errorRaised.get(), &sdk->armedEvent};
    int count = 3;
    int timeout = kArmTimeoutMs;
    while (!userStop.load()) {
        const int which = platform::waitForAny(events, count, timeout);
        if (which == 0)
            break;
        if (which == 1)
            return userStop.load() ? Enm_Wait_Stopped : Enm_Wait_Error;
        if (which == 2) {  // armed: now the exposure, for as long as it takes
            count = 2;
            timeout = -1;
            continue;
        }
        mirelo::say("Detector did not answer the start of the acquisition within %d ms!\n", kArmTimeoutMs);
        return userStop.load() ? Enm_Wait_Stopped : Enm_Wait_Error;
    }
    return userStop.load() ? Enm_Wait_Stopped : Enm_Wait_Image;
}

void CQuorvane::StopAcq()
{
    userStop.store(true);
    if (auto ev = std::atomic_load(&imageEvent))
        ev->set();
}

int CQuorvane::AcqImageEx(imgmat& out, int delay, int triggerMode, int threshold)
{
    mirelo::say("//////////////////start//////////////////////\n");
    mirelo::say("SensorSize:%d\n", sensorSize);
    const bool notReset = endSign.load() != Enm_EndSign_Running && progress.load() != Enm_Progress_Idle;
    const bool badSize = sensorSize != Enm_SensorSize_Small && sensorSize != Enm_SensorSize_Large;
    if (notReset || badSize) {
        if (notReset)
            mirelo::say("Please reset endSign and progress!\n");
        if (badSize)
            mirelo::say("Sensor Size is not right!\n");
        return Enm_Acq_NotReady;
    }
    if (!sdk) {
        mirelo::say("Please Connect firmWare!\n");
        return Enm_Acq_NoSdk;
    }

    int result = Enm_Acq_Done;
    do {
        if (userStop.load())
            break;
        if (GetAndCaliFile_Gain() != Enm_Cali_Loaded || GetBadPixelInfo() != Enm_Cali_Loaded) {
            mirelo::say("No CaliFile!\n");
            result = Enm_Acq_NoCalibration;
            break;
        }
        if (userStop.load())
            break;

        const int rDelay = SetDelayTime(delay);
        const int rMode = SetTriggerMode(triggerMode);
        const int rThreshold = SetTriggerThreshold(threshold);
        const int r6 = sdk->invokeWithValueAndWait(FPD_CMD_SET_CORRECT_OPTION,
                                                   FPD_CORRECT_OPTION_DEFAULT,
                                                   kCorrectOptionTimeoutMs);
        const int r2031 = sdk->invokeAndWait(FPD_CMD_WRITE_USER_RAM, kWriteUserRamTimeoutMs);
        mirelo::say("Write User RAM Result:%s\n", sdk->errorText(r2031).c_str());
        mirelo::say("\n");
        // The acquisition goes on whatever failed; the code says what.
        if (r6 != 0 || r2031 != 0)
            result = Enm_Acq_SetupRefused;
        else if (rThreshold != 0)
            result = Enm_Acq_ThresholdRefused;
        else if (rMode != 0)
            result = Enm_Acq_TriggerModeRefused;
        else if (rDelay != 0)
            result = Enm_Acq_DelayRefused;

        progress.store(Enm_Progress_Exposure);
        const int w = WaitForImage();
        if (w == Enm_Wait_Error) {
            mirelo::say("Detector has an Error when getting an image!\n");
            result = Enm_Acq_WaitFailed;
            break;
        }
        if (w == Enm_Wait_Stopped) {
            mirelo::say("Stop waitting!\n");
            result = Enm_Acq_Stopped;
            break;
        }

        progress.store(Enm_Progress_Receiving);
        platform::sleepMs(kStepMs);
        progress.store(Enm_Progress_Received);
        platform::sleepMs(kStepMs);
        {
            std::lock_guard<std::mutex> lock(sdk->imageMutex);
            out = image;
        }
        if (!out.data || !defectMap.data) {
            mirelo::say("Post Processs Failed!\n");
            result = Enm_Acq_NoImage;
            break;
        }
        applyCalibration(out);
        endSign.store(Enm_EndSign_Image);
        progress.store(Enm_Progress_Correcting);
        platform::sleepMs(kStepMs);
        progress.store(Enm_Progress_Corrected);
    } while (false);

    if (userStop.load())
        mirelo::say("Stop operation! \r\n");
    mirelo::say("//////////////////end//////////////////////\n");
    if (endSign.load() == Enm_EndSign_Image)
        progress.store(Enm_Progress_Done);
    else
        endSign.store(Enm_EndSign_NoImage);
    return result;
}
