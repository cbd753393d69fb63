#include "caps/container_bool.h"

#include "core/dsm_link.h"

namespace {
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
    const std::int32_t v = value ? 1 : 0;
    current_.push_back(v);
    default_.push_back(v);
    if (defaultIndex_ == -1 || isDefault)
        currentIndex_ = defaultIndex_ = positionIn(current_, v, sameTruth);
    return true;
}

bool CTWAINContainerBool::currentValue(bool& out) const
{
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<TW_INT32>(current_.size()))
        return false;
    out = current_[currentIndex_] != 0;
    return true;
}

bool CTWAINContainerBool::defaultValue(bool& out) const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return false;
    out = default_[defaultIndex_] != 0;
    return true;
}

bool CTWAINContainerBool::setCurrentValue(bool value)
{
    const TW_INT32 pos = positionIn(current_, value ? 1 : 0, sameTruth);
    if (pos < 0)
        return false;
    currentIndex_ = pos;
    return true;
}

TW_INT32 CTWAINContainerBool::defaultPositionInCurrent() const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return -1;
    return positionIn(current_, default_[defaultIndex_], sameTruth);
}

bool CTWAINContainerBool::reset()
{
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

TW_HANDLE CTWAINContainerBool::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg))
        return nullptr;
    TW_UINT8* data = nullptr;
    TW_HANDLE handle = nullptr;
    if (containerTypeFor(msg) == TWON_ENUMERATION) {
        const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
        handle = allocateLocked(2 * count + 15, data);
        if (!handle)
            return nullptr;
        auto* e = reinterpret_cast<pTW_ENUMERATION>(data);
        e->ItemType = TWTY_BOOL;
        e->NumItems = count;
        e->CurrentIndex = static_cast<TW_UINT32>(currentIndex_);
        const TW_INT32 def = defaultPositionInCurrent();
        e->DefaultIndex = def < 0 ? 0 : static_cast<TW_UINT32>(def);
        for (TW_UINT32 i = 0; i < count; ++i)
            writeIntegerItem(data + offsetof(TW_ENUMERATION, ItemList) + 2 * i, TWTY_BOOL,
                             current_[i] != 0 ? 1 : 0);
    } else {
        const bool wantDefault = msg == MSG_GETDEFAULT;
        const auto& list = wantDefault ? default_ : current_;
        const TW_INT32 index = wantDefault ? defaultIndex_ : currentIndex_;
        if (index < 0 || index >= static_cast<TW_INT32>(list.size()))
            return nullptr;
        handle = allocateLocked(sizeof(TW_ONEVALUE), data);
        if (!handle)
            return nullptr;
        auto* one = reinterpret_cast<pTW_ONEVALUE>(data);
        one->ItemType = TWTY_BOOL;
        one->Item = list[index] != 0 ? 1 : 0;
    }
    unlockHandle(handle);
    return handle;
}

TW_INT16 CTWAINContainerBool::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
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
        // Some applications send booleans with another item type: accepted without a change.
        if (one->ItemType == TWTY_BOOL) {
            const bool value = (one->Item & 0xffff) != 0;
            const TW_INT32 pos = positionIn(current_, value ? 1 : 0, sameTruth);
            if (pos < 0) {
                condition = TWCC_BADVALUE;
                result = TWRC_FAILURE;
            } else {
                currentIndex_ = pos;
            }
        }
    } else {
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        if (e->ItemType != TWTY_BOOL) {
            condition = TWCC_BADVALUE;
            result = TWRC_FAILURE;
        } else {
            std::vector<std::int32_t> items;
            for (TW_UINT32 i = 0; i < e->NumItems; ++i)
                items.push_back(readIntegerItem(data + offsetof(TW_ENUMERATION, ItemList) + 2 * i, TWTY_BOOL) != 0 ? 1 : 0);
            result = narrowToEnumeration(items, e->CurrentIndex, default_, current_, currentIndex_,
                                         condition, sameTruth);
        }
    }
    DsmUnlock(capability->hContainer);
    return result;
}
