// Construction, settings and the texts of the sensor-backed scanner.

#include "device/scanner_kestrix.h"

#include "device/acquisition_error_report.h"
#include "device/sensor_log.h"
#include "device/work_directory_files.h"
#include "mirelo/quorvane.h"

#include "twain/twain.h"

#include <FreeImage.h>

#include <QImage>

#include <exception>

// Keeps a scanner's settings and turns its session's state into values and texts for the host. The
// setters only change fields in memory; openWorkDirectory fills the same fields from the folder,
// and acquireFrame reads them at the next image. Saving compares them with the values last read
// from that folder. Status, serial number and failure report combine live session data with stored
// values, so they still answer when no session exists. The destructor ends the session first, then
// saves.
CScanner_Kestrix::CScanner_Kestrix()
{
    settings.pixelType = TWPT_GRAY;
    installSensorLog();
}

CScanner_Kestrix::~CScanner_Kestrix()
{
    tearDownSession();
    saveAcquisitionSettings();
}

// Does nothing without a session, so both openWorkDirectory and the destructor can call it at any
// time. A throw from StopAcq skips Deinit, but the session object is still destroyed and the
// exception goes no further.
void CScanner_Kestrix::tearDownSession()
{
    if (!session)
        return;
    try {
        session->StopAcq();
        session->Deinit();
    } catch (const std::exception&) {
        // the session goes away all the same
    }
    session.reset();
}

void CScanner_Kestrix::saveAcquisitionSettings()
{
    if (workDirectory_.empty())
        return;
    TwainIniValues current = sensorSettings;
    // The size in use may come from the product number or the detector, so it replaces what the
    // file said.
    current.Sensor_Type = sensorSize_;
    // The application's level is its own choice for its images, not the operator's setting.
    if (applicationPostProcessLevel_ >= 0)
        current.Post_Process = storedSensorSettings.Post_Process;
    saveTwainIni(QString::fromStdString(twainIniPath), current, storedSensorSettings);
}

// Each of modes 6 and 7 gets back its own last index. With the initial values, mode 6 selects
// index 2 and mode 7 index 0, both 50 µGy/s. Other modes leave the index as it is.
int CScanner_Kestrix::setTriggerMode(int mode)
{
    sensorSettings.Trigger_Mode = mode;
    if (mode == 6)
        sensorSettings.Trigger_Threshold = thresholdIndexMode6;
    else if (mode == 7)
        sensorSettings.Trigger_Threshold = thresholdIndexMode7;
    return 0;
}

// Files the index under the current mode, so the mode must be set first, as openWorkDirectory
// does.
int CScanner_Kestrix::setThresholdIndex(int index)
{
    sensorSettings.Trigger_Threshold = index;
    if (sensorSettings.Trigger_Mode == 6)
        thresholdIndexMode6 = index;
    else if (sensorSettings.Trigger_Mode == 7)
        thresholdIndexMode7 = index;
    return 0;
}

int CScanner_Kestrix::setPostProcessLevel(int level)
{
    sensorSettings.Post_Process = level;
    // From here on saving writes this level. If the application chose 3 over a stored 1, saving
    // keeps 1; once the operator picks 2, it writes 2.
    applicationPostProcessLevel_ = -1;
    return 0;
}

void CScanner_Kestrix::setApplicationPostProcessLevel(int level)
{
    sensorSettings.Post_Process = level;
    applicationPostProcessLevel_ = level;
}

int CScanner_Kestrix::setSaveRaw(bool on)
{
    sensorSettings.Save_Raw = on ? 1 : 0;
    return 0;
}

int CScanner_Kestrix::setOfflineTest(bool on)
{
    offlineTest_ = on;
    return 0;
}

void CScanner_Kestrix::thresholdChoices(std::vector<int>& out) const
{
    out.clear();
    // The position in the list is the threshold index, so the order matters: index 1 means 20 in
    // mode 6 but 100 in mode 7.
    if (sensorSettings.Trigger_Mode == 6)
        out = {5, 20, 50, 100, 200};
    else if (sensorSettings.Trigger_Mode == 7)
        out = {50, 100, 200};
}

int CScanner_Kestrix::progressValue()
{
    return session ? session->GetProgressBar() : 0;
}

