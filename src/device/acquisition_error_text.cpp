#include "device/acquisition_error_text.h"

namespace {

struct ErrorEntry {
    int code;
    const char* message;
};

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
    {5000, "Cannot find an file"},
    {5001, "Cannot read an file"},
    {5002, "Cannot write an file"},
    {5003, "Fail to initialize the sensor"},
    {5004, "Fail to connect the sensor"},
    {5005, "Fail to acquire an image"},
    {5006, "Fail to post-process an image"},
    {5007, "Cannot find the work directory"},
    {5008, "Cannot find the list file of work directory"},
    {5009, "Cannot find the twain config file"},
    {5010, "Cannot write the twain config file"},
    {5011, "Cannot simulate acquisition"},
    {5012, "Cannot preprocess the image before transfer"},
    {5013, "Cannot found the DS folder"},
    {5014, "Out of range"},
    {5015, "Cannot perform offline test"},
    {5017, "Cannot find the config file of work directory"},
    {5018, "Work directory is not writeable"},
};

const char* messageFor(int code)
{
    for (const ErrorEntry& e : kErrors)
        if (e.code == code)
            return e.message;
    if (code > 0 && code < 5000)
        return "Sensor acquistion error";
    return "Unknown error";
}

} // namespace

QString acquisitionErrorText(int code)
{
    if (code == 0)
        return QStringLiteral("No error");
    return QString::fromLatin1(messageFor(code)) + " [" + QString::number(code) + "]";
}
