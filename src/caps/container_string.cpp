#include "caps/container_string.h"

#include "core/dsm_link.h"

#include <algorithm>
#include <cstring>

namespace {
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
    std::memcpy(destination, text.data(), std::min<std::size_t>(text.size(), elementSize_));
}

std::string CTWAINContainerString::readText(const TW_UINT8* source) const
{
    const char* text = reinterpret_cast<const char*>(source);
    std::size_t length = 0;
    while (length < elementSize_ && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

bool CTWAINContainerString::addValue(const std::string& value, bool isDefault)
{
    current_.push_back(value);
    default_.push_back(value);
    if (defaultIndex_ == -1 || isDefault)
        currentIndex_ = defaultIndex_ = positionIn(current_, value, sameText);
    return true;
}

bool CTWAINContainerString::currentValue(std::string& out) const
{
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<TW_INT32>(current_.size()))
        return false;
    out = current_[currentIndex_];
    return true;
}

bool CTWAINContainerString::defaultValue(std::string& out) const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return false;
    out = default_[defaultIndex_];
    return true;
}

bool CTWAINContainerString::setCurrentValue(const std::string& value)
{
    if (getType_ == TWON_ONEVALUE) {
        current_.assign(1, value);
        currentIndex_ = 0;
        return true;
    }
    const TW_INT32 pos = positionIn(current_, value, sameText);
    if (pos < 0)
        return false;
    currentIndex_ = pos;
    return true;
}

TW_INT32 CTWAINContainerString::defaultPositionInCurrent() const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return -1;
    return positionIn(current_, default_[defaultIndex_], sameText);
}

bool CTWAINContainerString::reset()
{
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

TW_HANDLE CTWAINContainerString::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg) || elementSize_ == 0)
        return nullptr;
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    TW_UINT8* data = nullptr;
    TW_HANDLE handle = nullptr;
    switch (containerTypeFor(msg)) {
    case TWON_ENUMERATION: {
        handle = allocateLocked(elementSize_ * count + 15, data);
        if (!handle)
            return nullptr;
        auto* e = reinterpret_cast<pTW_ENUMERATION>(data);
        e->ItemType = itemType_;
        e->NumItems = count;
        e->CurrentIndex = static_cast<TW_UINT32>(currentIndex_);
        const TW_INT32 def = defaultPositionInCurrent();
        e->DefaultIndex = def < 0 ? 0 : static_cast<TW_UINT32>(def);
        for (TW_UINT32 i = 0; i < count; ++i)
            writeText(data + offsetof(TW_ENUMERATION, ItemList) + i * elementSize_, current_[i]);
        break;
    }
    case TWON_ARRAY: {
        handle = allocateLocked(elementSize_ * count + 7, data);
        if (!handle)
            return nullptr;
        auto* a = reinterpret_cast<pTW_ARRAY>(data);
        a->ItemType = itemType_;
        a->NumItems = count;
        for (TW_UINT32 i = 0; i < count; ++i)
            writeText(data + offsetof(TW_ARRAY, ItemList) + i * elementSize_, current_[i]);
        break;
    }
    default: {
        const bool wantDefault = msg == MSG_GETDEFAULT;
        const auto& list = wantDefault ? default_ : current_;
        const TW_INT32 index = wantDefault ? defaultIndex_ : currentIndex_;
        if (index < 0 || index >= static_cast<TW_INT32>(list.size()))
            return nullptr;
        handle = allocateLocked(elementSize_ + 2, data);
        if (!handle)
            return nullptr;
        reinterpret_cast<pTW_ONEVALUE>(data)->ItemType = itemType_;
        writeText(data + 2, list[index]);
        break;
    }
    }
    unlockHandle(handle);
    return handle;
}

TW_INT16 CTWAINContainerString::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    condition = TWCC_SUCCESS;
    if (!capability || (capability->ConType != TWON_ONEVALUE && capability->ConType != TWON_ENUMERATION)) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    auto* data = static_cast<TW_UINT8*>(DsmLock(capability->hContainer));
    if (!data) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    TW_INT16 result = TWRC_SUCCESS;
    const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
    if (!acceptsItemType(incomingType)) {
        condition = TWCC_CAPBADOPERATION;
        result = TWRC_FAILURE;
    } else if (capability->ConType == TWON_ONEVALUE) {
        const std::string value = readText(data + 2);
        if (getType_ == TWON_ENUMERATION) {
            const TW_INT32 pos = positionIn(current_, value, sameText);
            if (pos < 0) {
                condition = TWCC_BADVALUE;
                result = TWRC_FAILURE;
            } else {
                currentIndex_ = pos;
            }
        } else if (getType_ == TWON_ONEVALUE) {
            current_.assign(1, value);
            currentIndex_ = 0;
        } else {
            condition = TWCC_CAPBADOPERATION;
            result = TWRC_FAILURE;
        }
    } else {
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        std::vector<std::string> items;
        for (TW_UINT32 i = 0; i < e->NumItems; ++i)
            items.push_back(readText(data + offsetof(TW_ENUMERATION, ItemList) + i * elementSize_));
        result = narrowToEnumeration(items, e->CurrentIndex, default_, current_, currentIndex_,
                                     condition, sameText);
    }
    DsmUnlock(capability->hContainer);
    return result;
}
