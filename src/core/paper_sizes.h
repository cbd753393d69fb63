#pragma once

// Standard paper sizes of ICAP_SUPPORTEDSIZES as frames at the origin.

#include "caps/internal_frame.h"
#include "twain/twain.h"

// The frame {0, 0, width, height} of a TWSS_* size in thousandths of an inch; TWSS_NONE and
// unknown codes give an all-zero frame.
InternalFrame frameForPaperSize(TW_UINT16 size);
