// Every triplet that reaches a connection: the routing by data group and data argument type,
// and the handler of each. The order of the checks of each handler is in twainds_base.h.

#include "core/twainds_base.h"

#include "common/dsm_link.h"

#include <cstring>

TW_UINT16 CTWAINDS_Base::dispatchTriplet(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                         TW_UINT16 MSG, TW_MEMREF pData)
{
    switch (DG) {
    case DG_CONTROL:
        switch (DAT) {
        case DAT_CAPABILITY: return onCapability(MSG, static_cast<pTW_CAPABILITY>(pData));
        case DAT_EVENT: return onEvent(MSG, static_cast<pTW_EVENT>(pData));
        case DAT_IDENTITY: return onIdentity(pOrigin, MSG, static_cast<pTW_IDENTITY>(pData));
        case DAT_PENDINGXFERS: return onPendingXfers(MSG, static_cast<pTW_PENDINGXFERS>(pData));
        case DAT_SETUPMEMXFER: return onSetupMemXfer(MSG, static_cast<pTW_SETUPMEMXFER>(pData));
        case DAT_SETUPFILEXFER: return onSetupFileXfer(MSG, static_cast<pTW_SETUPFILEXFER>(pData));
        case DAT_STATUS: return onStatus(MSG, static_cast<pTW_STATUS>(pData));
        case DAT_STATUSUTF8: return onStatusUtf8(MSG, static_cast<pTW_STATUSUTF8>(pData));
        case DAT_USERINTERFACE: return onUserInterface(MSG, static_cast<pTW_USERINTERFACE>(pData));
        case DAT_XFERGROUP: return onXferGroup(MSG, static_cast<pTW_UINT32>(pData));
        case DAT_CUSTOMDSDATA: return onCustomDsData(MSG, static_cast<pTW_CUSTOMDSDATA>(pData));
        case DAT_ENTRYPOINT: return onEntryPoint(MSG, static_cast<pTW_ENTRYPOINT>(pData));
        default: return refuse(TWCC_BADPROTOCOL);
        }
    case DG_IMAGE:
        switch (DAT) {
        case DAT_IMAGEINFO: return onImageInfo(MSG, static_cast<pTW_IMAGEINFO>(pData));
        case DAT_IMAGELAYOUT: return onImageLayout(MSG, static_cast<pTW_IMAGELAYOUT>(pData));
        case DAT_IMAGEMEMXFER: return onImageMemXfer(MSG, static_cast<pTW_IMAGEMEMXFER>(pData));
        case DAT_IMAGENATIVEXFER:
            if (!pData)
                return refuse(TWCC_BADVALUE);
            return onImageNativeXfer(MSG, static_cast<pTW_HANDLE>(pData));
        case DAT_IMAGEFILEXFER: return onImageFileXfer(MSG);
        case DAT_EXTIMAGEINFO: return onExtImageInfo(MSG, pData);
        default: return refuse(TWCC_CAPUNSUPPORTED);
        }
    default: return refuse(TWCC_CAPUNSUPPORTED);
    }
}

TW_UINT16 CTWAINDS_Base::acceptGet(TW_UINT16 MSG, std::initializer_list<TW_INT32> states, const void* pData)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (!stateIn(states))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    return TWRC_SUCCESS;
}

// Reports the stored condition once: reading it resets it to TWCC_SUCCESS. Data is left as the
// application passed it.
TW_UINT16 CTWAINDS_Base::onStatus(TW_UINT16 MSG, pTW_STATUS pData)
{
    if (!pData)
        return refuse(TWCC_BADVALUE);
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    pData->ConditionCode = conditionCode_.exchange(TWCC_SUCCESS);
    return TWRC_SUCCESS;
}

// Host events are offered to our user interface while the source is enabled. We never answer
// through TWMessage: our notifications go through the DSM, those for a DSM without entry
// points from here.
TW_UINT16 CTWAINDS_Base::onEvent(TW_UINT16 MSG, pTW_EVENT pData)
{
    if (MSG == MSG_PROCESSEVENT && !stateIn({5, 6, 7}))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    if (MSG != MSG_PROCESSEVENT)
        return refuse(TWCC_BADPROTOCOL);
    const TW_UINT16 rc = filterEvent(pData);
    deliverDeferredNotifications();
    return rc;
}

TW_UINT16 CTWAINDS_Base::onIdentity(pTW_IDENTITY pOrigin, TW_UINT16 MSG, pTW_IDENTITY pData)
{
    switch (MSG) {
    case MSG_GET:
        if (!pData)
            return refuse(TWCC_BADVALUE);
        std::memcpy(pData, &identity_, sizeof identity_);
        return TWRC_SUCCESS;
    case MSG_OPENDS:
        // Already open or in the wrong state: openSource refuses without changing anything.
        if (appIdentity_.Id != 0 || state_.load() != 3)
            return openSource(pOrigin);
        if (!pData)
            return refuse(TWCC_BADVALUE);
        // The DSM's record may be a temporary copy: keep only the Id it assigned us.
        identity_.Id = pData->Id;
        return openSource(pOrigin);
    case MSG_CLOSEDS:
        return closeSource();
    default:
        return refuse(TWCC_BADPROTOCOL);
    }
}

