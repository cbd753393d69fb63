#pragma once

// A capability of integer values (item types TWTY_INT8 to TWTY_BOOL), kept as signed 32-bit.

#include "caps/container.h"

class CTWAINContainerInt : public CTWAINContainer {
public:
    CTWAINContainerInt(TW_UINT16 capabilityId, TW_UINT16 itemType, TW_UINT16 getType,
                       TW_INT32 supportedMessages, TW_UINT16 getCurrentType = TWON_ONEVALUE,
                       TW_UINT16 getDefaultType = TWON_ONEVALUE);
    ~CTWAINContainerInt() override;

    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;
    std::size_t itemCapacity() const override { return default_.size(); }

    // Appends to both lists; the first value, or one marked default, becomes current and default.
    bool addValue(std::int32_t value, bool isDefault = false);
    // False when the index is outside the list or the capability has no TWQC_GETCURRENT.
    bool currentValue(std::int32_t& out) const;
    // Without TWQC_GETDEFAULT: true with `out` untouched.
    bool defaultValue(std::int32_t& out) const;
    // Used by the data source itself: a one-value capability takes any value as its only one;
    // otherwise the value must be in the current list.
    bool setCurrentValue(std::int32_t value);
    TW_INT32 defaultPositionInCurrent() const;
    // Offers `value` again after the application narrowed the list: appended to the current
    // list only (the default list never changes).
    void appendToCurrentList(std::int32_t value) { current_.push_back(value); }
    const std::vector<std::int32_t>& currentList() const { return current_; }
    const std::vector<std::int32_t>& defaultList() const { return default_; }

private:
    std::vector<std::int32_t> current_;
    std::vector<std::int32_t> default_;
};
