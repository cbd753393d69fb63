/*
 * Reads, resets and sets the image layout by translating between the application's frame, in
 * current units and resolution, and the frames held by framesContainer_. State is checked first,
 * then the data pointer, and then the message is carried out. A set is rebuilt as an ICAP_FRAMES
 * capability, so it passes through the container's applySet and then applyDependencies. The
 * document and page counters are shared with the transfer code and are touched under the transfer
 * lock.
 */
#include "core/twainds_freeimage.h"

#include "caps/units.h"
#include "common/dsm_link.h"

TW_UINT16 CTWAINDS_FreeImage::onImageLayout(TW_UINT16 MSG, pTW_IMAGELAYOUT pData)
{
    switch (MSG) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
        if (!stateIn({4, 5, 6}))
            return refuse(TWCC_SEQERROR);
        break;
    case MSG_SET:
    case MSG_RESET:
        if (state_.load() != 4)
            return refuse(TWCC_SEQERROR);
        break;
    default:
        break;
    }
    // An unknown MSG also gets here, in any state: null data gives TWCC_BADVALUE, otherwise the
    // next switch answers TWCC_BADPROTOCOL.
    if (!pData)
        return refuse(TWCC_BADVALUE);

    int unit;
    float xres, yres;
    switch (MSG) {
    case MSG_RESET: {
        CTWAINContainer* sizes = lookupContainerQuietly(ICAP_SUPPORTEDSIZES);
        if (!sizes)
            return refuse(TWCC_CAPBADOPERATION);
        // The reset acts on the supported size, and applyDependencies must succeed before the
        // layout is read back, so the answer shows the frame as it stands afterwards.
        sizes->reset();
        const TW_UINT16 applied = applyDependencies(MSG_RESET, ICAP_SUPPORTEDSIZES);
        if (applied != TWRC_SUCCESS)
            return applied;
        return onImageLayout(MSG_GETCURRENT, pData);
    }
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        InternalFrame frame;
        const bool known = MSG == MSG_GETDEFAULT ? framesContainer_->defaultFrame(frame)
                                                 : framesContainer_->currentFrame(frame);
        if (!known)
            return refuse(TWCC_CAPBADOPERATION);
        // A non-zero return means failure here.
        if (currentUnitsAndResolution(unit, xres, yres))
            return TWRC_FAILURE;
        pData->Frame = frame.toTwainFrame(unit, xres, yres);
        {
            auto lock = lockTransferInfo();
            pData->DocumentNumber = static_cast<TW_UINT32>(documentNumber_);
            pData->PageNumber = static_cast<TW_UINT32>(pageNumber_);
        }
        const TW_INT32 position = framesContainer_->positionOf(frame);
        pData->FrameNumber = position < 0 ? 0xFFFFFFFFu : static_cast<TW_UINT32>(position);
        return TWRC_SUCCESS;
    }
    case MSG_SET:
        break;
    default:
        return refuse(TWCC_BADPROTOCOL);
    }

    // MSG_SET: the frame is clamped and applied as a one-value set of ICAP_FRAMES; the
    // counters of the request are taken over whatever became of the frame.
    TW_UINT16 result = TWRC_SUCCESS;
    if (currentUnitsAndResolution(unit, xres, yres)) {
        result = TWRC_FAILURE;
    } else {
        InternalFrame frame = InternalFrame::fromTwainFrame(pData->Frame, unit, xres, yres);
        bool changed = false;
        if (!clampFrame(frame, changed)) {
            result = refuse(TWCC_BADVALUE);
        } else {
            // A clamped frame is still applied; TWRC_CHECKSTATUS tells the application it differs
            // from the request, unless a later failure overwrites the result.
            if (changed)
                result = TWRC_CHECKSTATUS;
            // The container is given the same unit and resolutions that encode the item below, so
            // this comes before applySet.
            framesContainer_->setFrameUnits(unit, xres, yres);
            DsmBlock block(sizeof(TW_ONEVALUE_FRAME));
            auto* one = block.data<TW_ONEVALUE_FRAME>();
            if (!one) {
                result = refuse(TWCC_CAPBADOPERATION);
            } else {
                one->ItemType = TWTY_FRAME;
                one->Item = frame.toTwainFrame(unit, xres, yres);
                // Unlocked before the handle is passed on; the pointer must not be used from here.
                block.unlock();
                TW_CAPABILITY cap{ICAP_FRAMES, TWON_ONEVALUE, block.handle()};
                TW_INT16 condition = TWCC_SUCCESS;
                if (framesContainer_->applySet(&cap, condition) == TWRC_SUCCESS) {
                    if (applyDependencies(MSG_SET, ICAP_FRAMES) != TWRC_SUCCESS)
                        result = TWRC_FAILURE;
                } else {
                    result = refuse(static_cast<TW_UINT16>(condition));
                }
            }
        }
    }
    auto lock = lockTransferInfo();
    // 0xFFFFFFFF leaves a counter as it was: document 7 with page 0xFFFFFFFF changes the document
    // number alone.
    if (pData->DocumentNumber != 0xFFFFFFFFu)
        documentNumber_ = static_cast<TW_INT32>(pData->DocumentNumber);
    if (pData->PageNumber != 0xFFFFFFFFu)
        pageNumber_ = static_cast<TW_INT32>(pData->PageNumber);
    return result;
}
