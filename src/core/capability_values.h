#pragma once

// Reading the current value of a capability for the source's own purposes (enable, transfers,
// the hand-over to the scanner): the look-up never changes the application's condition code,
// and a missing capability or a container of another kind reads as "cannot be read".

#include "caps/container_bool.h"
#include "caps/container_fix32.h"
#include "caps/container_fix32_range.h"
#include "caps/container_frame.h"
#include "caps/container_int.h"
#include "core/twainds_base.h"

#include <cstdint>

inline bool currentIntValue(CTWAINDS_Base& source, TW_UINT16 capability, std::int32_t& out)
{
    auto* container = dynamic_cast<CTWAINContainerInt*>(source.lookupContainerQuietly(capability));
    return container && container->currentValue(out);
}

inline bool currentBoolValue(CTWAINDS_Base& source, TW_UINT16 capability, bool& out)
{
    auto* container = dynamic_cast<CTWAINContainerBool*>(source.lookupContainerQuietly(capability));
    return container && container->currentValue(out);
}

// A fixed-point capability held as a list or as a range.
inline bool currentFloatValue(CTWAINDS_Base& source, TW_UINT16 capability, float& out)
{
    CTWAINContainer* container = source.lookupContainerQuietly(capability);
    if (auto* list = dynamic_cast<CTWAINContainerFix32*>(container))
        return list->currentValue(out);
    if (auto* range = dynamic_cast<CTWAINContainerFix32Range*>(container))
        return range->currentValue(out);
    return false;
}

inline bool currentFrameValue(CTWAINDS_Base& source, InternalFrame& out)
{
    auto* container = dynamic_cast<CTWAINContainerFrame*>(source.lookupContainerQuietly(ICAP_FRAMES));
    return container && container->currentFrame(out);
}
