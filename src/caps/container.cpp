/*
 * Answers which container type and which messages a capability supports, and moves integers
 * between 32-bit values and the bytes of a TWAIN container. Derived containers use the type lookup
 * and the get-message test while building an answer, and reach application data through the lock
 * functions, which must be paired.
 */
#include "caps/container.h"

#include "caps/container_io.h"

#include "common/dsm_link.h"

#include <cstring>

CTWAINContainer::CTWAINContainer(TW_UINT16 capabilityId, TW_UINT16 itemType, TW_UINT16 getType,
                                 TW_INT32 supportedMessages, TW_UINT16 getCurrentType,
                                 TW_UINT16 getDefaultType)
    : capabilityId_(capabilityId), itemType_(itemType), getType_(getType),
      getCurrentType_(getCurrentType), getDefaultType_(getDefaultType),
      supportedMessages_(supportedMessages)
{
}

CTWAINContainer::~CTWAINContainer() = default;

// Other messages also yield TWON_ONEVALUE, so a builder has to test isGetMessage first rather than
// rely on this result.
TW_UINT16 CTWAINContainer::containerTypeFor(TW_UINT16 msg) const
{
    switch (msg) {
    case MSG_GET: return getType_;
    case MSG_GETCURRENT: return getCurrentType_;
    case MSG_GETDEFAULT: return getDefaultType_;
    default: return TWON_ONEVALUE;
    }
}

bool CTWAINContainer::supportsMessage(TW_UINT16 msg) const
{
    switch (msg) {
    case MSG_GET: return (supportedMessages_ & TWQC_GET) != 0;
    case MSG_GETCURRENT: return (supportedMessages_ & TWQC_GETCURRENT) != 0;
    case MSG_GETDEFAULT: return (supportedMessages_ & TWQC_GETDEFAULT) != 0;
    case MSG_SET: return (supportedMessages_ & TWQC_SET) != 0;
    case MSG_RESET: return (supportedMessages_ & TWQC_RESET) != 0;
    default: return false;
    }
}

bool CTWAINContainer::isGetMessage(TW_UINT16 msg)
{
    return msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT;
}

TW_UINT8* lockContainer(TW_HANDLE handle)
{
    return static_cast<TW_UINT8*>(DsmLock(handle));
}

void unlockContainer(TW_HANDLE handle)
{
    DsmUnlock(handle);
}

// Only the item's size matters here, since the low bits are kept: -1 as a 16-bit item becomes FF
// FF, and 65537 becomes 1. memcpy is used because items in a packed container may be unaligned.
void writeIntegerItem(TW_UINT8* destination, TW_UINT16 itemType, std::int32_t value)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    switch (itemSizeOf(itemType)) {
    case 1: {
        const std::uint8_t v = static_cast<std::uint8_t>(bits);
        std::memcpy(destination, &v, 1);
        break;
    }
    case 2: {
        const std::uint16_t v = static_cast<std::uint16_t>(bits);
        std::memcpy(destination, &v, 2);
        break;
    }
    default: std::memcpy(destination, &bits, 4); break;
    }
}

// Reading goes by type, not size, because the sign matters: FF FF gives -1 for TWTY_INT16 but
// 65535 for TWTY_UINT16.
std::int32_t readIntegerItem(const TW_UINT8* source, TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT8: {
        std::int8_t v;
        std::memcpy(&v, source, 1);
        return v;
    }
    case TWTY_UINT8: return source[0];
    case TWTY_INT16: {
        std::int16_t v;
        std::memcpy(&v, source, 2);
        return v;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
        std::uint16_t v;
        std::memcpy(&v, source, 2);
        return v;
    }
    // A TWTY_UINT32 above 2147483647 comes back negative with the same bits.
    default: {
        std::int32_t v;
        std::memcpy(&v, source, 4);
        return v;
    }
    }
}
