// DAT_STATUSUTF8: the text of a condition, and the failed acquisition's own text, which tells
// the application (and through it the operator) why no image came.

#include "core/twainds_base.h"

#include "common/dsm_link.h"

#include <cstring>

namespace {

// Short texts of the conditions this source raises; any other code has the last one.
const char* conditionText(TW_UINT16 condition)
{
    switch (condition) {
    case TWCC_SUCCESS: return "No error";
    case TWCC_BUMMER: return "Failure in the data source";
    case TWCC_LOWMEMORY: return "Not enough memory";
    case TWCC_MAXCONNECTIONS: return "The data source is connected to its maximum number of applications";
    case TWCC_OPERATIONERROR: return "The acquisition failed";
    case TWCC_BADCAP: return "Unknown capability";
    case TWCC_BADPROTOCOL: return "Unrecognised triplet";
    case TWCC_BADVALUE: return "Value out of range";
    case TWCC_SEQERROR: return "Triplet out of sequence";
    case TWCC_CAPUNSUPPORTED: return "Capability not supported";
    case TWCC_CAPBADOPERATION: return "Operation not supported by the capability";
    case TWCC_CAPSEQERROR: return "The capability depends on another capability";
    case TWCC_FILEWRITEERROR: return "The file could not be written";
    case TWCC_CHECKDEVICEONLINE: return "The sensor is not online";
    default: return "Unknown condition";
    }
}

} // namespace

// Replaces the previous record as a whole. An empty text clears it: the condition becomes
// TWCC_SUCCESS whatever was passed, and nothing is raised.
void CTWAINDS_Base::noteAcquisitionFailure(TW_UINT16 condition, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        failureCondition_ = text.empty() ? TWCC_SUCCESS : condition;
        failureText_ = text;
    }
    // Raised after the block above has released failureMutex_, so raiseCondition never runs with
    // that lock held.
    if (!text.empty())
        raiseCondition(condition);
}

// ConditionCode is input here: the caller's record names the condition to explain, and Size and
// UTF8string carry the answer back.
TW_UINT16 CTWAINDS_Base::onStatusUtf8(TW_UINT16 MSG, pTW_STATUSUTF8 pData)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    std::string text;
    {
        // The text is copied under the lock, so the allocation below works on a private string
        // that a new failure cannot change.
        std::lock_guard<std::mutex> lock(failureMutex_);
        // The noted text answers only for its own condition: after a failure noted with
        // TWCC_OPERATIONERROR, a query for TWCC_BADCAP still gets "Unknown capability".
        if (!failureText_.empty() && pData->Status.ConditionCode == failureCondition_)
            text = failureText_;
    }
    if (text.empty())
        text = conditionText(pData->Status.ConditionCode);
    // Counts the terminator, which c_str() supplies to the copy below: "No error" has 8 characters
    // and gives 9.
    const auto size = static_cast<TW_UINT32>(text.size() + 1);
    TW_HANDLE handle = DsmAlloc(size);
    auto* bytes = handle ? static_cast<char*>(DsmLock(handle)) : nullptr;
    // Also reached when the allocation worked but the lock failed; the handle must then be freed
    // here, as nobody else receives it.
    if (!bytes) {
        if (handle)
            DsmFree(handle);
        pData->Size = 0;
        pData->UTF8string = nullptr;
        return refuse(TWCC_LOWMEMORY);
    }
    std::memcpy(bytes, text.c_str(), size);
    DsmUnlock(handle);
    pData->Size = size;
    // The block is unlocked but not freed: it now belongs to the application.
    pData->UTF8string = handle;
    return TWRC_SUCCESS;
}
