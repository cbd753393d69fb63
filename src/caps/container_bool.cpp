/*
 * Implements the capability container for TWTY_BOOL values. It keeps a default list and a current
 * list, each with its own index; an application's enumeration narrows the current list, and reset
 * copies the defaults back. Get messages build an enumeration or a single value from these lists,
 * while set messages move the current index or replace the current list. Values are held as 32-bit
 * integers and compared by truth.
 */
#include "caps/container_bool.h"

#include "caps/container_io.h"

#include <cstring>

namespace {
// Any nonzero value counts as true, so 1 and 5 are the same item.
auto sameTruth = [](std::int32_t a, std::int32_t b) { return (a != 0) == (b != 0); };
}

CTWAINContainerBool::CTWAINContainerBool(TW_UINT16 capabilityId, bool twain2Application,
                                         TW_INT32 supportedMessages)
    : CTWAINContainer(capabilityId, TWTY_BOOL, TWON_ENUMERATION, supportedMessages, TWON_ONEVALUE,
                      TWON_ONEVALUE),
      twain2Application_(twain2Application)
{
}

CTWAINContainerBool::~CTWAINContainerBool() = default;

// An application that is not TWAIN 2 gets a single value for MSG_GET in place of the enumeration;
// the other messages follow the base class.
TW_UINT16 CTWAINContainerBool::containerTypeFor(TW_UINT16 msg) const
{
    if (msg == MSG_GET && !twain2Application_)
        return TWON_ONEVALUE;
    return CTWAINContainer::containerTypeFor(msg);
}

bool CTWAINContainerBool::acceptsItemType(TW_UINT16 itemType) const
{
    return itemType == TWTY_BOOL;
}

bool CTWAINContainerBool::addValue(bool value, bool isDefault)
{
    appendListValue(value ? 1 : 0, isDefault, current_, default_, currentIndex_, defaultIndex_,
                    sameTruth);
    return true;
}

bool CTWAINContainerBool::currentValue(bool& out) const
{
    std::int32_t v = 0;
    if (!listValueAt(current_, currentIndex_, v))
        return false;
    out = v != 0;
    return true;
}

bool CTWAINContainerBool::defaultValue(bool& out) const
{
    std::int32_t v = 0;
    if (!listValueAt(default_, defaultIndex_, v))
        return false;
    out = v != 0;
    return true;
}

// Looks in the narrowed list, so once an application has reduced it to true alone, setting false
// fails and changes nothing.
bool CTWAINContainerBool::setCurrentValue(bool value)
{
    const TW_INT32 pos = positionIn(current_, value ? 1 : 0, sameTruth);
    if (pos < 0)
        return false;
    currentIndex_ = pos;
    return true;
}

// defaultIndex_ counts positions in default_; after narrowing, the same value may sit elsewhere in
// current_, so it has to be looked up again.
TW_INT32 CTWAINContainerBool::defaultPositionInCurrent() const
{
    return defaultPositionIn(current_, default_, defaultIndex_, sameTruth);
}

bool CTWAINContainerBool::reset()
{
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

// Returns null for a message that is not a get message, or when no value is available for the
// single-value form.
TW_HANDLE CTWAINContainerBool::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg))
        return nullptr;
    if (containerTypeFor(msg) == TWON_ENUMERATION)
        return buildEnumerationContainer(
            TWTY_BOOL, static_cast<TW_UINT32>(current_.size()), 2, 15, currentIndex_,
            defaultPositionInCurrent(), [this](TW_UINT8* destination, TW_UINT32 i) {
                writeIntegerItem(destination, TWTY_BOOL, current_[i] != 0 ? 1 : 0);
            });
    const std::int32_t* value = oneValueItem(msg, current_, currentIndex_, default_, defaultIndex_);
    if (!value)
        return nullptr;
    return buildOneValueContainer(TWTY_BOOL, sizeof(TW_ONEVALUE), offsetof(TW_ONEVALUE, Item),
                                  [value](TW_UINT8* destination) {
                                      // Fills all 32 bits of Item, so the upper half is zero and
                                      // does not carry leftover memory to the application.
                                      const TW_UINT32 bits = *value != 0 ? 1 : 0;
                                      std::memcpy(destination, &bits, sizeof bits);
                                  });
}

TW_INT16 CTWAINContainerBool::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    return applyLockedContainer(capability, TWON_ENUMERATION, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        // Reading through TW_ONEVALUE works for both container kinds, as TW_ENUMERATION also
        // begins with ItemType.
        const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
        if (conType == TWON_ONEVALUE) {
            // Some applications send booleans with another item type: accepted without a change.
            if (incomingType != TWTY_BOOL)
                return TWRC_SUCCESS;
            // A TWTY_BOOL has 16 bits, so the upper half of Item is masked off: 0x00010000 reads
            // as false.
            const bool value = (reinterpret_cast<const TW_ONEVALUE*>(data)->Item & 0xffff) != 0;
            const TW_INT32 pos = positionIn(current_, value ? 1 : 0, sameTruth);
            if (pos < 0) {
                condition = TWCC_BADVALUE;
                return TWRC_FAILURE;
            }
            currentIndex_ = pos;
            return TWRC_SUCCESS;
        }
        if (incomingType != TWTY_BOOL) {
            condition = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        // Matching against default_ rather than current_ lets a later set bring back values that
        // an earlier one removed. With both values in the defaults, items 1, 1, 0 and current
        // position 2 give the list 1, 0: the repeated 1 is dropped, the position moves to 1, false
        // becomes current, and the result is TWRC_CHECKSTATUS.
        return narrowFromEnumeration<std::int32_t>(
            data, 2,
            [](const TW_UINT8* source) { return readIntegerItem(source, TWTY_BOOL) != 0 ? 1 : 0; },
            default_, current_, currentIndex_, condition, sameTruth);
    });
}
