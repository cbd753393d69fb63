#pragma once

// A fixed-point capability whose allowed values form a range {min, max, step}. The application
// may narrow the range; values are snapped down to the grid of min and step.

#include "caps/container.h"

struct Fix32Range {
    float min = 0;
    float max = 0;
    float step = 1;
    float value = 0; // current (in the current range) or default (in the default range)
};

// Snaps `value` down to the grid of {min, max, step}: -1 when it lies outside the range (or
// differs from min in a one-point range), 0 when it is on the grid, 1 when it was moved.
int snapToRange(float min, float max, float step, float& value);

class CTWAINContainerFix32Range : public CTWAINContainer {
public:
    CTWAINContainerFix32Range(TW_UINT16 capabilityId, const Fix32Range& defaultRange,
                              TW_INT32 supportedMessages);
    ~CTWAINContainerFix32Range() override;

    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;

    bool currentValue(float& out) const;
    bool defaultValue(float& out) const;
    // Restores a saved value: snapped down to the grid; a value outside even the default range
    // is refused (false).
    bool setCurrentValue(float value);
    const Fix32Range& currentRange() const { return current_; }
    const Fix32Range& defaultRange() const { return default_; }

private:
    TW_INT16 setOneValue(float value, TW_INT16& condition);
    TW_INT16 setRange(const TW_RANGE& range, TW_INT16& condition);

    Fix32Range current_;
    Fix32Range default_;
};
