// CQuorvane: construction, copies, destruction and the counters the user interface polls.

#include "mirelo/quorvane.h"

#include "detector/sdk_binding.h"
#include "detector/session_registry.h"

// A null directory becomes an empty string, because std::string must not be built from null.
CQuorvane::CQuorvane(const char* directory)
    : workDirectory(directory ? directory : "")
{
    mirelo::registerSession(this);
}

CQuorvane::CQuorvane(const CQuorvane& other)
{
    copyFrom(other);
    mirelo::registerSession(this);
}

CQuorvane& CQuorvane::operator=(const CQuorvane& other)
{
    if (this != &other) {
        Deinit();
        copyFrom(other);
    }
    return *this;
}

CQuorvane::~CQuorvane()
{
    Deinit();
    mirelo::unregisterSession(this);
}

// Everything but the SDK binding and the events, which stay with their session.
void CQuorvane::copyFrom(const CQuorvane& other)
{
    usbInfo = other.usbInfo;
    serialNumber = other.serialNumber;
    workDirectory = other.workDirectory;
    userStop.store(other.userStop.load());
    progress.store(other.progress.load());
    endSign.store(other.endSign.load());
    sensorSize = other.sensorSize;
    gainMaps = other.gainMaps;
    gainLevels = other.gainLevels;
    defectMap = other.defectMap;
    calibrationProblem = other.calibrationProblem;
    if (other.sdk) {
        std::lock_guard<std::mutex> lock(other.sdk->imageMutex);
        image = other.image;
    } else {
        image = other.image;
    }
}

void CQuorvane::RegisterMember()
{
    mirelo::registerSession(this);
}

int CQuorvane::GetSensorSize()
{
    return sensorSize;
}

int CQuorvane::GetProgressBar()
{
    return progress.load();
}

int CQuorvane::GetEndSign()
{
    return endSign.load();
}

// AcqImageEx refuses to start while progress and endSign are both nonzero; storing 0 in either
// satisfies that check.
void CQuorvane::SetProgressBar(int value)
{
    progress.store(value);
}

void CQuorvane::SetEndSign(int value)
{
    endSign.store(value);
}

bool CQuorvane::GetUserStop() const
{
    return userStop.load();
}

// StopAcq's flag outlasts the acquisition: until it is cleared, AcqImageEx breaks off before
// arming the detector.
void CQuorvane::ResetUserStop()
{
    userStop.store(false);
}

std::string CQuorvane::GetCalibrationProblem() const
{
    return calibrationProblem;
}
