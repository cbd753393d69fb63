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
        return -1;
    sdk->armedEvent.reset();
    const int started = sdk->invokeNoWait(FPD_CMD_START_ACQUISITION);
    if (started != FPD_TASK_PENDING) {
        mirelo::say("Detector refused to start the acquisition: %s\n", sdk->errorText(started).c_str());
        return userStop.load() ? -2 : -1;
    }

    platform::Event* events[] = {imageReady.get(), errorRaised.get(), &sdk->armedEvent};
    int count = 3;
    int timeout = kArmTimeoutMs;
    while (!userStop.load()) {
        const int which = platform::waitForAny(events, count, timeout);
        if (which == 0)
            break;
        if (which == 1)
            return userStop.load() ? -2 : -1;
        if (which == 2) {  // armed: now the exposure, for as long as it takes
            count = 2;
            timeout = -1;
            continue;
        }
        mirelo::say("Detector did not answer the start of the acquisition within %d ms!\n", kArmTimeoutMs);
        return userStop.load() ? -2 : -1;
    }
    return userStop.load() ? -2 : 0;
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
    const bool notReset = endSign.load() != 0 && progress.load() != 0;
    const bool badSize = sensorSize != 1 && sensorSize != 2;
    if (notReset || badSize) {
        if (notReset)
            mirelo::say("Please reset endSign and progress!\n");
        if (badSize)
            mirelo::say("Sensor Size is not right!\n");
        return -1;
    }
    if (!sdk) {
        mirelo::say("Please Connect firmWare!\n");
        return -2;
    }

    int result = 0;
    do {
        if (userStop.load())
            break;
        if (GetAndCaliFile_Gain() != 0 || GetBadPixelInfo() != 0) {
            mirelo::say("No CaliFile!\n");
            result = -3;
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
            result = -7;
        else if (rThreshold != 0)
            result = -6;
        else if (rMode != 0)
            result = -5;
        else if (rDelay != 0)
            result = -4;

        progress.store(6);
        const int w = WaitForImage();
        if (w == -1) {
            mirelo::say("Detector has an Error when getting an image!\n");
            result = -8;
            break;
        }
        if (w == -2) {
            mirelo::say("Stop waitting!\n");
            result = -9;
            break;
        }

        progress.store(7);
        platform::sleepMs(kStepMs);
        progress.store(8);
        platform::sleepMs(kStepMs);
        {
            std::lock_guard<std::mutex> lock(sdk->imageMutex);
            out = image;
        }
        if (!out.data || !defectMap.data) {
            mirelo::say("Post Processs Failed!\n");
            result = -10;
            break;
        }
        applyCalibration(out);
        endSign.store(1);
        progress.store(9);
        platform::sleepMs(kStepMs);
        progress.store(10);
    } while (false);

    if (userStop.load())
        mirelo::say("Stop operation! \r\n");
    mirelo::say("//////////////////end//////////////////////\n");
    if (endSign.load() == 1)
        progress.store(11);
    else
        endSign.store(2);
    return result;
}
