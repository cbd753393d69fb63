/*
 * Turns a numeric acquisition code into readable text. The public function answers 0 itself and
 * sends other codes through a constant table, with a fallback chosen by range, so each code yields
 * some message. Nothing here is modified at run time, so calls need no particular order.
 */
#include "device/acquisition_error_text.h"

namespace {

struct ErrorEntry {
    int code;
    const char* message;
};

// Searched from the top, so the order is free, but of two entries with the same code only the
// first would be found.
const ErrorEntry kErrors[] = {
    {-1, "Not reset signels"},
    {-2, "Not intialize the sensor"},
    {-3, "Not find calibration files"},
    {-4, "Fail to set delay time"},
    {-5, "Fail to set trigger mode"},
    {-6, "Fail to set trigger threshold"},
    {-7, "Fail to write memory"},
    {-8, "Fail to acquire an image"},
    {-9, "User stopped acquisition"},
    {-10, "Fail to process image (NULL)"},
    {4, "Detector ID not found"},
    {9, "Load Dll failed"},
    {13, "Config file not exist"},
    {23, "Product information mismatched"},
    {24, "Wait detector response timeout"},
    {33, "Current connected Detector SN mismatched"},
    {34, "Communication device not found"},
    {35, "Communication device is occupied"},
    {kErrorFileMissing, "Cannot find an file"},
    {kErrorFileRead, "Cannot read an file"},
    {kErrorFileWrite, "Cannot write an file"},
    {kErrorInitializeSensor, "Fail to initialize the sensor"},
    {kErrorConnectSensor, "Fail to connect the sensor"},
    {kErrorAcquireImage, "Fail to acquire an image"},
    {kErrorPostProcess, "Fail to post-process an image"},
    {kErrorNoWorkDirectory, "Cannot find the work directory"},
    {kErrorNoSourceList, "Cannot find the list file of work directory"},
    {kErrorNoTwainIni, "Cannot find the twain config file"},
    {kErrorWriteTwainIni, "Cannot write the twain config file"},
    {kErrorSimulate, "Cannot simulate acquisition"},
    {kErrorPrepareTransfer, "Cannot preprocess the image before transfer"},
    {kErrorNoDataSourceFolder, "Cannot found the DS folder"},
    {kErrorOutOfRange, "Out of range"},
    {kErrorOfflineTest, "Cannot perform offline test"},
    {kErrorNoSourceSettings, "Cannot find the config file of work directory"},
    {kErrorWorkDirectoryReadOnly, "Work directory is not writeable"},
};

// Never returns null; the result points to a string literal, so the caller must not free it.
const char* messageFor(int code)
{
    for (const ErrorEntry& e : kErrors)
        if (e.code == code)
            return e.message;
    // Reached only without a table entry: 7 stops here, while -11 and 5019 fall through to the
    // last text.
    if (code > 0 && code < kErrorFileMissing)
        return "Sensor acquistion error";
    return "Unknown error";
}

} // namespace

QString acquisitionErrorText(int code)
{
    // Caught before the lookup, which would call 0 an unknown error.
    if (code == 0)
        return QStringLiteral("No error");
    // The number tells apart codes that share a fallback text, such as 7 and 8. Table texts must
    // stay Latin-1, since UTF-8 multi-byte characters would be decoded byte by byte.
    return QString::fromLatin1(messageFor(code)) + " [" + QString::number(code) + "]";
}
