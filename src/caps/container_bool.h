#pragma once

// A boolean capability. MSG_GET answers the enumeration of the allowed values to a TWAIN 2
// application (DF_APP2 in its identity) and the one-value of the current value to any other,
// since older applications do not expect an enumeration there.

#include "caps/container.h"

class CTWAINContainerBool : public CTWAINContainer {
public:
    CTWAINContainerBool(TW_UINT16 capabilityId, bool twain2Application, TW_INT32 supportedMessages);
    ~CTWAINContainerBool() override;

    TW_UINT16 containerTypeFor(TW_UINT16 msg) const override;
    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;
    std::size_t itemCapacity() const override { return default_.size(); }

    bool addValue(bool value, bool isDefault = false);
    bool currentValue(bool& out) const;
    bool defaultValue(bool& out) const;
    // The first allowed value with the same truth value becomes current; false if none.
    bool setCurrentValue(bool value);
    TW_INT32 defaultPositionInCurrent() const;
    const std::vector<std::int32_t>& currentList() const { return current_; }

private:
    bool twain2Application_;
    std::vector<std::int32_t> current_; // 0 or 1
    std::vector<std::int32_t> default_;
};