// Each operation checks the state and the record itself: ending a transfer in the wrong state
// still tells the user interface.
TW_UINT16 CTWAINDS_Base::onPendingXfers(TW_UINT16 MSG, pTW_PENDINGXFERS pData)
{
    switch (MSG) {
    case MSG_ENDXFER: return finishTransfer(pData);
    case MSG_GET: return reportPendingTransfers(pData);
    case MSG_RESET: return discardPendingTransfers(pData);
    default: return refuse(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CTWAINDS_Base::onUserInterface(TW_UINT16 MSG, pTW_USERINTERFACE pData)
{
    switch (MSG) {
    case MSG_ENABLEDS:
    case MSG_ENABLEDSUIONLY:
        if (state_.load() != 4)
            return refuse(TWCC_SEQERROR);
        dropDeferredNotifications();
        break;
    case MSG_DISABLEDS:
        if (!stateIn({5, 6}))
            return refuse(TWCC_SEQERROR);
        break;
    default: break;
    }
    if (!pData)
        return refuse(TWCC_BADVALUE);
    switch (MSG) {
    case MSG_ENABLEDS: return enableSource(pData);
    case MSG_ENABLEDSUIONLY: return enableSourceUIOnly(pData);
    case MSG_DISABLEDS: return disableSource();
    default: return refuse(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CTWAINDS_Base::onSetupFileXfer(TW_UINT16 MSG, pTW_SETUPFILEXFER pData)
{
    switch (MSG) {
    case MSG_GET:
    case MSG_GETDEFAULT:
    case MSG_SET:
        if (!stateIn({4, 5, 6}))
            return refuse(TWCC_SEQERROR);
        break;
    case MSG_RESET:
        if (state_.load() != 4)
            return refuse(TWCC_SEQERROR);
        break;
    default: return refuse(TWCC_BADPROTOCOL);
    }
    if (!pData)
        return refuse(TWCC_BADVALUE);
    switch (MSG) {
    case MSG_GET: return getSetupFileXfer(pData);
    case MSG_GETDEFAULT: return getDefaultSetupFileXfer(pData);
    case MSG_SET: return setSetupFileXfer(pData);
    default: return resetSetupFileXfer(pData);
    }
}

TW_UINT16 CTWAINDS_Base::onSetupMemXfer(TW_UINT16 MSG, pTW_SETUPMEMXFER pData)
{
    const TW_UINT16 accepted = acceptGet(MSG, {4, 5, 6}, pData);
    return accepted == TWRC_SUCCESS ? fillSetupMemXfer(pData) : accepted;
}

// The source transfers images only.
TW_UINT16 CTWAINDS_Base::onXferGroup(TW_UINT16 MSG, pTW_UINT32 pData)
{
    if (!pData)
        return refuse(TWCC_BADVALUE);
    switch (MSG) {
    case MSG_GET:
        *pData = DG_IMAGE;
        return TWRC_SUCCESS;
    case MSG_SET:
        return *pData == DG_IMAGE ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    default:
        return refuse(TWCC_BADPROTOCOL);
    }
}

// The settings blob can be read and restored only while the source is open and not enabled.
TW_UINT16 CTWAINDS_Base::onCustomDsData(TW_UINT16 MSG, pTW_CUSTOMDSDATA pData)
{
    const bool known = MSG == MSG_GET || MSG == MSG_SET;
    if (known && state_.load() != 4)
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    switch (MSG) {
    case MSG_GET: return saveSettingsBlob(pData);
    case MSG_SET: return loadSettingsBlob(pData);
    default: return refuse(TWCC_BADPROTOCOL);
    }
}

// The DSM's entry points are shared by all connections; a null record clears them, after which
// global memory is used and the DSM is loaded by path for notifications.
TW_UINT16 CTWAINDS_Base::onEntryPoint(TW_UINT16 MSG, pTW_ENTRYPOINT pData)
{
    if (MSG != MSG_SET)
        return refuse(TWCC_BADPROTOCOL);
    DsmSetEntryPoints(pData);
    return TWRC_SUCCESS;
}

TW_UINT16 CTWAINDS_Base::onImageInfo(TW_UINT16 MSG, pTW_IMAGEINFO pData)
{
    const TW_UINT16 accepted = acceptGet(MSG, {6, 7}, pData);
    return accepted == TWRC_SUCCESS ? fillImageInfo(pData) : accepted;
}

TW_UINT16 CTWAINDS_Base::onImageMemXfer(TW_UINT16 MSG, pTW_IMAGEMEMXFER pData)
{
    const TW_UINT16 accepted = acceptGet(MSG, {6, 7}, pData);
    return accepted == TWRC_SUCCESS ? transferMemoryStrip(pData) : accepted;
}

// A null pData was already refused by the routing.
TW_UINT16 CTWAINDS_Base::onImageNativeXfer(TW_UINT16 MSG, pTW_HANDLE pData)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    return transferNative(pData);
}

TW_UINT16 CTWAINDS_Base::onImageFileXfer(TW_UINT16 MSG)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    return transferFile();
}
