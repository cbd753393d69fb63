#include "platform/platform.h"

#include <cstdlib>

namespace platform {

void* globalAlloc(std::size_t size)
{
    // GlobalAlloc(GPTR, 0) still returns a valid block; keep that.
    return std::calloc(size ? size : 1, 1);
}

void* globalLock(void* handle)
{
    return handle;
}

void globalUnlock(void*)
{
}

void globalFree(void* handle)
{
    std::free(handle);
}

} // namespace platform
