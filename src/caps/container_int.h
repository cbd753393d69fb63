#pragma once

// A capability of integer values (item types TWTY_INT8 to TWTY_BOOL), kept as signed 32-bit.

#include "caps/container_list.h"

using CTWAINContainerInt = CTWAINContainerList<IntegerItems>;
