#include "dsm/dsm.h"

#include <cstdlib>

namespace dsm {
namespace {

// Handles are plain heap blocks: locking gives the block itself, so a source may hand out
// either and an application may use either.
TW_HANDLE TW_CALLINGSTYLE memAllocate(TW_UINT32 size)
{
    return size ? std::calloc(size, 1) : nullptr;
}

void TW_CALLINGSTYLE memFree(TW_HANDLE handle)
{
    std::free(handle);
}

TW_MEMREF TW_CALLINGSTYLE memLock(TW_HANDLE handle)
{
    return handle;
}

void TW_CALLINGSTYLE memUnlock(TW_HANDLE)
{
}

} // namespace

void fillEntryPoint(TW_ENTRYPOINT& entryPoint)
{
    entryPoint.Size = sizeof(TW_ENTRYPOINT);
    entryPoint.DSM_Entry = DSM_Entry;
    entryPoint.DSM_MemAllocate = memAllocate;
    entryPoint.DSM_MemFree = memFree;
    entryPoint.DSM_MemLock = memLock;
    entryPoint.DSM_MemUnlock = memUnlock;
}

} // namespace dsm
