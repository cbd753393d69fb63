/*
 * Turns a capability's value lists into TWAIN containers and takes an application's containers
 * back, with one template serving integers, booleans, fixed-point numbers and texts. Values added
 * by the data source go into a current and a default list, each paired with its own index.
 * buildContainer answers the get messages from these, applySet works on the current side, and
 * reset copies the default side over it. What depends on the kind of item, from byte layout to
 * comparison, goes through the static functions of Traits.
 */
#include "caps/container_list.h"

#include "caps/container_io.h"
#include "twain/fix32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// ---- The kinds of items ----------------------------------------------------------------------

IntegerItems::Stored IntegerItems::read(const TW_UINT8* source, TW_UINT16 itemType, TW_UINT32)
{
    return readIntegerItem(source, itemType);
}

void IntegerItems::write(TW_UINT8* destination, TW_UINT16 itemType, TW_UINT32, Stored value)
{
    writeIntegerItem(destination, itemType, value);
}

void IntegerItems::writeOneValue(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value)
{
    // The cast extends the sign: -2 goes out as 0xFFFFFFFE even for a 16-bit item type.
    const auto bits = static_cast<TW_UINT32>(value);
    std::memcpy(destination, &bits, sizeof bits);
}

BooleanItems::Stored BooleanItems::read(const TW_UINT8* source, TW_UINT16, TW_UINT32)
{
    return readIntegerItem(source, TWTY_BOOL) != 0 ? 1 : 0;
}

void BooleanItems::write(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value)
{
    writeIntegerItem(destination, TWTY_BOOL, value != 0 ? 1 : 0);
}

void BooleanItems::writeOneValue(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value)
{
    const TW_UINT32 bits = value != 0 ? 1 : 0;
    std::memcpy(destination, &bits, sizeof bits);
}

// One TW_FIX32 step, plus the float rounding of the value itself: above 256 a float is
// coarser than 1/65536, and without that margin a resolution offered in centimetres would not
// match when the application sends it back (300 dpi as 118.11 dots per cm).
bool Fix32Items::same(Stored a, Stored b)
{
    constexpr float kTolerance = 1.0f / 65536.0f;
    // The margin grows with b: at 600 it is about 0.000015 + 0.000072, wider than the float step
    // of 0.000061 there, so neighbouring floats still match.
    return std::fabs(a - b) <= kTolerance + std::fabs(b) * std::numeric_limits<float>::epsilon();
}

Fix32Items::Stored Fix32Items::read(const TW_UINT8* source, TW_UINT16, TW_UINT32)
{
    TW_FIX32 f;
    std::memcpy(&f, source, sizeof f);
    return static_cast<float>(fix32ToDouble(f));
}

void Fix32Items::write(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value)
{
    const TW_FIX32 f = doubleToFix32(value);
    std::memcpy(destination, &f, sizeof f);
}

