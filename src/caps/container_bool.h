#pragma once

// A boolean capability. MSG_GET answers the enumeration of the allowed values to a TWAIN 2
// application (DF_APP2 in its identity) and the one-value of the current value to any other,
// since older applications do not expect an enumeration there.

#include "caps/container_list.h"

using CTWAINContainerBool = CTWAINContainerList<BooleanItems>;
