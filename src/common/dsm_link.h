#pragma once

// The process-wide link to the Data Source Manager: its entry point for notifications and its
// memory functions for every handle we give to the application. All connections share it; the
// last DAT_ENTRYPOINT received wins.
//
// Thread safety: the record and the library handle are guarded by one mutex, so the first
// DsmCall may come from the acquisition thread while the application's thread delivers
// DAT_ENTRYPOINT. The mutex is never held while the DSM (or, through it, the application's
// callback) runs: each call takes a copy of the function pointer and calls it unlocked, so the
// application may call straight back into the source from its callback.

#include "twain/twain.h"

TW_UINT16 DsmCall(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT,
                  TW_UINT16 MSG, TW_MEMREF data);

// Memory services: the DSM's functions when it supplied them, else zero-filled fixed global
// memory (locking such a handle returns the same address). They never fail on their own: a
// null handle goes back to the caller, which reports TWCC_LOWMEMORY.
TW_HANDLE DsmAlloc(TW_UINT32 size);
void DsmFree(TW_HANDLE handle);
TW_MEMREF DsmLock(TW_HANDLE handle);
void DsmUnlock(TW_HANDLE handle);

// A block of DSM memory while it is filled: allocated and locked on construction, unlocked by
// unlock() or release() or at destruction, and freed at destruction unless release() handed
// it to its new owner (the application, or a record of ours). When the allocation or the lock
// fails, nothing stays allocated and data() is null.
class DsmBlock {
public:
    enum Fill { Uninitialised, Zeroed };
    explicit DsmBlock(TW_UINT32 size, Fill fill = Uninitialised);
    ~DsmBlock();
    DsmBlock(const DsmBlock&) = delete;
    DsmBlock& operator=(const DsmBlock&) = delete;

    // The locked memory; null after unlock() and release(), or when the block could not be had.
    template <class T = void>
    T* data() const { return static_cast<T*>(data_); }
    TW_HANDLE handle() const { return handle_; }
    // The block stays ours, and is freed at destruction.
    void unlock();
    // Unlocked and no longer ours: the caller frees it. Null when the block could not be had.
    TW_HANDLE release();

private:
    TW_HANDLE handle_ = nullptr;
    TW_MEMREF data_ = nullptr;
};

// True when no DSM gave us its entry points (a TWAIN 1 DSM: the source loads the DSM itself).
// Such a DSM hands notifications to the application only from the application's own event
// loop, so they must reach it on the application's thread.
bool DsmWithoutEntryPoints();

// Takes over all entry points of the record (its Size is ignored); null clears them.
void DsmSetEntryPoints(const TW_ENTRYPOINT* entryPoints);
// Forgets the entry points and unloads the DSM if this library loaded it itself.
void DsmUnload();
