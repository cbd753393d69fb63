/*
 * Keeps a current and a default list of frames and converts them to and from TW_FRAME only when a
 * container is built or applied. Adding a frame fills both lists, setting replaces the current one
 * alone, and reset copies the defaults back. Conversion uses the unit and resolution last given,
 * so these must be up to date before a container is exchanged.
 */
#include "caps/container_frame.h"

#include "caps/container_io.h"

#include <cstring>

namespace {
// Exact equality locates a frame just added; positionOf uses the isAlike comparison instead.
auto sameFrame = [](const InternalFrame& a, const InternalFrame& b) { return a == b; };
auto alikeFrame = [](const InternalFrame& a, const InternalFrame& b) { return a.isAlike(b); };
} // namespace

CTWAINContainerFrame::CTWAINContainerFrame(TW_UINT16 capabilityId, TW_UINT16 getType,
                                           TW_INT32 supportedMessages, TW_UINT16 getCurrentType,
                                           TW_UINT16 getDefaultType)
    : CTWAINContainer(capabilityId, TWTY_FRAME, getType, supportedMessages, getCurrentType,
                      getDefaultType)
{
}

CTWAINContainerFrame::~CTWAINContainerFrame() = default;

bool CTWAINContainerFrame::acceptsItemType(TW_UINT16 itemType) const
{
    return itemType == TWTY_FRAME;
}

// One index, found in the current list, serves both lists, so frames should be added while the two
// still match. With an exact duplicate, the earlier copy is selected.
bool CTWAINContainerFrame::addFrame(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, bool isDefault)
{
    appendListValue(InternalFrame(left, top, right, bottom), isDefault, current_, default_,
                    currentIndex_, defaultIndex_, sameFrame);
    return true;
}

bool CTWAINContainerFrame::currentFrame(InternalFrame& out) const
{
    if (!(supportedMessages_ & TWQC_GETCURRENT))
        return false;
    return listValueAt(current_, currentIndex_, out);
}

bool CTWAINContainerFrame::defaultFrame(InternalFrame& out) const
{
    if (!(supportedMessages_ & TWQC_GETDEFAULT))
        return false;
    return listValueAt(default_, defaultIndex_, out);
}

bool CTWAINContainerFrame::setCurrentFrame(const InternalFrame& frame)
{
    // -1 means no frame was ever added. Otherwise the frame becomes the whole current list without
    // being looked up in the defaults, which stay intact for reset.
    if (defaultIndex_ == -1)
        return false;
    current_.assign(1, frame);
    currentIndex_ = 0;
    return true;
}

// Stored frames are not converted; only later reads and writes use the new values.
void CTWAINContainerFrame::setFrameUnits(int unit, float xres, float yres)
{
    frameUnit_ = unit;
    frameXRes_ = xres;
    frameYRes_ = yres;
}

TW_INT32 CTWAINContainerFrame::positionOf(const InternalFrame& frame) const
{
    return positionIn(current_, frame, alikeFrame);
}

bool CTWAINContainerFrame::reset()
{
    current_ = default_;
    currentIndex_ = defaultIndex_;
    return true;
}

TW_HANDLE CTWAINContainerFrame::buildContainer(TW_UINT16 msg)
{
    if (!isGetMessage(msg))
        return nullptr;
    const TW_UINT32 count = static_cast<TW_UINT32>(current_.size());
    auto writeFrame = [this](TW_UINT8* destination, const InternalFrame& frame) {
        const TW_FRAME f = frame.toTwainFrame(frameUnit_, frameXRes_, frameYRes_);
        std::memcpy(destination, &f, sizeof f);
    };
    auto writeItem = [&](TW_UINT8* destination, TW_UINT32 i) { writeFrame(destination, current_[i]); };
    switch (containerTypeFor(msg)) {
    // A TW_FRAME is four 4-byte TW_FIX32 values, hence 16. The header takes 6 bytes for an array
    // (type and count) and 14 for an enumeration, which adds two 4-byte indices: three frames need
    // 54 or 62 bytes.
    case TWON_ARRAY: return buildArrayContainer(TWTY_FRAME, count, 16, 6, writeItem);
    case TWON_ENUMERATION: {
        // The default's index must refer to the list being sent, not to the default list. With
        // defaults A, B, default B and a current list of just B, it is 0. If the default is
        // absent, -1 is passed and the builder writes 0.
        TW_INT32 def = -1;
        if (defaultIndex_ >= 0 && defaultIndex_ < static_cast<TW_INT32>(default_.size()))
            def = positionOf(default_[defaultIndex_]);
        return buildEnumerationContainer(TWTY_FRAME, count, 16, 14, currentIndex_, def, writeItem);
    }
    default: {
        const InternalFrame* frame = oneValueItem(msg, current_, currentIndex_, default_, defaultIndex_);
        if (!frame)
            return nullptr;
        return buildOneValueContainer(TWTY_FRAME, sizeof(TW_ONEVALUE_FRAME),
                                      offsetof(TW_ONEVALUE_FRAME, Item),
                                      [&](TW_UINT8* destination) { writeFrame(destination, *frame); });
    }
    }
}

TW_INT16 CTWAINContainerFrame::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    // Copied out first, since the frame may be unaligned, then converted from the application's
    // unit.
    auto readFrame = [this](const TW_UINT8* source) {
        TW_FRAME f;
        std::memcpy(&f, source, sizeof f);
        return InternalFrame::fromTwainFrame(f, frameUnit_, frameXRes_, frameYRes_);
    };
    return applyLockedContainer(capability, TWON_ENUMERATION, condition,
                                [&](const TW_UINT8* data, TW_UINT16 conType) -> TW_INT16 {
        // ItemType is the first field of both container kinds, so it can be read before they are
        // told apart.
        const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
        if (conType == TWON_ONEVALUE) {
            if (incomingType != TWTY_FRAME)
                return TWRC_SUCCESS;
            if (getType_ != TWON_ENUMERATION && getType_ != TWON_ONEVALUE) {
                condition = TWCC_CAPBADOPERATION;
                return TWRC_FAILURE;
            }
            current_.assign(1, readFrame(data + offsetof(TW_ONEVALUE_FRAME, Item)));
            currentIndex_ = 0;
            return TWRC_SUCCESS;
        }
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        if (incomingType != TWTY_FRAME) {
            condition = TWCC_CAPBADOPERATION;
            return TWRC_FAILURE;
        }
        // The count is the application's claim and the handle gives no size, so it is checked
        // before any frame is read: 64 passes, 65 is refused.
        if (e->NumItems == 0 || e->NumItems > kMaxFrames) {
            condition = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        // Collected aside, so the current list changes only once all frames are read. It is not
        // empty here, which makes index 0 valid.
        std::vector<InternalFrame> frames;
        for (TW_UINT32 i = 0; i < e->NumItems; ++i)
            frames.push_back(readFrame(data + offsetof(TW_ENUMERATION, ItemList) + 16 * i));
        current_ = std::move(frames);
        currentIndex_ = 0;
        return TWRC_SUCCESS;
    });
}
