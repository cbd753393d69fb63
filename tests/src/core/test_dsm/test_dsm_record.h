#pragma once

// What the tests' DSM records of the calls it gets; the test reads it through the DSM's exported
// record, so both sides are built from this one layout.

#include "twain/twain.h"

struct TestDsmRecord {
    int entryCalls;
    TW_UINT32 originId;
    TW_UINT32 destinationId;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    int allocations;
    int frees;
    int locks;
    int unlocks;
};
