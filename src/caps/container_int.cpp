/*
 * Keeps integers of all the small TWAIN item types as signed 32-bit values, in a current and a
 * default list with an index each. The capability's own item type decides how values are written,
 * while the type named in an incoming container decides how they are read, so an application may
 * use another integer width. The application narrows or selects in the current list, and a reset
 * restores it from the default one.
 */
#include "caps/container_int.h"

#include "caps/container_io.h"

#include <cstring>

namespace {
auto sameInt = [](std::int32_t a, std::int32_t b) { return a == b; };
}

CTWAINContainerInt::CTWAINContainerInt(TW_UINT16 capabilityId, TW_UINT16 itemType,
                                       TW_UINT16 getType, TW_INT32 supportedMessages,
                                       TW_UINT16 getCurrentType, TW_UINT16 getDefaultType)
    : CTWAINContainer(capabilityId, itemType, getType, supportedMessages, getCurrentType,
                      getDefaultType)
{
}

CTWAINContainerInt::~CTWAINContainerInt() = default;

bool CTWAINContainerInt::acceptsItemType(TW_UINT16 itemType) const
{
    // The integer types and TWTY_BOOL are numbered 0 to 6; TWTY_FIX32 is 7 and the first one
    // refused.
    return itemType < 7;
}

// Adding 1, then 2 marked default, then 3 leaves the index at 0, 1 and 1: an unmarked value takes
// the role only while there is no default.
bool CTWAINContainerInt::addValue(std::int32_t value, bool isDefault)
{
    appendListValue(value, isDefault, current_, default_, currentIndex_, defaultIndex_, sameInt);
    return true;
}

bool CTWAINContainerInt::currentValue(std::int32_t& out) const
{
    if (!(supportedMessages_ & TWQC_GETCURRENT))
        return false;
    return listValueAt(current_, currentIndex_, out);
}

// A caller should give out a value beforehand, since a true answer does not prove it was written.
bool CTWAINContainerInt::defaultValue(std::int32_t& out) const
{
    if (!(supportedMessages_ & TWQC_GETDEFAULT))
        return true;
    return listValueAt(default_, defaultIndex_, out);
}

bool CTWAINContainerInt::setCurrentValue(std::int32_t value)
{
    return chooseCurrentValue(getType_, value, current_, currentIndex_, sameInt);
}

// The default may have been narrowed away, which gives -1 here and index 0 in the enumeration.
TW_INT32 CTWAINContainerInt::defaultPositionInCurrent() const
{
    return defaultPositionIn(current_, default_, defaultIndex_, sameInt);
}

bool CTWAINContainerInt::reset()
{
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

TW_HANDLE CTWAINContainerInt::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg))
        return nullptr;
    // Taken from the capability's own type, which writeIntegerItem uses too, so item width and
    // spacing agree.
    const TW_UINT32 size = itemSizeOf(itemType_);
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    auto writeItem = [this](TW_UINT8* destination, TW_UINT32 i) {
        writeIntegerItem(destination, itemType_, current_[i]);
    };
    switch (containerTypeFor(msg)) {
    case TWON_ENUMERATION:
        // Three TWTY_UINT16 values take 2 * 3 + 15 = 21 bytes. Items are placed by the offset of
        // ItemList, not by this header size.
        return buildEnumerationContainer(itemType_, count, size, 15, currentIndex_,
                                         defaultPositionInCurrent(), writeItem);
    case TWON_ARRAY: return buildArrayContainer(itemType_, count, size, 7, writeItem);
    default: {
        const std::int32_t* value = oneValueItem(msg, current_, currentIndex_, default_, defaultIndex_);
        if (!value)
            return nullptr;
        // The whole 32-bit field carries the value, whatever the item size.
        return buildOneValueContainer(itemType_, sizeof(TW_ONEVALUE), offsetof(TW_ONEVALUE, Item),
                                      [value](TW_UINT8* destination) {
                                          // Keeps the bit pattern, so -1 goes out as 0xFFFFFFFF.
                                          const auto bits = static_cast<TW_UINT32>(*value);
                                          std::memcpy(destination, &bits, sizeof bits);
                                      });
    }
    }
}

TW_INT16 CTWAINContainerInt::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    return applyLockedContainer(capability, TWON_ENUMERATION, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
        // Must come first: the type is used below to choose the item size and the conversion,
        // which are meant for integers.
        if (!acceptsItemType(incomingType)) {
            condition = TWCC_CAPBADOPERATION;
            return TWRC_FAILURE;
        }
        auto readItem = [incomingType](const TW_UINT8* source) {
            return readIntegerItem(source, incomingType);
        };
        if (conType == TWON_ONEVALUE)
            return setFromOneValue(getType_, readItem(data + offsetof(TW_ONEVALUE, Item)), current_,
                                   currentIndex_, condition, sameInt);
        // Steps by the size of the incoming type, not of itemType_: TWTY_UINT32 items sent to a
        // TWTY_UINT16 capability are read 4 bytes apart.
        return narrowFromEnumeration<std::int32_t>(data, itemSizeOf(incomingType), readItem,
                                                   default_, current_, currentIndex_, condition,
                                                   sameInt);
    });
}
