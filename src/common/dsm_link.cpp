/*
 * Holds one shared record of DSM function pointers, filled either by DsmSetEntryPoints or, for the
 * entry alone, by loading the DSM on the first DsmCall. The memory functions each use the record's
 * pointer or fall back to the platform's global memory, and DsmBlock builds on them to own one
 * locked block. Everything that reads or changes the record takes the link mutex.
 */
#include "common/dsm_link.h"

#include "common/console_log.h"
#include "platform/platform.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Only the five function pointers matter; Size is never read.
struct DsmFunctions {
    DSMENTRYPROC entry = nullptr;
    DSM_MEMALLOCATE allocate = nullptr;
    DSM_MEMFREE free = nullptr;
    DSM_MEMLOCK lock = nullptr;
    DSM_MEMUNLOCK unlock = nullptr;
};

std::mutex& linkMutex()
{
    // Created on first use, so it is ready even for calls made during static initialisation.
    static std::mutex m;
    return m;
}

DsmFunctions dsmEntryPoints;
platform::LibraryHandle dsmLibrary = nullptr;

DsmFunctions snapshot()
{
    std::lock_guard<std::mutex> lock(linkMutex());
    return dsmEntryPoints;
}

// The link's diagnostics go to standard error, always, without the "ds: " prefix.
void logDsmLine(const std::string& line)
{
    consoleLog(LogChannel::Error, LogLevel::Always, line, LogPrefix::None);
}

std::string dsmPath()
{
    std::string path = platform::dsmDirectory();
    if (path.empty() || path.back() != platform::pathSeparator())
        path += platform::pathSeparator();
    return path + platform::dsmFileName();
}

// Returns the DSM entry point, loading the DSM the first time it is needed. Called with the
// link mutex held.
DSMENTRYPROC resolveEntryLocked()
{
    if (dsmEntryPoints.entry)
        return dsmEntryPoints.entry;
    // The library is loaded but there is no entry, so each further call fails here without a new
    // load until DsmUnload runs or new entry points arrive.
    if (dsmLibrary) {
        logDsmLine("No Entry Point for DSM_Entry");
        return nullptr;
    }
    const std::string path = dsmPath();
    dsmEntryPoints = DsmFunctions();
    dsmLibrary = platform::loadLibrary(path);
    // dsmLibrary stays null, so the next DsmCall tries to load again.
    if (!dsmLibrary) {
        logDsmLine("Error - Could not load DSM: " + path);
        logDsmLine("Could not load the DSM");
        return nullptr;
    }
    // Only the entry is looked up; the memory pointers stay null and memory keeps coming from the
    // platform.
    dsmEntryPoints.entry =
        reinterpret_cast<DSMENTRYPROC>(platform::librarySymbol(dsmLibrary, "DSM_Entry"));
    if (!dsmEntryPoints.entry) {
        logDsmLine("Error - Could not find DSM_Entry function in DSM: " + path);
        logDsmLine("Could not load the DSM");
    }
    return dsmEntryPoints.entry;
}

} // namespace

TW_UINT16 DsmCall(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT,
                  TW_UINT16 MSG, TW_MEMREF data)
{
    DSMENTRYPROC entry;
    {
        std::lock_guard<std::mutex> lock(linkMutex());
        entry = resolveEntryLocked();
    }
    if (!entry)
        return TWRC_FAILURE;
    return entry(origin, destination, DG, DAT, MSG, data);
}

TW_HANDLE DsmAlloc(TW_UINT32 size)
{
    // The side is chosen anew at each call, so a handle must be locked and freed under the same
    // memory functions that allocated it.
    const DsmFunctions f = snapshot();
    return f.allocate ? f.allocate(size) : platform::globalAlloc(size);
}

void DsmFree(TW_HANDLE handle)
{
    const DsmFunctions f = snapshot();
    if (f.free)
        f.free(handle);
    else
        platform::globalFree(handle);
}

TW_MEMREF DsmLock(TW_HANDLE handle)
{
    const DsmFunctions f = snapshot();
    return f.lock ? f.lock(handle) : platform::globalLock(handle);
}

void DsmUnlock(TW_HANDLE handle)
{
    const DsmFunctions f = snapshot();
    if (f.unlock)
        f.unlock(handle);
    else
        platform::globalUnlock(handle);
}

DsmBlock::DsmBlock(TW_UINT32 size, Fill fill) : handle_(DsmAlloc(size))
{
    data_ = handle_ ? DsmLock(handle_) : nullptr;
    // A block that cannot be locked is freed at once, so a null data() also means a null handle().
    if (!data_ && handle_) {
        DsmFree(handle_);
        handle_ = nullptr;
    }
    if (data_ && fill == Zeroed)
        std::memset(data_, 0, size);
}

DsmBlock::~DsmBlock()
{
    unlock();
    if (handle_)
        DsmFree(handle_);
}

void DsmBlock::unlock()
{
    // The test makes a second unlock harmless, as when the destructor follows an explicit
    // unlock().
    if (data_)
        DsmUnlock(handle_);
    data_ = nullptr;
}

TW_HANDLE DsmBlock::release()
{
    // Unlocking needs handle_, so it comes before the handle is cleared; the cleared handle then
    // keeps the destructor from freeing the block.
    unlock();
    TW_HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
}

void DsmSetEntryPoints(const TW_ENTRYPOINT* entryPoints)
{
    std::lock_guard<std::mutex> lock(linkMutex());
    // Clearing first means a null record leaves no old pointer behind. A library loaded here stays
    // loaded.
    dsmEntryPoints = DsmFunctions();
    if (entryPoints) {
        dsmEntryPoints.entry = entryPoints->DSM_Entry;
        dsmEntryPoints.allocate = entryPoints->DSM_MemAllocate;
        dsmEntryPoints.free = entryPoints->DSM_MemFree;
        dsmEntryPoints.lock = entryPoints->DSM_MemLock;
        dsmEntryPoints.unlock = entryPoints->DSM_MemUnlock;
    }
}

bool DsmWithoutEntryPoints()
{
    std::lock_guard<std::mutex> lock(linkMutex());
    // An entry found by loading the library ourselves also fills the record, so the library handle
    // is tested as well.
    return !dsmEntryPoints.entry || dsmLibrary;
}

void DsmUnload()
{
    std::lock_guard<std::mutex> lock(linkMutex());
    // With no library of our own, entry points supplied from outside stay in place.
    if (!dsmLibrary)
        return;
    // The entry may point into the library, so it is dropped before the library goes. A DsmCall
    // under way holds its own copy and must have returned by then.
    dsmEntryPoints = DsmFunctions();
    platform::freeLibrary(dsmLibrary);
    dsmLibrary = nullptr;
}
