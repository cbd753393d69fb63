#include "core/twainds_base.h"

#include "core/dsm_link.h"

namespace {
bool deliver(pTW_IDENTITY source, pTW_IDENTITY application, TW_UINT16 msg)
{
    return DsmCall(source, application, DG_CONTROL, DAT_NULL, msg, nullptr) == TWRC_SUCCESS;
}
} // namespace

// Runs on the acquisition thread. The state, counters and image description are complete
// before the notification goes out, and no lock is held while it does: the application may
// ask DAT_IMAGEINFO and transfer from inside its callback. The state stays 6 when the
// notification fails.
bool CTWAINDS_Base::notifyTransferReady()
{
    {
        auto lock = lockTransferInfo();
        if (!transitionState(5, 6)) {
            raiseCondition(TWCC_SEQERROR);
            return false;
        }
        ++documentNumber_;
        ++pageNumber_;
        fillImageInfo(&imageInfo_);
    }
    return deliver(&identity_, &appIdentity_, MSG_XFERREADY);
}

bool CTWAINDS_Base::notifyCloseRequest()
{
    {
        auto lock = lockTransferInfo();
        if (state_.load() == 6) {
            TW_PENDINGXFERS discarded{};
            discardPendingTransfers(&discarded);
        }
        if (state_.load() != 5) {
            raiseCondition(TWCC_SEQERROR);
            return false;
        }
    }
    return deliver(&identity_, &appIdentity_, MSG_CLOSEDSREQ);
}

bool CTWAINDS_Base::notifyCloseOk()
{
    if (state_.load() != 5) {
        raiseCondition(TWCC_SEQERROR);
        return false;
    }
    return deliver(&identity_, &appIdentity_, MSG_CLOSEDSOK);
}

// The source has no device events.
bool CTWAINDS_Base::notifyDeviceEvent()
{
    return false;
}
