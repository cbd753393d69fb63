// CQuorvane: loading the SDK, the detector instance, connection and the detector's attributes.

#include "mirelo/quorvane.h"

#include "detector/console.h"
#include "detector/sdk_binding.h"
#include "detector/session_registry.h"
#include "fpdsys/sensor_products.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kDisconnectTimeoutMs = 1000;

// Swaps the session's binding under the registry lock, so that the event routing never sees a
// half-changed pointer. The old binding is returned to be destroyed outside the lock: its
// destruction waits for the SDK's thread, which may be waiting for that lock.
std::unique_ptr<mirelo::SdkBinding> swapBinding(std::unique_ptr<mirelo::SdkBinding>& slot,
                                                std::unique_ptr<mirelo::SdkBinding> fresh)
{
    std::lock_guard<std::mutex> lock(mirelo::sessionRegistryMutex());
    slot.swap(fresh);
    return fresh;
}

} // namespace

int CQuorvane::Initialize()
{
    return InitializeByPath(workDirectory.c_str());
}

int CQuorvane::InitializeByPath(const char* path)
{
    swapBinding(sdk, std::make_unique<mirelo::SdkBinding>()).reset();
    mirelo::say("Load libray");
    const int loadResult = sdk->loadLibrary();
    if (loadResult != FPD_OK) {
        mirelo::say("\t\t\t[No]\n");
        return loadResult;
    }
    mirelo::say("\t\t\t[Yes]\n");
    mirelo::say("Create instance");
    const int r = sdk->createInstance(path, &CQuorvane::SDKCallbackHandler);
    if (r == FPD_OK) {
        mirelo::say("\t\t\t[Yes]\n");
        return 0;
    }
    mirelo::say("\t\t\t[No] - error:%s\n", sdk->errorText(r).c_str());
    return r;
}

void CQuorvane::Deinit()
{
    std::atomic_store(&imageEvent, std::shared_ptr<platform::Event>());
    std::atomic_store(&errorEvent, std::shared_ptr<platform::Event>());
    if (sdk)
        swapBinding(sdk, nullptr).reset();
}

int CQuorvane::Connect()
{
    if (!sdk)
        return Enm_Session_NoSdk;
    const int err = sdk->invokeAndWait(FPD_CMD_CONNECT, kConnectTimeoutMs);
    mirelo::say("\t\t\t[No ]:%s\n", sdk->errorText(err).c_str());
    if (err != 0)
        return err;
    JudgeSensorSize();
    mirelo::say("SensroSize:%d\n", sensorSize);
    if (sensorSize != Enm_SensorSize_Small && sensorSize != Enm_SensorSize_Large) {
        mirelo::say("Error   \n");
        return Enm_Session_UnknownSensor;
    }
    return Enm_Session_Ok;
}

void CQuorvane::Disconnect()
{
    if (sdk)
        sdk->invokeAndWait(FPD_CMD_DISCONNECT, kDisconnectTimeoutMs);
}

Enm_Online CQuorvane::GetDectectorState()
{
    if (!sdk) {
        mirelo::say("m_pDetInstance is nullptr\n");
        return Enm_Online_Unknown;
    }
    switch (sdk->getAttrInt(FPD_ATTR_DETECTOR_STATE)) {
    case 0: return Enm_Online_Offline;
    case 1: return Enm_Online_Online;
    case 2: return Enm_Online_State2;
    default: return Enm_Online_Unknown;
    }
}

namespace {

std::string readTextAttr(mirelo::SdkBinding* sdk, int attribute)
{
    char buffer[FPD_TEXT_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    if (sdk)
        sdk->getAttr(attribute, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

} // namespace

std::string CQuorvane::GetDectectorSerialNum()
{
    serialNumber = readTextAttr(sdk.get(), FPD_ATTR_SERIAL_NUMBER);
    return serialNumber;
}

std::string CQuorvane::GetDectectorUSBInfo()
{
    usbInfo = readTextAttr(sdk.get(), FPD_ATTR_USB_INFO);
    return usbInfo;
}

int CQuorvane::JudgeSensorSize()
{
    if (!sdk) {
        sensorSize = Enm_SensorSize_Unknown;
        return Enm_SensorSize_Unknown;
    }
    // Any other width leaves the size as it was.
    if (const SensorProduct* product = sensorProductByWidth(sdk->getAttrInt(FPD_ATTR_SENSOR_WIDTH)))
        sensorSize = product->sensorSize;
    return sensorSize;
}

int CQuorvane::UpdateFirmWare(const char* firmwareFile)
{
    if (!firmwareFile || !sdk)
        return Enm_Session_FirmwareRefused;
    const int r = sdk->invokeWithText(FPD_CMD_UPDATE_FIRMWARE, firmwareFile);
    mirelo::say("%s\n", sdk->errorText(r).c_str());
    // The library accepts the update (and reports its end by event) or refuses it at once.
    return r == FPD_OK || r == FPD_TASK_PENDING ? Enm_Session_Ok : Enm_Session_FirmwareRefused;
}
