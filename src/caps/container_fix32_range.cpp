/*
 * Keeps two ranges, the fixed default and the one the application has narrowed, and moves each
 * incoming value or bound down to a grid point. A single value is tried on the current range
 * first; if it does not fit there but lies within the default one, the full default range comes
 * back with it. A new range is checked and adjusted in local copies and stored only at the end, so
 * a refusal leaves the old one in force.
 */
#include "caps/container_fix32_range.h"

#include "caps/units.h"
#include "caps/container_io.h"

#include <cmath>
#include <cstring>

namespace {
// The fields of TW_RANGE are plain 32-bit integers that carry the bits of a TW_FIX32, not a
// rounded number: 1.5 travels as whole part 1 and fraction 32768.
TW_UINT32 fix32Bits(float value)
{
    return fix32ToItem(doubleToFix32(value));
}

float fromFix32Bits(TW_UINT32 bits)
{
    return static_cast<float>(fix32ToDouble(fix32FromItem(bits)));
}

// The grid point at or below `value` of {min, step}, in single precision.
float gridPoint(float min, float step, float value)
{
    // Written as a negation so that a NaN step also ends here, along with zero, before the
    // division.
    if (!(step > 0))
        return min;
    // With min 50 and step 25, 130 gives trunc(3.2) = 3 and so 125. trunc rounds down only while
    // value is not below min.
    return std::trunc((value - min) / step) * step + min;
}

// Whether `value` lies on the grid of `range`; a value inside the range but off its grid is
// moved down to the grid point below it (and the answer is false).
bool onRangeGrid(const Fix32Range& range, float& value)
{
    if (value < range.min || value > range.max || (range.min == range.max && value != range.min))
        return false;
    // A one-point range has no use for its step, so the grid is not computed.
    const float g = range.min == range.max ? range.min : gridPoint(range.min, range.step, value);
    if (g == value)
        return true;
    value = g;
    return false;
}
} // namespace

// On -1 the value is left untouched. A max that is off the grid is itself moved: in 0..10 with
// step 3, 10 becomes 9 and the answer is 1.
int snapToRange(float min, float max, float step, float& value)
{
    if (value < min || value > max || (min == max && value != min))
        return -1;
    const float g = min == max ? min : gridPoint(min, step, value);
    if (g == value)
        return 0;
    value = g;
    return 1;
}

CTWAINContainerFix32Range::CTWAINContainerFix32Range(TW_UINT16 capabilityId,
                                                     const Fix32Range& defaultRange,
                                                     TW_INT32 supportedMessages)
    : CTWAINContainer(capabilityId, TWTY_FIX32, TWON_RANGE, supportedMessages, TWON_ONEVALUE,
                      TWON_ONEVALUE),
      current_(defaultRange), default_(defaultRange)
{
}

CTWAINContainerFix32Range::~CTWAINContainerFix32Range() = default;

bool CTWAINContainerFix32Range::acceptsItemType(TW_UINT16 itemType) const
{
    return itemType == TWTY_FIX32;
}

bool CTWAINContainerFix32Range::currentValue(float& out) const
{
    out = current_.value;
    return true;
}

bool CTWAINContainerFix32Range::defaultValue(float& out) const
{
    out = default_.value;
    return true;
}

bool CTWAINContainerFix32Range::reset()
{
    current_ = default_;
    return true;
}

// Answers true even when the value was moved, so a caller that needs the exact result must read it
// back with currentValue.
bool CTWAINContainerFix32Range::setCurrentValue(float value)
{
    if (onRangeGrid(current_, value)) {
        current_.value = value;
        return true;
    }
    if (snapToRange(default_.min, default_.max, default_.step, value) < 0)
        return false;
    // On or moved to the default grid: the full default range applies again.
    current_ = Fix32Range{default_.min, default_.max, default_.step, value};
    return true;
}

TW_INT16 CTWAINContainerFix32Range::setOneValue(float value, TW_INT16& condition)
{
    // A failed test may already have moved value down on the current grid, and the default grid
    // then sees the moved one. With default 50..600 step 50 and current 100..500 step 200, 380
    // becomes 300 here and stays 300 below.
    if (onRangeGrid(current_, value)) {
        current_.value = value;
        return TWRC_SUCCESS;
    }
    const int snapped = snapToRange(default_.min, default_.max, default_.step, value);
    if (snapped < 0) {
        // Outside even the default range: current_ stays as it was, and the condition code tells
        // this case from a snapped value.
        condition = TWCC_BADVALUE;
        return TWRC_CHECKSTATUS;
    }
    // On or snapped to the default grid: the application gets the full default range back.
    current_ = Fix32Range{default_.min, default_.max, default_.step, value};
    // Also the answer when the value needed no snapping, because the allowed range itself has
    // changed.
    return TWRC_CHECKSTATUS;
}

