#pragma once

// A capability of texts of one TWTY_STR* type. Texts are sent zero-filled to the type's size;
// a text of exactly that size has no terminator in the container.

#include "caps/container_list.h"

using CTWAINContainerString = CTWAINContainerList<TextItems>;
