#pragma once

// A capability of texts of one TWTY_STR* type. Texts are sent zero-filled to the type's size;
// a text of exactly that size has no terminator in the container.

#include "caps/container.h"

#include <string>

class CTWAINContainerString : public CTWAINContainer {
public:
    CTWAINContainerString(TW_UINT16 capabilityId, TW_UINT16 itemType, TW_UINT16 getType,
                          TW_INT32 supportedMessages, TW_UINT16 getCurrentType = TWON_ONEVALUE,
                          TW_UINT16 getDefaultType = TWON_ONEVALUE);
    ~CTWAINContainerString() override;

    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;
    std::size_t itemCapacity() const override { return default_.size(); }

    bool addValue(const std::string& value, bool isDefault = false);
    bool currentValue(std::string& out) const;
    bool defaultValue(std::string& out) const;
    bool setCurrentValue(const std::string& value);
    TW_INT32 defaultPositionInCurrent() const;
    TW_UINT32 elementSize() const { return elementSize_; }
    const std::vector<std::string>& currentList() const { return current_; }

private:
    void writeText(TW_UINT8* destination, const std::string& text) const;
    std::string readText(const TW_UINT8* source) const;

    TW_UINT32 elementSize_;
    std::vector<std::string> current_;
    std::vector<std::string> default_;
};
