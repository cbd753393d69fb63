// The seven entry points of the detector library, with C linkage. Instances live in a
// process-wide table by handle; each call takes a reference to its instance, so an instance
// destroyed by another thread stays valid until the call returns.

#include "fpdsys/fpdsys.h"

#include "fpdsys/detector_instance.h"
#include "fpdsys/error_texts.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

// A function-local static is built on first use, thread-safely, so no order of static
// initialisation matters.
std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}

// Outlives static teardown while instances live; freed with the last one, so that a library
// unloaded after its last instance leaves nothing behind. Under tableMutex.
std::map<int, std::shared_ptr<fpdsys::DetectorInstance>>* liveTable = nullptr;

// The caller holds tableMutex. Lookups test liveTable directly instead, so an unknown handle does
// not create a table.
std::map<int, std::shared_ptr<fpdsys::DetectorInstance>>& table()
{
    if (!liveTable)
        liveTable = new std::map<int, std::shared_ptr<fpdsys::DetectorInstance>>();
    return *liveTable;
}

void releaseTableIfEmpty()
{
    if (liveTable && liveTable->empty()) {
        delete liveTable;
        liveTable = nullptr;
    }
}

// The reference is copied under the mutex and the mutex released on return, so a slow call on one
// instance does not block the others. An unknown handle gives null.
std::shared_ptr<fpdsys::DetectorInstance> find(int handle)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    if (!liveTable)
        return nullptr;
    const auto it = liveTable->find(handle);
    return it == liveTable->end() ? nullptr : it->second;
}

} // namespace

extern "C" {

// A null callback is accepted; such an instance just sends nothing. The handle number is taken
// before the instance is built, so a failed creation uses it up: after 1, a failure skips 2 and
// the next instance gets 3.
FPDSYS_API int FPDSYS_CALL Create(const char* workDirectory, FpdEventCallback callback, int* handle)
{
    if (!workDirectory || !*workDirectory || !handle)
        return FPD_ERR_INVALID_PARAM;
    *handle = 0;
    static int lastHandle = 0;
    int next;
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        next = lastHandle + 1;
        if (next <= 0)
            return FPD_ERR_NO_RESOURCES;
        lastHandle = next;
    }
    std::shared_ptr<fpdsys::DetectorInstance> instance;
    int rc;
    try {
        // Runs without the table mutex, as it reads files. The event thread already runs by the
        // end, but with no job queued it sends nothing before the handle is published.
        rc = fpdsys::DetectorInstance::create(workDirectory, callback, next, instance);
    } catch (const std::bad_alloc&) {
        rc = FPD_ERR_NO_RESOURCES;
    }
    if (rc != FPD_OK)
        return rc;
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        table()[next] = instance;
    }
    *handle = next;
    return FPD_OK;
}

// The entry is removed first, so a second call with the same handle gets FPD_ERR_INVALID_HANDLE.
FPDSYS_API int FPDSYS_CALL Destroy(int handle)
{
    std::shared_ptr<fpdsys::DetectorInstance> instance;
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        if (!liveTable)
            return FPD_ERR_INVALID_HANDLE;
        const auto it = liveTable->find(handle);
        if (it == liveTable->end())
            return FPD_ERR_INVALID_HANDLE;
        // Moved out, so that erasing the entry does not drop the reference under the table mutex.
        instance = std::move(it->second);
        table().erase(it);
        releaseTableIfEmpty();
    }
    // Must run without the table mutex: stop() waits for the event thread, whose callback may be
    // calling into this library and need that mutex.
    instance->stop();
    return FPD_OK;
}

FPDSYS_API int FPDSYS_CALL GetAttr(int handle, int attribute, FpdAttrValue* value)
{
    if (!value)
        return FPD_ERR_INVALID_PARAM;
    const auto instance = find(handle);
    if (!instance) {
        // Clears the value as getAttr does, so a caller that ignores the result reads no stale
        // data.
        std::memset(value, 0, sizeof *value);
        return FPD_ERR_INVALID_HANDLE;
    }
    return instance->getAttr(attribute, *value);
}

FPDSYS_API int FPDSYS_CALL SetAttr(int handle, int attribute, const FpdAttrValue* value)
{
    if (!value)
        return FPD_ERR_INVALID_PARAM;
    const auto instance = find(handle);
    return instance ? instance->setAttr(attribute, *value) : FPD_ERR_INVALID_HANDLE;
}

FPDSYS_API int FPDSYS_CALL Invoke(int handle, int command, const FpdParam* params, int count)
{
    const auto instance = find(handle);
    if (!instance)
        return FPD_ERR_INVALID_HANDLE;
    // Allocations and thread starts below may throw, and no exception may cross the C interface.
    try {
        return instance->invoke(command, params, count);
    } catch (const std::exception&) {
        return FPD_ERR_NO_RESOURCES;
    }
}

FPDSYS_API int FPDSYS_CALL Abort(int handle)
{
    const auto instance = find(handle);
    return instance ? instance->abort() : FPD_ERR_INVALID_HANDLE;
}

// An unknown code still fills `info` with the code and the text errorText gives; the result alone
// tells that it was not known.
FPDSYS_API int FPDSYS_CALL GetErrInfo(int code, FpdErrInfo* info)
{
    if (!info)
        return FPD_ERR_INVALID_PARAM;
    bool known = false;
    const std::string text = fpdsys::errorText(code, &known);
    std::memset(info, 0, sizeof *info);
    info->code = code;
    std::snprintf(info->text, sizeof info->text, "%s", text.c_str());
    return known ? FPD_OK : FPD_ERR_INVALID_PARAM;
}

} // extern "C"
