#pragma once

// A capability of fixed-point values, kept as floats. Values match within 1/65536, the
// resolution of TW_FIX32, except in an application's enumeration, which must repeat our values
// exactly.

#include "caps/container_list.h"

using CTWAINContainerFix32 = CTWAINContainerList<Fix32Items>;
