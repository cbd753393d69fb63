#include "caps/container_int.h"

#include "core/dsm_link.h"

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
    return itemType < 7;
}

bool CTWAINContainerInt::addValue(std::int32_t value, bool isDefault)
{
    current_.push_back(value);
    default_.push_back(value);
    if (defaultIndex_ == -1 || isDefault) {
        currentIndex_ = defaultIndex_ = positionIn(current_, value, sameInt);
    }
    return true;
}

bool CTWAINContainerInt::currentValue(std::int32_t& out) const
{
    if (!(supportedMessages_ & TWQC_GETCURRENT))
        return false;
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<TW_INT32>(current_.size()))
        return false;
    out = current_[currentIndex_];
    return true;
}

bool CTWAINContainerInt::defaultValue(std::int32_t& out) const
{
    if (!(supportedMessages_ & TWQC_GETDEFAULT))
        return true;
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return false;
    out = default_[defaultIndex_];
    return true;
}

bool CTWAINContainerInt::setCurrentValue(std::int32_t value)
{
    if (getType_ == TWON_ONEVALUE) {
        current_.assign(1, value);
        currentIndex_ = 0;
        return true;
    }
    const TW_INT32 pos = positionIn(current_, value, sameInt);
    if (pos < 0)
        return false;
    currentIndex_ = pos;
    return true;
}

TW_INT32 CTWAINContainerInt::defaultPositionInCurrent() const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return -1;
    return positionIn(current_, default_[defaultIndex_], sameInt);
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
    const TW_UINT32 size = itemSizeOf(itemType_);
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    TW_UINT8* data = nullptr;
    TW_HANDLE handle = nullptr;
    switch (containerTypeFor(msg)) {
    case TWON_ENUMERATION: {
        handle = allocateLocked(size * count + 15, data);
        if (!handle)
            return nullptr;
        auto* e = reinterpret_cast<pTW_ENUMERATION>(data);
        e->ItemType = itemType_;
        e->NumItems = count;
        e->CurrentIndex = static_cast<TW_UINT32>(currentIndex_);
        const TW_INT32 def = defaultPositionInCurrent();
        e->DefaultIndex = def < 0 ? 0 : static_cast<TW_UINT32>(def);
        for (TW_UINT32 i = 0; i < count; ++i)
            writeIntegerItem(data + offsetof(TW_ENUMERATION, ItemList) + i * size, itemType_, current_[i]);
        break;
    }
    case TWON_ARRAY: {
        handle = allocateLocked(size * count + 7, data);
        if (!handle)
            return nullptr;
        auto* a = reinterpret_cast<pTW_ARRAY>(data);
        a->ItemType = itemType_;
        a->NumItems = count;
        for (TW_UINT32 i = 0; i < count; ++i)
            writeIntegerItem(data + offsetof(TW_ARRAY, ItemList) + i * size, itemType_, current_[i]);
        break;
    }
    default: {
        const bool wantDefault = msg == MSG_GETDEFAULT;
        const auto& list = wantDefault ? default_ : current_;
        const TW_INT32 index = wantDefault ? defaultIndex_ : currentIndex_;
        if (index < 0 || index >= static_cast<TW_INT32>(list.size()))
            return nullptr;
        handle = allocateLocked(sizeof(TW_ONEVALUE), data);
        if (!handle)
            return nullptr;
        auto* one = reinterpret_cast<pTW_ONEVALUE>(data);
        one->ItemType = itemType_;
        one->Item = static_cast<TW_UINT32>(list[index]);
        break;
    }
    }
    unlockHandle(handle);
    return handle;
}

TW_INT16 CTWAINContainerInt::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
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
    if (capability->ConType == TWON_ONEVALUE) {
        const auto* one = reinterpret_cast<const TW_ONEVALUE*>(data);
        if (!acceptsItemType(one->ItemType)) {
            condition = TWCC_CAPBADOPERATION;
            result = TWRC_FAILURE;
        } else {
            const std::int32_t value = readIntegerItem(data + offsetof(TW_ONEVALUE, Item), one->ItemType);
            if (getType_ == TWON_ENUMERATION) {
                const TW_INT32 pos = positionIn(current_, value, sameInt);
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
        }
    } else {
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        if (!acceptsItemType(e->ItemType)) {
            condition = TWCC_CAPBADOPERATION;
            result = TWRC_FAILURE;
        } else {
            const TW_UINT32 size = itemSizeOf(e->ItemType);
            std::vector<std::int32_t> items;
            for (TW_UINT32 i = 0; i < e->NumItems; ++i)
                items.push_back(readIntegerItem(data + offsetof(TW_ENUMERATION, ItemList) + i * size, e->ItemType));
            result = narrowToEnumeration(items, e->CurrentIndex, default_, current_, currentIndex_,
                                         condition, sameInt);
        }
    }
    DsmUnlock(capability->hContainer);
    return result;
}
