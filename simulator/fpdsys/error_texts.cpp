/*
 * Turns a result code into readable text by a linear search of a fixed table, so adding a code
 * takes one more row. A code outside the table still yields a text that carries its number, and
 * the optional flag tells the two cases apart.
 */
#include "fpdsys/error_texts.h"

#include "fpdsys/fpdsys.h"

namespace fpdsys {

std::string errorText(int code, bool* known)
{
    struct Entry {
        int code;
        const char* text;
    };
    // The texts of the codes that the data source also names are the same words it shows.
    static const Entry table[] = {
        {FPD_OK, "Succeed"},
        {FPD_TASK_PENDING, "Task pending"},
        {FPD_ERR_INVALID_ATTR, "Attribute not supported"},
        {FPD_ERR_INVALID_COMMAND, "Command not supported"},
        {FPD_ERR_INVALID_HANDLE, "Detector ID not found"},
        {FPD_ERR_BUSY, "Detector is busy"},
        {FPD_ERR_NOT_LOADED, "Detector library not initialized"},
        {FPD_ERR_NOT_CONNECTED, "Detector not connected"},
        {FPD_ERR_READ_ONLY, "Attribute is read-only"},
        {FPD_ERR_LOAD_LIBRARY, "Load Dll failed"},
        {FPD_ERR_VALUE_REJECTED, "Attribute value rejected"},
        {FPD_ERR_INVALID_TYPE, "Invalid value type"},
        {FPD_ERR_FILE, "Cannot read the file"},
        {FPD_ERR_CONFIG_MISSING, "Config file not exist"},
        {FPD_ERR_ABORTED, "Operation aborted"},
        {FPD_ERR_NO_RESOURCES, "Out of resources"},
        {FPD_ERR_INVALID_PARAM, "Invalid parameter"},
        {FPD_ERR_COMMAND_TIMEOUT, "Command timeout"},
        {FPD_ERR_PRODUCT_MISMATCH, "Product information mismatched"},
        {FPD_ERR_RESPONSE_TIMEOUT, "Wait detector response timeout"},
        {FPD_ERR_OFFLINE, "Detector went offline"},
        {FPD_ERR_READOUT, "Image read-out failed"},
        {FPD_ERR_SN_MISMATCH, "Current connected Detector SN mismatched"},
        {FPD_ERR_COMM_NOT_FOUND, "Communication device not found"},
        {FPD_ERR_COMM_OCCUPIED, "Communication device is occupied"},
    };
    // The first matching row wins, so a second row with the same code would never be reached.
    for (const Entry& e : table)
        if (e.code == code) {
            // The flag is written on both paths when given, so the caller need not initialise it.
            if (known)
                *known = true;
            return e.text;
        }
    if (known)
        *known = false;
    // The number stays in the text so that a log still identifies the code: an unlisted 77 gives
    // "Unknown error code 77".
    return "Unknown error code " + std::to_string(code);
}

} // namespace fpdsys
