#pragma once

// The frames capability: a list of rectangles kept in thousandths of an inch and sent to the
// application in its current unit and resolution (setFrameUnits).

#include "caps/container.h"
#include "caps/internal_frame.h"

class CTWAINContainerFrame : public CTWAINContainer {
public:
    CTWAINContainerFrame(TW_UINT16 capabilityId, TW_UINT16 getType, TW_INT32 supportedMessages,
                         TW_UINT16 getCurrentType = TWON_ONEVALUE,
                         TW_UINT16 getDefaultType = TWON_ONEVALUE);
    ~CTWAINContainerFrame() override;

    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    // An empty enumeration is refused with TWCC_BADVALUE and keeps the frames, as for integers:
    // accepting it would leave the source without any current frame.
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;
    // Frames are not chosen from a list: an application may set any, up to this many at once
    // (ICAP_MAXFRAMES then bounds them further).
    static constexpr std::size_t kMaxFrames = 64;
    std::size_t itemCapacity() const override { return kMaxFrames; }

    bool addFrame(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                  bool isDefault = false);
    bool currentFrame(InternalFrame& out) const;
    bool defaultFrame(InternalFrame& out) const;
    bool setCurrentFrame(const InternalFrame& frame);
    void setFrameUnits(int unit, float xres, float yres);
    // First frame of the current list alike `frame`, or -1.
    TW_INT32 positionOf(const InternalFrame& frame) const;
    const std::vector<InternalFrame>& currentList() const { return current_; }

private:
    std::vector<InternalFrame> current_;
    std::vector<InternalFrame> default_;
    int frameUnit_ = TWUN_PIXELS;
    float frameXRes_ = 100;
    float frameYRes_ = 100;
};
