/*
 * Turns an acquisition code into the operator's message and into a TWAIN condition. Both go
 * through the same sorting of codes into remedies, so moving a code to another remedy changes the
 * advice and can change the condition the application receives. No state is kept between calls.
 */
#include "device/acquisition_error_report.h"

#include "device/acquisition_error_text.h"

#include "twain/twain.h"

namespace {

enum class Remedy { Reconnect, Calibrate, CheckFolder, OfflineImage, TryAgain };

Remedy remedyFor(int code)
{
    switch (code) {
    case -3: return Remedy::Calibrate;
    case -2: case -1: case 4: case 9: case 24: case 33: case 34: case 35:
    case kErrorInitializeSensor: case kErrorConnectSensor:
        return Remedy::Reconnect;
    case 13: case 23: case kErrorFileMissing: case kErrorFileRead: case kErrorFileWrite:
    case kErrorNoWorkDirectory: case kErrorNoSourceList: case kErrorNoTwainIni: case kErrorWriteTwainIni:
    case kErrorNoSourceSettings: case kErrorWorkDirectoryReadOnly:
        return Remedy::CheckFolder;
    case kErrorOfflineTest: return Remedy::OfflineImage;
    // Codes not listed above land here, 0 included, so callers that may hold 0 have to deal with
    // it themselves.
    default: return Remedy::TryAgain;
    }
}

QString remedyText(Remedy remedy)
{
    switch (remedy) {
    case Remedy::Reconnect:
        return "Check that the sensor is plugged in, reconnect it and scan again.";
    case Remedy::Calibrate:
        return "Calibrate the sensor: its calibration files are missing from the work directory.";
    case Remedy::CheckFolder:
        return "Check the work directory chosen in the source's window: it must be the sensor's folder, "
               "with its config.ini, Twain.ini and calibration files.";
    case Remedy::OfflineImage:
        return "The offline test replays the last saved raw image: acquire once with \"Save Raw?\" on first.";
    case Remedy::TryAgain:
        break;
    }
    return "Reconnect the sensor and scan again; if the error comes back, note it and call service.";
}

} // namespace

QString acquisitionErrorReport(int code, const QString& workDirectory, const QString& serial)
{
    QString text = acquisitionErrorText(code);
    // Without this return, 0 would fall to TryAgain and a successful scan would be told to
    // reconnect the sensor.
    if (code == 0)
        return text;
    if (!workDirectory.isEmpty())
        text += "\nSensor " + (serial.isEmpty() ? QString("(serial number unknown)") : serial) + ", work directory " +
                workDirectory;
    text += "\n" + remedyText(remedyFor(code));
    return text;
}

unsigned short acquisitionErrorCondition(int code)
{
    // 5004 (kErrorConnectSensor) gives TWCC_CHECKDEVICEONLINE, 5000 (kErrorFileMissing)
    // TWCC_OPERATIONERROR. 0 is not filtered out and also gives TWCC_OPERATIONERROR.
    return remedyFor(code) == Remedy::Reconnect ? TWCC_CHECKDEVICEONLINE : TWCC_OPERATIONERROR;
}
