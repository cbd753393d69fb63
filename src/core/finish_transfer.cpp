// MSG_ENDXFER: one image done; either the next one is acquired at once (feeder runs) or the
// source returns to state 5. The source's own close request waits for the last announced image.

#include "common/console_log.h"
#include "core/capability_values.h"
#include "core/twainds_freeimage.h"

// The user interface hears of every end of transfer, also of one refused for the wrong state.
// The next image of a feeder run is acquired on this thread, without a new announcement.
TW_UINT16 CTWAINDS_FreeImage::finishTransfer(pTW_PENDINGXFERS pData)
{
    if (!stateIn({6, 7})) {
        if (ui_)
            ui_->imageTransferred();
        return refuse(TWCC_SEQERROR);
    }

    TW_UINT16 count;
    {
        auto lock = lockTransferInfo();
        if (pendingXfers_.Count != 0xFFFF && pendingXfers_.Count != 0)
            --pendingXfers_.Count;
        if (!scanner_.hasDocument())
            pendingXfers_.Count = 0;
        count = pendingXfers_.Count;
    }

    if (cancelRequested_.exchange(false)) {
        count = 0;
    } else if (count != 0) {
        bool autoFeed = false;
        if (currentBoolValue(*this, CAP_AUTOFEED, autoFeed) && autoFeed) {
            if (!ui_ || !ui_->acquireNextImage()) {
                noteScannerFailure();
                consoleLog(LogChannel::Error, LogLevel::Always,
                           "There was an error while prepping the image for scanning");
                count = 0;
            }
        } else {
            count = 0;
        }
    }

    // The state is final before the user interface hears of the transfer: its windows may
    // live on a thread of their own and ask to be closed at once, which only state 5 allows.
    TW_UINT16 result = TWRC_SUCCESS;
    {
        auto lock = lockTransferInfo();
        pendingXfers_.Count = count;
        state_.store(5);
        if (!pData) {
            raiseCondition(TWCC_BADVALUE);
            result = TWRC_CHECKSTATUS;
        } else {
            *pData = pendingXfers_;
            if (count != 0)
                state_.store(6);
        }
    }
    if (ui_)
        ui_->imageTransferred();
    if (count == 0)
        releaseHeldCloseRequest();
    return result;
}

// Once per run: the end of the run and the end of its last transfer may both ask, in either
// order, depending on which thread the windows live on.
bool CTWAINDS_FreeImage::requestCloseWhenTransferred()
{
    {
        auto lock = lockTransferInfo();
        if (automaticCloseAsked_.exchange(true))
            return true;
        if (stateIn({6, 7})) {
            closeRequestHeld_.store(true);
            return true;
        }
    }
    return notifyCloseRequest();
}

void CTWAINDS_FreeImage::releaseHeldCloseRequest()
{
    if (state_.load() == 5 && closeRequestHeld_.exchange(false) && ui_)
        ui_->sendHeldCloseRequest();
}

TW_UINT16 CTWAINDS_FreeImage::onPendingXfers(TW_UINT16 MSG, pTW_PENDINGXFERS pData)
{
    const TW_UINT16 result = CTWAINDS_Base::onPendingXfers(MSG, pData);
    if (MSG == MSG_RESET)
        releaseHeldCloseRequest();
    return result;
}