TextItems::Stored TextItems::read(const TW_UINT8* source, TW_UINT16, TW_UINT32 size)
{
    const char* text = reinterpret_cast<const char*>(source);
    std::size_t length = 0;
    while (length < size && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

void TextItems::write(TW_UINT8* destination, TW_UINT16, TW_UINT32 size, const Stored& value)
{
    // A longer text is cut to the field. Behind a shorter one nothing is written, so the zero fill
    // must already be in the destination.
    std::memcpy(destination, value.data(), std::min<std::size_t>(value.size(), size));
}

// ---- The list ----------------------------------------------------------------------------------

namespace {
// The traits' comparisons as the list steps of container_io.h take them.
template <class Traits>
struct SameValue {
    bool operator()(const typename Traits::Stored& a, const typename Traits::Stored& b) const
    {
        return Traits::same(a, b);
    }
};
template <class Traits>
struct SameInList {
    bool operator()(const typename Traits::Stored& a, const typename Traits::Stored& b) const
    {
        return Traits::sameInList(a, b);
    }
};
} // namespace

template <class Traits>
CTWAINContainerList<Traits>::~CTWAINContainerList() = default;

template <class Traits>
TW_UINT16 CTWAINContainerList<Traits>::containerTypeFor(TW_UINT16 msg) const
{
    // Only the boolean constructor can set the flag, so the other kinds take the base class's
    // answer for every message.
    if (msg == MSG_GET && oneValueToOlderApplications_)
        return TWON_ONEVALUE;
    return CTWAINContainer::containerTypeFor(msg);
}

template <class Traits>
bool CTWAINContainerList<Traits>::acceptsItemType(TW_UINT16 itemType) const
{
    return Traits::accepts(itemType, itemType_);
}

template <class Traits>
bool CTWAINContainerList<Traits>::addValue(const Value& value, bool isDefault)
{
    appendListValue(Stored(Traits::keep(value)), isDefault, current_, default_, currentIndex_,
                    defaultIndex_, SameValue<Traits>());
    return true;
}

template <class Traits>
bool CTWAINContainerList<Traits>::currentValue(Value& out) const
{
    if (Traits::kGatedByMessages && !(supportedMessages_ & TWQC_GETCURRENT))
        return false;
    Stored v{};
    if (!listValueAt(current_, currentIndex_, v))
        return false;
    out = Traits::give(v);
    return true;
}

template <class Traits>
bool CTWAINContainerList<Traits>::defaultValue(Value& out) const
{
    // Success without a value: the caller must fill `out` beforehand to have something defined to
    // use.
    if (Traits::kGatedByMessages && !(supportedMessages_ & TWQC_GETDEFAULT))
        return true;
    Stored v{};
    if (!listValueAt(default_, defaultIndex_, v))
        return false;
    out = Traits::give(v);
    return true;
}

template <class Traits>
bool CTWAINContainerList<Traits>::setCurrentValue(const Value& value)
{
    return chooseCurrentValue(getType_, Stored(Traits::keep(value)), current_, currentIndex_,
                              SameValue<Traits>());
}

template <class Traits>
TW_INT32 CTWAINContainerList<Traits>::defaultPositionInCurrent() const
{
    // defaultIndex_ counts in default_. Once the current list is narrowed, the same value may
    // stand elsewhere in it or be absent, so it is searched for by value.
    return defaultPositionIn(current_, default_, defaultIndex_, SameValue<Traits>());
}

template <class Traits>
bool CTWAINContainerList<Traits>::reset()
{
    // List and index go back together, since the old index could point at another value in the
    // restored list. Values that only appendToCurrentList added are dropped.
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

template <class Traits>
TW_HANDLE CTWAINContainerList<Traits>::buildContainer(TW_UINT16 msg)
{
    const TW_UINT32 size = elementSize();
    if (!isGetMessage(msg) || size == 0)
        return nullptr;
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    const TW_UINT32 spare = Traits::kSpareHeaderByte ? 1 : 0;
    // Items come from the current list whatever the message, so even a default query answered with
    // a list shows the current values.
    auto writeItem = [this, size](TW_UINT8* destination, TW_UINT32 i) {
        Traits::write(destination, itemType_, size, current_[i]);
    };
    switch (containerTypeFor(msg)) {
    case TWON_ENUMERATION:
        return buildEnumerationContainer(itemType_, count, size,
                                         TW_UINT32(twain::kEnumerationItems) + spare, currentIndex_,
                                         defaultPositionInCurrent(), writeItem);
    case TWON_ARRAY:
        return buildArrayContainer(itemType_, count, size, TW_UINT32(twain::kArrayItems) + spare,
                                   writeItem);
    default: {
        const Stored* value = oneValueItem(msg, current_, currentIndex_, default_, defaultIndex_);
        if (!value)
            return nullptr;
        // Numbers take a fixed TW_ONEVALUE; a text needs its field plus two bytes for the item
        // type, so a 34-byte TWTY_STR32 takes 36.
        return buildOneValueContainer(itemType_, Traits::oneValueBytes(size), twain::kOneValueItem,
                                      [this, size, value](TW_UINT8* destination) {
                                          Traits::writeOneValue(destination, itemType_, size, *value);
                                      });
    }
    }
}

template <class Traits>
TW_INT16 CTWAINContainerList<Traits>::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    return applyLockedContainer(capability, TWON_ENUMERATION, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        // One-value and enumeration both begin with the item type, so it can be read through
        // TW_ONEVALUE before the two are told apart.
        const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
        if (!acceptsItemType(incomingType)) {
            // An integer sent to a fixed-point capability succeeds without effect as a one-value
            // but fails with TWCC_CAPBADOPERATION in an enumeration; a boolean capability fails
            // there with TWCC_BADVALUE.
            switch (conType == TWON_ONEVALUE ? Traits::kForeignInOneValue : Traits::kForeignInList) {
            case ForeignItems::IgnoredWithoutChange: return TWRC_SUCCESS;
            case ForeignItems::RefusedAsBadValue: condition = TWCC_BADVALUE; break;
            case ForeignItems::RefusedAsBadOperation: condition = TWCC_CAPBADOPERATION; break;
            }
            return TWRC_FAILURE;
        }
        // The sender's type sets the width, not itemType_: integer capabilities accept types up to
        // TWTY_BOOL, so 16-bit items may arrive for a 32-bit capability.
        const TW_UINT32 size = itemSizeOf(incomingType);
        auto readItem = [incomingType, size](const TW_UINT8* source) {
            return Traits::read(source, incomingType, size);
        };
        if (conType == TWON_ONEVALUE)
            return setFromOneValue(getType_, readItem(data + twain::kOneValueItem), current_,
                                   currentIndex_, condition, SameValue<Traits>());
        // Matching is by sameInList here: a fixed-point value one TW_FIX32 step off counts as
        // equal in a one-value but not in this list.
        return narrowFromEnumeration<Stored>(data, size, readItem, default_, current_,
                                             currentIndex_, condition, SameInList<Traits>());
    });
}

// The member bodies are visible only in this file, so a new traits type needs its own line here or
// its users fail to link.
template class CTWAINContainerList<IntegerItems>;
template class CTWAINContainerList<BooleanItems>;
template class CTWAINContainerList<Fix32Items>;
template class CTWAINContainerList<TextItems>;