TW_INT16 CTWAINContainerFix32Range::setRange(const TW_RANGE& range, TW_INT16& condition)
{
    float min = fromFix32Bits(range.MinValue);
    float max = fromFix32Bits(range.MaxValue);
    float step = fromFix32Bits(range.StepSize);
    float current = fromFix32Bits(range.CurrentValue);
    // A zero or negative step makes gridPoint return min, so it counts as off the grid here too.
    const bool maxOffGrid = min != max && gridPoint(min, step, max) != max;
    // The range must be ordered, hold its current value, end on its own grid and, unless it is one
    // point, have room for at least one step. A step finer than the default one is refused, as it
    // would offer values between the default grid points.
    if (min > max || min > current || current > max || !(step > 0) || maxOffGrid ||
        step < default_.step || (min != max && min + step > max)) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    TW_INT16 result = TWRC_SUCCESS;
    // Moves the three values onto the default grid; one that lies outside the default range
    // refuses the whole request.
    for (float* v : {&current, &min, &max}) {
        const int snapped = snapToRange(default_.min, default_.max, default_.step, *v);
        if (snapped < 0) {
            condition = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        if (snapped > 0)
            result = TWRC_CHECKSTATUS;
    }
    const float k = std::trunc(step / default_.step);
    if (k * default_.step != step) {
        result = TWRC_CHECKSTATUS;
        // Rounds the step to the nearest multiple of the default step, a tie going up: with a
        // default step of 10, 24 becomes 20 and 25 becomes 30.
        step = (k + 0.5f) * default_.step > step ? k * default_.step : (k + 1) * default_.step;
    }
    // Runs after the step is final, since rounding it changes the grid. In a default range 0..100
    // step 10, a request for 0..100 step 25 with current 50 ends as step 30, current 30 and max
    // 90. Current is already a grid point not above the old max, so lowering max cannot leave it
    // outside.
    snapToRange(min, max, step, current);
    max = gridPoint(min, step, max);
    current_ = Fix32Range{min, max, step, current};
    return result;
}

TW_HANDLE CTWAINContainerFix32Range::buildContainer(TW_UINT16 msg)
{
    if (msg == MSG_GET) {
        DsmBlock block(sizeof(TW_RANGE), DsmBlock::Zeroed);
        auto* r = block.data<TW_RANGE>();
        if (!r)
            return nullptr;
        r->ItemType = TWTY_FIX32;
        r->MinValue = fix32Bits(current_.min);
        r->MaxValue = fix32Bits(current_.max);
        r->StepSize = fix32Bits(current_.step);
        // Taken from default_, so it may lie outside the narrowed bounds sent with it.
        r->DefaultValue = fix32Bits(default_.value);
        r->CurrentValue = fix32Bits(current_.value);
        return block.release();
    }
    if (msg != MSG_GETCURRENT && msg != MSG_GETDEFAULT)
        return nullptr;
    const TW_UINT32 bits = fix32Bits(msg == MSG_GETCURRENT ? current_.value : default_.value);
    return buildOneValueContainer(TWTY_FIX32, sizeof(TW_ONEVALUE), offsetof(TW_ONEVALUE, Item),
                                  [bits](TW_UINT8* destination) {
                                      std::memcpy(destination, &bits, sizeof bits);
                                  });
}

TW_INT16 CTWAINContainerFix32Range::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    return applyLockedContainer(capability, TWON_RANGE, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        if (conType == TWON_ONEVALUE) {
            const auto* one = reinterpret_cast<const TW_ONEVALUE*>(data);
            if (one->ItemType != TWTY_FIX32) {
                condition = TWCC_CAPBADOPERATION;
                return TWRC_FAILURE;
            }
            return setOneValue(fromFix32Bits(one->Item), condition);
        }
        TW_RANGE range;
        std::memcpy(&range, data, sizeof range);
        // A range of another item type is answered with success and changes nothing, whereas a
        // one-value of another type is refused above.
        if (range.ItemType != TWTY_FIX32)
            return TWRC_SUCCESS;
        return setRange(range, condition);
    });
}
