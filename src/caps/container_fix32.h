#pragma once

// A capability of fixed-point values, kept as floats. Values match within 1/65536, the
// resolution of TW_FIX32, except in an application's enumeration, which must repeat our values
// exactly.

#include "caps/container.h"

class CTWAINContainerFix32 : public CTWAINContainer {
public:
    CTWAINContainerFix32(TW_UINT16 capabilityId, TW_UINT16 getType, TW_INT32 supportedMessages,
                         TW_UINT16 getCurrentType = TWON_ONEVALUE,
                         TW_UINT16 getDefaultType = TWON_ONEVALUE);
    ~CTWAINContainerFix32() override;

    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;
    std::size_t itemCapacity() const override { return default_.size(); }

    bool addValue(float value, bool isDefault = false);
    bool currentValue(float& out) const;
    bool defaultValue(float& out) const;
    bool setCurrentValue(float value);
    TW_INT32 defaultPositionInCurrent() const;
    const std::vector<float>& currentList() const { return current_; }

private:
    std::vector<float> current_;
    std::vector<float> default_;
};
