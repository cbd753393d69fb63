/*
 * Keeps a capability's texts as a default list and a current list, each with its own index, and
 * moves them in and out of TWAIN containers. buildContainer chooses the container form by message
 * and fills the items through writeText. applySet goes the other way, takes the items out with
 * readText and applies them to the current list, which reset restores from the default one. The
 * list handling itself is left to shared helpers, which receive sameText where they compare items.
 */
#include "caps/container_string.h"

#include "caps/container_io.h"

#include <algorithm>
#include <cstring>

namespace {
// Compares byte for byte, so texts that differ only in case or in trailing spaces are different
// items.
auto sameText = [](const std::string& a, const std::string& b) { return a == b; };
}

CTWAINContainerString::CTWAINContainerString(TW_UINT16 capabilityId, TW_UINT16 itemType,
                                             TW_UINT16 getType, TW_INT32 supportedMessages,
                                             TW_UINT16 getCurrentType, TW_UINT16 getDefaultType)
    : CTWAINContainer(capabilityId, itemType, getType, supportedMessages, getCurrentType,
                      getDefaultType),
      elementSize_(itemSizeOf(itemType))
{
}

CTWAINContainerString::~CTWAINContainerString() = default;

bool CTWAINContainerString::acceptsItemType(TW_UINT16 itemType) const
{
    return itemType == itemType_;
}

void CTWAINContainerString::writeText(TW_UINT8* destination, const std::string& text) const
{
    // A text longer than the item is cut: with an elementSize_ of 34, a 40-byte text loses its
    // last 6 bytes. The bytes after a shorter text are not touched, so they must already be zero.
    std::memcpy(destination, text.data(), std::min<std::size_t>(text.size(), elementSize_));
}

std::string CTWAINContainerString::readText(const TW_UINT8* source) const
{
    const char* text = reinterpret_cast<const char*>(source);
    std::size_t length = 0;
    // The size is tested first: a text that fills the item has no terminator, and looking at
    // text[length] first would read past the item.
    while (length < elementSize_ && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

bool CTWAINContainerString::addValue(const std::string& value, bool isDefault)
{
    appendListValue(value, isDefault, current_, default_, currentIndex_, defaultIndex_, sameText);
    return true;
}

bool CTWAINContainerString::currentValue(std::string& out) const
{
    return listValueAt(current_, currentIndex_, out);
}

bool CTWAINContainerString::defaultValue(std::string& out) const
{
    return listValueAt(default_, defaultIndex_, out);
}

bool CTWAINContainerString::setCurrentValue(const std::string& value)
{
    return chooseCurrentValue(getType_, value, current_, currentIndex_, sameText);
}

TW_INT32 CTWAINContainerString::defaultPositionInCurrent() const
{
    // defaultIndex_ counts in default_, but an enumeration lists current_, so the position has to
    // be found by comparing texts.
    return defaultPositionIn(current_, default_, defaultIndex_, sameText);
}

bool CTWAINContainerString::reset()
{
    current_ = default_;
    // An index has meaning only for its own list, so list and index are copied together.
    currentIndex_ = defaultIndex_;
    return true;
}

TW_HANDLE CTWAINContainerString::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg) || elementSize_ == 0)
        return nullptr;
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    auto writeItem = [this](TW_UINT8* destination, TW_UINT32 i) { writeText(destination, current_[i]); };
    switch (containerTypeFor(msg)) {
    case TWON_ENUMERATION:
        return buildEnumerationContainer(itemType_, count, elementSize_, 15, currentIndex_,
                                         defaultPositionInCurrent(), writeItem);
    case TWON_ARRAY: return buildArrayContainer(itemType_, count, elementSize_, 7, writeItem);
    default: {
        const std::string* value = oneValueItem(msg, current_, currentIndex_, default_, defaultIndex_);
        if (!value)
            return nullptr;
        // The text starts at byte 2, after the item type, which is where applySet reads it from.
        return buildOneValueContainer(itemType_, elementSize_ + 2, 2,
                                      [this, value](TW_UINT8* destination) { writeText(destination, *value); });
    }
    }
}

TW_INT16 CTWAINContainerString::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    return applyLockedContainer(capability, TWON_ENUMERATION, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        // ItemType is the first field of both container forms, so the TW_ONEVALUE view also serves
        // an enumeration. The test comes before any text is read because elementSize_ fits
        // itemType_ only.
        if (!acceptsItemType(reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType)) {
            condition = TWCC_CAPBADOPERATION;
            return TWRC_FAILURE;
        }
        if (conType == TWON_ONEVALUE)
            return setFromOneValue(getType_, readText(data + 2), current_, currentIndex_, condition,
                                   sameText);
        return narrowFromEnumeration<std::string>(
            data, elementSize_, [this](const TW_UINT8* source) { return readText(source); }, default_,
            current_, currentIndex_, condition, sameText);
    });
}
