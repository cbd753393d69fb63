// A minimal DSM for the tests: records every call of DSM_Entry and counts the calls of its
// memory functions, so a test can see which path the data source took.

#include "tests/src/core/test_dsm/test_dsm_record.h"
#include "twain/twain.h"

#include <cstdlib>

extern "C" {

TW_EXPORT TestDsmRecord testDsmRecord = {};

#ifndef TEST_DSM_WITHOUT_ENTRY
TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY destination,
                                               TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    // Atomic: the tests call in from several threads at once.
    __atomic_fetch_add(&testDsmRecord.entryCalls, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&testDsmRecord.originId, origin ? origin->Id : 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&testDsmRecord.destinationId, destination ? destination->Id : 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&testDsmRecord.dg, dg, __ATOMIC_SEQ_CST);
    __atomic_store_n(&testDsmRecord.dat, dat, __ATOMIC_SEQ_CST);
    __atomic_store_n(&testDsmRecord.msg, msg, __ATOMIC_SEQ_CST);
    return TWRC_SUCCESS;
}
#endif

TW_EXPORT TW_HANDLE TW_CALLINGSTYLE testDsmAllocate(TW_UINT32 size)
{
    __atomic_fetch_add(&testDsmRecord.allocations, 1, __ATOMIC_SEQ_CST);
    return size ? std::calloc(size, 1) : nullptr;
}

TW_EXPORT void TW_CALLINGSTYLE testDsmFree(TW_HANDLE handle)
{
    __atomic_fetch_add(&testDsmRecord.frees, 1, __ATOMIC_SEQ_CST);
    std::free(handle);
}

TW_EXPORT TW_MEMREF TW_CALLINGSTYLE testDsmLock(TW_HANDLE handle)
{
    __atomic_fetch_add(&testDsmRecord.locks, 1, __ATOMIC_SEQ_CST);
    return handle;
}

TW_EXPORT void TW_CALLINGSTYLE testDsmUnlock(TW_HANDLE)
{
    __atomic_fetch_add(&testDsmRecord.unlocks, 1, __ATOMIC_SEQ_CST);
}
}
