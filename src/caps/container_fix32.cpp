#include "caps/container_fix32.h"

#include "caps/units.h"
#include "core/dsm_link.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// One TW_FIX32 step, plus the float rounding of the value itself: above 256 a float is
// coarser than 1/65536, and without that margin a resolution offered in centimetres would not
// match when the application sends it back (300 dpi as 118.11 dots per cm).
constexpr float kTolerance = 1.0f / 65536.0f;
auto withinTolerance = [](float a, float b) {
    return std::fabs(a - b) <= kTolerance + std::fabs(b) * std::numeric_limits<float>::epsilon();
};
auto exactlyEqual = [](float a, float b) { return a == b; };

void writeFix32(TW_UINT8* destination, float value)
{
    const TW_FIX32 f = floatToFix32(value);
    std::memcpy(destination, &f, sizeof f);
}

float readFix32(const TW_UINT8* source)
{
    TW_FIX32 f;
    std::memcpy(&f, source, sizeof f);
    return fix32ToFloat(f);
}
} // namespace

CTWAINContainerFix32::CTWAINContainerFix32(TW_UINT16 capabilityId, TW_UINT16 getType,
                                           TW_INT32 supportedMessages, TW_UINT16 getCurrentType,
                                           TW_UINT16 getDefaultType)
    : CTWAINContainer(capabilityId, TWTY_FIX32, getType, supportedMessages, getCurrentType,
                      getDefaultType)
{
}

CTWAINContainerFix32::~CTWAINContainerFix32() = default;

bool CTWAINContainerFix32::acceptsItemType(TW_UINT16 itemType) const
{
    return itemType == TWTY_FIX32;
}

bool CTWAINContainerFix32::addValue(float value, bool isDefault)
{
    current_.push_back(value);
    default_.push_back(value);
    if (defaultIndex_ == -1 || isDefault)
        currentIndex_ = defaultIndex_ = positionIn(current_, value, withinTolerance);
    return true;
}

bool CTWAINContainerFix32::currentValue(float& out) const
{
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<TW_INT32>(current_.size()))
        return false;
    out = current_[currentIndex_];
    return true;
}

bool CTWAINContainerFix32::defaultValue(float& out) const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return false;
    out = default_[defaultIndex_];
    return true;
}

bool CTWAINContainerFix32::setCurrentValue(float value)
{
    if (getType_ == TWON_ONEVALUE) {
        current_.assign(1, value);
        currentIndex_ = 0;
        return true;
    }
    const TW_INT32 pos = positionIn(current_, value, withinTolerance);
    if (pos < 0)
        return false;
    currentIndex_ = pos;
    return true;
}

TW_INT32 CTWAINContainerFix32::defaultPositionInCurrent() const
{
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return -1;
    return positionIn(current_, default_[defaultIndex_], withinTolerance);
}

bool CTWAINContainerFix32::reset()
{
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

TW_HANDLE CTWAINContainerFix32::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg))
        return nullptr;
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    TW_UINT8* data = nullptr;
    TW_HANDLE handle = nullptr;
    switch (containerTypeFor(msg)) {
    case TWON_ARRAY: {
        handle = allocateLocked(4 * count + 6, data);
        if (!handle)
            return nullptr;
        auto* a = reinterpret_cast<pTW_ARRAY>(data);
        a->ItemType = TWTY_FIX32;
        a->NumItems = count;
        for (TW_UINT32 i = 0; i < count; ++i)
            writeFix32(data + offsetof(TW_ARRAY, ItemList) + 4 * i, current_[i]);
        break;
    }
    case TWON_ENUMERATION: {
        handle = allocateLocked(4 * count + 14, data);
        if (!handle)
            return nullptr;
        auto* e = reinterpret_cast<pTW_ENUMERATION>(data);
        e->ItemType = TWTY_FIX32;
        e->NumItems = count;
        e->CurrentIndex = static_cast<TW_UINT32>(currentIndex_);
        const TW_INT32 def = defaultPositionInCurrent();
        e->DefaultIndex = def < 0 ? 0 : static_cast<TW_UINT32>(def);
        for (TW_UINT32 i = 0; i < count; ++i)
            writeFix32(data + offsetof(TW_ENUMERATION, ItemList) + 4 * i, current_[i]);
        break;
    }
    default: {
        float value = 0;
        if (!(msg == MSG_GETDEFAULT ? defaultValue(value) : currentValue(value)))
            return nullptr;
        handle = allocateLocked(sizeof(TW_ONEVALUE), data);
        if (!handle)
            return nullptr;
        reinterpret_cast<pTW_ONEVALUE>(data)->ItemType = TWTY_FIX32;
        writeFix32(data + offsetof(TW_ONEVALUE, Item), value);
        break;
    }
    }
    unlockHandle(handle);
    return handle;
}

TW_INT16 CTWAINContainerFix32::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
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
        // Another item type is accepted without a change, as applications send integers here.
        if (one->ItemType == TWTY_FIX32) {
            const float value = readFix32(data + offsetof(TW_ONEVALUE, Item));
            if (getType_ == TWON_ENUMERATION) {
                const TW_INT32 pos = positionIn(current_, value, withinTolerance);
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
        if (e->ItemType != TWTY_FIX32) {
            condition = TWCC_CAPBADOPERATION;
            result = TWRC_FAILURE;
        } else {
            std::vector<float> items;
            for (TW_UINT32 i = 0; i < e->NumItems; ++i)
                items.push_back(readFix32(data + offsetof(TW_ENUMERATION, ItemList) + 4 * i));
            result = narrowToEnumeration(items, e->CurrentIndex, default_, current_, currentIndex_,
                                         condition, exactlyEqual);
        }
    }
    DsmUnlock(capability->hContainer);
    return result;
}
