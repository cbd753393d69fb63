/*
 * Holds a list of floats with a current and a default entry, and converts to and from TW_FIX32
 * only where a TWAIN container is built or read. Adding a value fills both lists, an application's
 * set changes only the current one, and a reset copies the default back. The list steps are the
 * shared templates of container_io.h, which get the comparison as an argument: tolerant for single
 * values, exact for an enumeration.
 */
#include "caps/container_fix32.h"

#include "caps/units.h"
#include "caps/container_io.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// One TW_FIX32 step, plus the float rounding of the value itself: above 256 a float is
// coarser than 1/65536, and without that margin a resolution offered in centimetres would not
// match when the application sends it back (300 dpi as 118.11 dots per cm).
constexpr float kTolerance = 1.0f / 65536.0f;
// At 300 neighbouring floats are 1/32768 apart, twice kTolerance. The second term adds about
// 0.000036 there, so a value one float step away still matches.
auto withinTolerance = [](float a, float b) {
    return std::fabs(a - b) <= kTolerance + std::fabs(b) * std::numeric_limits<float>::epsilon();
};
auto exactlyEqual = [](float a, float b) { return a == b; };

// Goes through memcpy because items follow a packed header and need not be aligned for a TW_FIX32.
void writeFix32(TW_UINT8* destination, float value)
{
    const TW_FIX32 f = doubleToFix32(value);
    std::memcpy(destination, &f, sizeof f);
}

float readFix32(const TW_UINT8* source)
{
    TW_FIX32 f;
    std::memcpy(&f, source, sizeof f);
    return static_cast<float>(fix32ToDouble(f));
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

// Duplicates are kept, but the index goes to the first match within the tolerance. That position
// is found in current_ and stored for default_ too, so values must be added while both lists are
// still the same.
bool CTWAINContainerFix32::addValue(float value, bool isDefault)
{
    appendListValue(value, isDefault, current_, default_, currentIndex_, defaultIndex_,
                    withinTolerance);
    return true;
}

bool CTWAINContainerFix32::currentValue(float& out) const
{
    return listValueAt(current_, currentIndex_, out);
}

bool CTWAINContainerFix32::defaultValue(float& out) const
{
    return listValueAt(default_, defaultIndex_, out);
}

// In a list only the index moves: a value within the tolerance selects the stored entry and is not
// kept itself.
bool CTWAINContainerFix32::setCurrentValue(float value)
{
    return chooseCurrentValue(getType_, value, current_, currentIndex_, withinTolerance);
}

// Gives -1 once the application has narrowed the default away; the enumeration then carries
// default index 0.
TW_INT32 CTWAINContainerFix32::defaultPositionInCurrent() const
{
    return defaultPositionIn(current_, default_, defaultIndex_, withinTolerance);
}

// List and index must be restored together, since the index is only valid for the list it was
// found in.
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
    auto writeItem = [this](TW_UINT8* destination, TW_UINT32 i) { writeFix32(destination, current_[i]); };
    switch (containerTypeFor(msg)) {
    // 4 is the size of a TW_FIX32, 6 and 14 are the header bytes: three values take 18 bytes as an
    // array and 26 as an enumeration. Both send the current list, whichever get message asked.
    case TWON_ARRAY: return buildArrayContainer(TWTY_FIX32, count, 4, 6, writeItem);
    case TWON_ENUMERATION:
        return buildEnumerationContainer(TWTY_FIX32, count, 4, 14, currentIndex_,
                                         defaultPositionInCurrent(), writeItem);
    default: {
        float value = 0;
        if (!(msg == MSG_GETDEFAULT ? defaultValue(value) : currentValue(value)))
            return nullptr;
        return buildOneValueContainer(TWTY_FIX32, sizeof(TW_ONEVALUE), offsetof(TW_ONEVALUE, Item),
                                      [value](TW_UINT8* destination) { writeFix32(destination, value); });
    }
    }
}

TW_INT16 CTWAINContainerFix32::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    return applyLockedContainer(capability, TWON_ENUMERATION, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        // Both container kinds start with ItemType, so it can be read through TW_ONEVALUE before
        // the kind is known.
        const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
        if (conType == TWON_ONEVALUE) {
            // Another item type is accepted without a change, as applications send integers here.
            if (incomingType != TWTY_FIX32)
                return TWRC_SUCCESS;
            return setFromOneValue(getType_, readFix32(data + offsetof(TW_ONEVALUE, Item)), current_,
                                   currentIndex_, condition, withinTolerance);
        }
        if (incomingType != TWTY_FIX32) {
            condition = TWCC_CAPBADOPERATION;
            return TWRC_FAILURE;
        }
        // Unlike the one-value path, this compares without the margin and refuses a foreign item
        // type.
        return narrowFromEnumeration<float>(data, 4, readFix32, default_, current_, currentIndex_,
                                            condition, exactlyEqual);
    });
}
