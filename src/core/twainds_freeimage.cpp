#include "core/twainds_freeimage.h"

#include "core/connection_list.h"

#include <cstring>

CTWAINDS_FreeImage::CTWAINDS_FreeImage(const TW_IDENTITY& application)
    : creationIdentity_(application)
{
}

// The bridge goes first, and ui() names it until it is gone: its closing waits for the
// acquisition threads, which may reach it through this connection meanwhile.
CTWAINDS_FreeImage::~CTWAINDS_FreeImage()
{
    if (UserInterfacePort* bridge = ui_.get())
        ui_.get_deleter()(bridge);
    (void)ui_.release();
    capabilities_.clear();
    framesContainer_.reset();
    bitDepthContainers_.clear();
}

void CTWAINDS_FreeImage::copySourceIdentity(pTW_IDENTITY identity)
{
    if (identity)
        *identity = dataSourceIdentityCopy();
}

TW_UINT16 CTWAINDS_FreeImage::openSource(pTW_IDENTITY application)
{
    if (appIdentity_.Id != 0)
        return refuse(TWCC_MAXCONNECTIONS);
    if (state_.load() != 3)
        return refuse(TWCC_SEQERROR);
    std::memcpy(&appIdentity_, application, sizeof appIdentity_);
    {
        auto lock = lockTransferInfo();
        documentNumber_ = 0;
        pageNumber_ = 0;
    }
    if (!scanner_.resetSettings())
        return refuse(TWCC_BUMMER);
    state_.store(4);
    return TWRC_SUCCESS;
}

TW_UINT16 CTWAINDS_FreeImage::closeSource()
{
    if (state_.load() != 4)
        return refuse(TWCC_SEQERROR);
    std::memset(&appIdentity_, 0, sizeof appIdentity_);
    return TWRC_SUCCESS;
}

// The source never hands messages back through the event: it notifies through the DSM.
TW_UINT16 CTWAINDS_FreeImage::filterEvent(pTW_EVENT pData)
{
    const bool ours = ui_ && ui_->processHostEvent(pData);
    pData->TWMessage = MSG_NULL;
    return ours ? TWRC_DSEVENT : TWRC_NOTDSEVENT;
}

void CTWAINDS_FreeImage::wakeForDeferredNotification()
{
    if (ui_)
        ui_->wakeForDeferredNotification();
}

TW_UINT16 CTWAINDS_FreeImage::reportPendingTransfers(pTW_PENDINGXFERS pData)
{
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    if (!pData) {
        raiseCondition(TWCC_BADVALUE);
        return TWRC_CHECKSTATUS;
    }
    auto lock = lockTransferInfo();
    *pData = pendingXfers_;
    return TWRC_SUCCESS;
}

// Only while the source is enabled (states 5 to 7): the pending images are dropped and the
// source stays enabled (state 5), even when the record to report into is missing. Before the
// enable there is nothing to drop, and moving to state 5 would leave the application with a
// source that refuses every capability.
TW_UINT16 CTWAINDS_FreeImage::discardPendingTransfers(pTW_PENDINGXFERS pData)
{
    auto lock = lockTransferInfo();
    if (!stateIn({5, 6, 7}))
        return refuse(TWCC_SEQERROR);
    pendingXfers_.Count = 0;
    state_.store(5);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    *pData = pendingXfers_;
    return TWRC_SUCCESS;
}

