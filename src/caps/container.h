#pragma once

// The capability containers: one object per capability the data source supports. A container
// knows the item type, the values the source allows (the current list, narrowed by the
// application) and the full list as created (the default list), which value is current and
// which default, and the messages the capability accepts. It answers the get messages with a
// new TWAIN container in DSM memory (the caller hands it to the application, which frees it)
// and applies MSG_SET from an application's container.
//
// Containers read from the application are outside input: a null handle, a wrong container or
// item type is refused with the codes below and changes nothing. The TWAIN handle carries no
// size, so the items an application's list claims are bounded by what the capability can hold
// (itemCapacity): a list claiming more is refused before any item is read.

#include "twain/layout.h"
#include "twain/twain.h"

#include <cstdint>
#include <vector>

// Bytes of one item of `itemType` in arrays, enumerations and strings; 0 for unknown types.
inline TW_UINT32 itemSizeOf(TW_UINT16 itemType)
{
    return static_cast<TW_UINT32>(twain::itemSize(itemType));
}

class CTWAINContainer {
public:
    CTWAINContainer(TW_UINT16 capabilityId, TW_UINT16 itemType, TW_UINT16 getType,
                    TW_INT32 supportedMessages, TW_UINT16 getCurrentType, TW_UINT16 getDefaultType);
    virtual ~CTWAINContainer();
    CTWAINContainer(const CTWAINContainer&) = delete;
    CTWAINContainer& operator=(const CTWAINContainer&) = delete;

    // TWON_* type answered to MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT; TWON_ONEVALUE otherwise.
    virtual TW_UINT16 containerTypeFor(TW_UINT16 msg) const;
    // A new container for a get message, or null (allocation failed, not a get message).
    virtual TW_HANDLE buildContainer(TW_UINT16 msg) = 0;
    // Applies MSG_SET from the application's container; `condition` gets the condition code
    // (0 when none) and the result is the TWAIN return code.
    virtual TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) = 0;
    // Current list and index back to the defaults; always true.
    virtual bool reset() = 0;
    virtual bool acceptsItemType(TW_UINT16 itemType) const = 0;
    // The most items an application's enumeration or array may hold for this capability: its
    // full list of allowed values (a list of more can only repeat them or hold others).
    virtual std::size_t itemCapacity() const { return 1; }

    TW_UINT16 capabilityId() const { return capabilityId_; }
    TW_UINT16 itemType() const { return itemType_; }
    TW_UINT16 getType() const { return getType_; }
    TW_UINT16 getCurrentType() const { return getCurrentType_; }
    TW_UINT16 getDefaultType() const { return getDefaultType_; }
    TW_INT32 supportedMessages() const { return supportedMessages_; }
    TW_INT32 currentIndex() const { return currentIndex_; }
    TW_INT32 defaultIndex() const { return defaultIndex_; }
    // Whether the capability accepts MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET or
    // MSG_RESET (by its TWQC_* mask); every other message is unsupported.
    bool supportsMessage(TW_UINT16 msg) const;

protected:
    static bool isGetMessage(TW_UINT16 msg);

    TW_UINT16 capabilityId_;
    TW_UINT16 itemType_;
    TW_UINT16 getType_;
    TW_UINT16 getCurrentType_;
    TW_UINT16 getDefaultType_;
    TW_INT32 currentIndex_ = -1;
    TW_INT32 defaultIndex_ = -1;
    TW_INT32 supportedMessages_;
};

// Integers of the 8-, 16- and 32-bit item types (and TWTY_BOOL), as they sit in a container.
void writeIntegerItem(TW_UINT8* destination, TW_UINT16 itemType, std::int32_t value);
std::int32_t readIntegerItem(const TW_UINT8* source, TW_UINT16 itemType);

// Narrows `current` to the items of an application's enumeration: items not in `defaults` and
// repeated items are skipped (TWRC_CHECKSTATUS, TWCC_BADVALUE); the item at the enumeration's
// current position, counted among the accepted ones, becomes current (position 0 with
// TWRC_CHECKSTATUS when it lies outside). No accepted item: TWCC_BADVALUE, TWRC_FAILURE and
// nothing changes.
template <class T, class Equal>
TW_INT16 narrowToEnumeration(const std::vector<T>& items, TW_UINT32 enumerationCurrent,
                             const std::vector<T>& defaults, std::vector<T>& current,
                             TW_INT32& currentIndex, TW_INT16& condition, Equal equal)
{
    if (items.empty()) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    TW_INT16 result = TWRC_SUCCESS;
    long long wanted = enumerationCurrent;
    std::vector<T> taken;
    for (std::size_t i = 0; i < items.size(); ++i) {
        bool supported = false;
        for (const T& d : defaults)
            if (equal(d, items[i])) { supported = true; break; }
        bool repeated = false;
        for (const T& t : taken)
            if (equal(t, items[i])) { repeated = true; break; }
        if (!supported || repeated) {
            result = TWRC_CHECKSTATUS;
            condition = TWCC_BADVALUE;
            if (i < enumerationCurrent)
                --wanted;
            continue;
        }
        taken.push_back(items[i]);
    }
    if (taken.empty()) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    current = std::move(taken);
    if (wanted < 0 || wanted >= static_cast<long long>(current.size())) {
        currentIndex = 0;
        condition = TWCC_BADVALUE;
        return TWRC_CHECKSTATUS;
    }
    currentIndex = static_cast<TW_INT32>(wanted);
    return result;
}

// Position of the first element of `list` equal to `value`, or -1.
template <class T, class Equal>
TW_INT32 positionIn(const std::vector<T>& list, const T& value, Equal equal)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (equal(list[i], value))
            return static_cast<TW_INT32>(i);
    return -1;
}
