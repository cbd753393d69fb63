#include "caps/container_frame.h"

#include "core/dsm_link.h"

#include <cstring>

namespace {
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

bool CTWAINContainerFrame::addFrame(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, bool isDefault)
{
    const InternalFrame frame(left, top, right, bottom);
    current_.push_back(frame);
    default_.push_back(frame);
    if (defaultIndex_ == -1 || isDefault)
        currentIndex_ = defaultIndex_ = positionIn(current_, frame, sameFrame);
    return true;
}

bool CTWAINContainerFrame::currentFrame(InternalFrame& out) const
{
    if (!(supportedMessages_ & TWQC_GETCURRENT))
        return false;
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<TW_INT32>(current_.size()))
        return false;
    out = current_[currentIndex_];
    return true;
}

bool CTWAINContainerFrame::defaultFrame(InternalFrame& out) const
{
    if (!(supportedMessages_ & TWQC_GETDEFAULT))
        return false;
    if (defaultIndex_ < 0 || defaultIndex_ >= static_cast<TW_INT32>(default_.size()))
        return false;
    out = default_[defaultIndex_];
    return true;
}

bool CTWAINContainerFrame::setCurrentFrame(const InternalFrame& frame)
{
    if (defaultIndex_ == -1)
        return false;
    current_.assign(1, frame);
    currentIndex_ = 0;
    return true;
}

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
    TW_UINT8* data = nullptr;
    TW_HANDLE handle = nullptr;
    switch (containerTypeFor(msg)) {
    case TWON_ARRAY: {
        handle = allocateLocked(16 * count + 6, data);
        if (!handle)
            return nullptr;
        auto* a = reinterpret_cast<pTW_ARRAY>(data);
        a->ItemType = TWTY_FRAME;
        a->NumItems = count;
        for (TW_UINT32 i = 0; i < count; ++i)
            writeFrame(data + offsetof(TW_ARRAY, ItemList) + 16 * i, current_[i]);
        break;
    }
    case TWON_ENUMERATION: {
        handle = allocateLocked(16 * count + 14, data);
        if (!handle)
            return nullptr;
        auto* e = reinterpret_cast<pTW_ENUMERATION>(data);
        e->ItemType = TWTY_FRAME;
        e->NumItems = count;
        e->CurrentIndex = static_cast<TW_UINT32>(currentIndex_);
        TW_INT32 def = -1;
        if (defaultIndex_ >= 0 && defaultIndex_ < static_cast<TW_INT32>(default_.size()))
            def = positionOf(default_[defaultIndex_]);
        e->DefaultIndex = def < 0 ? 0 : static_cast<TW_UINT32>(def);
        for (TW_UINT32 i = 0; i < count; ++i)
            writeFrame(data + offsetof(TW_ENUMERATION, ItemList) + 16 * i, current_[i]);
        break;
    }
    default: {
        const bool wantDefault = msg == MSG_GETDEFAULT;
        const auto& list = wantDefault ? default_ : current_;
        const TW_INT32 index = wantDefault ? defaultIndex_ : currentIndex_;
        if (index < 0 || index >= static_cast<TW_INT32>(list.size()))
            return nullptr;
        handle = allocateLocked(sizeof(TW_ONEVALUE_FRAME), data);
        if (!handle)
            return nullptr;
        reinterpret_cast<pTW_ONEVALUE>(data)->ItemType = TWTY_FRAME;
        writeFrame(data + offsetof(TW_ONEVALUE_FRAME, Item), list[index]);
        break;
    }
    }
    unlockHandle(handle);
    return handle;
}

TW_INT16 CTWAINContainerFrame::applySet(pTW_CAPABILITY capability, TW_INT16& condition)
{
    condition = TWCC_SUCCESS;
    if (!capability || (capability->ConType != TWON_ONEVALUE && capability->ConType != TWON_ENUMERATION)) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    auto* data = static_cast<TW_UINT8*>(DsmLock(capability->hContainer));
    if (!data) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    auto readFrame = [this](const TW_UINT8* source) {
        TW_FRAME f;
        std::memcpy(&f, source, sizeof f);
        return InternalFrame::fromTwainFrame(f, frameUnit_, frameXRes_, frameYRes_);
    };
    TW_INT16 result = TWRC_SUCCESS;
    const TW_UINT16 incomingType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
    if (capability->ConType == TWON_ONEVALUE) {
        if (incomingType == TWTY_FRAME) {
            if (getType_ != TWON_ENUMERATION && getType_ != TWON_ONEVALUE) {
                condition = TWCC_CAPBADOPERATION;
                result = TWRC_FAILURE;
            } else {
                current_.assign(1, readFrame(data + offsetof(TW_ONEVALUE_FRAME, Item)));
                currentIndex_ = 0;
            }
        }
    } else {
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        if (incomingType != TWTY_FRAME) {
            condition = TWCC_CAPBADOPERATION;
            result = TWRC_FAILURE;
        } else if (e->NumItems == 0) {
            condition = TWCC_BADVALUE;
            result = TWRC_FAILURE;
        } else {
            std::vector<InternalFrame> frames;
            for (TW_UINT32 i = 0; i < e->NumItems; ++i)
                frames.push_back(readFrame(data + offsetof(TW_ENUMERATION, ItemList) + 16 * i));
            current_ = std::move(frames);
            currentIndex_ = 0;
        }
    }
    DsmUnlock(capability->hContainer);
    return result;
}