int CScanner_Kestrix::stopAcquisition()
{
    if (session)
        session->StopAcq();
    return 0;
}

bool CScanner_Kestrix::isDeviceOnline()
{
    return session && session->GetDectectorState() == Enm_Online_Online;
}

QString CScanner_Kestrix::statusText()
{
    // Read once, because the acquisition thread may advance it between the comparisons below.
    const int p = progressValue();
    if (session && p > 5) {
        if (p == 6)
            return "Waiting for exposure";
        if (p <= 8)
            return "Receiving the image";
        if (p <= 10)
            return "Doing calibration";
        return "Done";
    }
    QString text = connected ? "Connected the sensor " : initialized ? "Connect the sensor " : "Initialize the sensor ";
    text += sensorSize_ == 1 ? "[Size 1]" : sensorSize_ == 2 ? "[Size 2]" : "[Unknwon]";
    return text;
}

std::string CScanner_Kestrix::liveOrStoredSerial()
{
    std::string serial;
    if (session && session->GetDectectorState() == Enm_Online_Online) {
        try {
            serial = session->GetDectectorSerialNum();
        } catch (const std::exception&) {
            serial.clear();
        }
    }
    // An offline detector, a failed read and an empty answer all end in the stored number.
    return serial.empty() ? storedSerial : serial;
}

QString CScanner_Kestrix::sensorDescription()
{
    const std::string serial = liveOrStoredSerial();
    const char* size = sensorSize_ == 1 ? " [SIZE 1]" : sensorSize_ == 2 ? " [SIZE 2]" : " [SIZE Unknown]";
    return QString::fromStdString(serial) + size;
}

std::string CScanner_Kestrix::serialNumber() const
{
    std::lock_guard<std::mutex> lock(serialMutex);
    if (workDirectory_.empty())
        return std::string();
    return detectorSerial.empty() ? storedSerial : detectorSerial;
}

QString CScanner_Kestrix::failureReport()
{
    const std::string serial = liveOrStoredSerial();
    QString report =
        acquisitionErrorReport(lastError_, QString::fromUtf8(workDirectory_.c_str()), QString::fromStdString(serial));
    // What else the failure concerned (a file), below the error's text; the folder is named anyway.
    if (!lastErrorDetail_.empty() && lastErrorDetail_ != "Work directory: " + workDirectory_) {
        // The detail becomes the second line, or the last one when the report has a single line.
        const int end = report.indexOf('\n');
        report.insert(end < 0 ? report.size() : end, "\n" + QString::fromUtf8(lastErrorDetail_.c_str()));
    }
    return report;
}

QImage* CScanner_Kestrix::previewImage()
{
    if (!bitmap)
        return nullptr;
    FIBITMAP* source = bitmap;
    FIBITMAP* temporary = nullptr;
    QImage::Format format = QImage::Format_Grayscale8;
    int bytesPerPixel = 1;
    if (settings.pixelType == TWPT_RGB) {
        if (FreeImage_GetBPP(bitmap) != 24)
            source = temporary = FreeImage_ConvertTo24Bits(bitmap);
        format = QImage::Format_RGB888;
        bytesPerPixel = 3;
    } else if (settings.pixelType == TWPT_BW || FreeImage_GetBPP(bitmap) != 8) {
        // Grayscale8 reads one byte per pixel, so 16-bit grey must be reduced first.
        source = temporary = FreeImage_ConvertTo8Bits(bitmap);
    }
    if (!source)
        return nullptr;
    const int width = int(FreeImage_GetWidth(source));
    const int height = int(FreeImage_GetHeight(source));
    // FreeImage keeps the bottom line first in memory: read in memory order the picture would
    // stand upside down. The preview is the picture the application receives, the same way up
    // (its top line is the last row of the float image).
    const QImage view(FreeImage_GetBits(source), width, height, int(FreeImage_GetPitch(source)), format);
    // The view only borrows FreeImage's pixels; mirroring makes the copy that outlives them, so it
    // must come before the unload.
    QImage* copy = new QImage(view.mirrored(false, true));
    if (bytesPerPixel == 3)
        *copy = copy->rgbSwapped(); // FreeImage keeps blue first on little-endian machines
    if (temporary)
        FreeImage_Unload(temporary);
    return copy;
}
