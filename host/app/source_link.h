#pragma once

// What the capability and transfer steps of an application need of its way to an opened
// source: sending it a triplet, and the memory functions of the handles they exchange. The
// connection through a DSM is one (connection.h); the tests' application that loads the source
// without a DSM is another.

#include "twain/twain.h"

namespace twainapp {

class SourceLink {
public:
    virtual ~SourceLink() = default;
    virtual TW_UINT16 ds(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) = 0;
    // Null results when memory is short; null handles are ignored.
    virtual TW_HANDLE allocate(TW_UINT32 size) = 0;
    virtual void release(TW_HANDLE handle) = 0;
    virtual void* lock(TW_HANDLE handle) = 0;
    virtual void unlock(TW_HANDLE handle) = 0;
};

} // namespace twainapp
