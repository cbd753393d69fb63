/*
 * Routes a triplet to its handler by data group first and DAT second, casting the untyped pData to
 * the record that DAT implies. MSG is passed on unread, so judging it is left to the handlers,
 * whose return code goes straight back to the caller.
 */
#include "core/twainds_base.h"

TW_UINT16 CTWAINDS_Base::dispatchTriplet(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                         TW_UINT16 MSG, TW_MEMREF pData)
{
    switch (DG) {
    case DG_CONTROL:
        switch (DAT) {
        // A new case must pair its DAT with the matching record type, since static_cast checks
        // nothing at run time.
        case DAT_CAPABILITY: return onCapability(MSG, static_cast<pTW_CAPABILITY>(pData));
        case DAT_EVENT: return onEvent(MSG, static_cast<pTW_EVENT>(pData));
        case DAT_IDENTITY: return onIdentity(pOrigin, MSG, static_cast<pTW_IDENTITY>(pData));
        case DAT_PENDINGXFERS: return onPendingXfers(MSG, static_cast<pTW_PENDINGXFERS>(pData));
        case DAT_SETUPMEMXFER: return onSetupMemXfer(MSG, static_cast<pTW_SETUPMEMXFER>(pData));
        case DAT_SETUPFILEXFER: return onSetupFileXfer(MSG, static_cast<pTW_SETUPFILEXFER>(pData));
        case DAT_STATUS: return onStatus(MSG, static_cast<pTW_STATUS>(pData));
        case DAT_USERINTERFACE: return onUserInterface(MSG, static_cast<pTW_USERINTERFACE>(pData));
        case DAT_XFERGROUP: return onXferGroup(MSG, static_cast<pTW_UINT32>(pData));
        case DAT_CUSTOMDSDATA: return onCustomDsData(MSG, static_cast<pTW_CUSTOMDSDATA>(pData));
        case DAT_ENTRYPOINT: return onEntryPoint(MSG, static_cast<pTW_ENTRYPOINT>(pData));
        // An unknown DAT gives TWCC_BADPROTOCOL in this group, but TWCC_CAPUNSUPPORTED under
        // DG_IMAGE, as does an unknown group.
        default: return refuse(TWCC_BADPROTOCOL);
        }
    case DG_IMAGE:
        switch (DAT) {
        case DAT_IMAGEINFO: return onImageInfo(MSG, static_cast<pTW_IMAGEINFO>(pData));
        case DAT_IMAGELAYOUT: return onImageLayout(MSG, static_cast<pTW_IMAGELAYOUT>(pData));
        case DAT_IMAGEMEMXFER: return onImageMemXfer(MSG, static_cast<pTW_IMAGEMEMXFER>(pData));
        case DAT_IMAGENATIVEXFER:
            // Null is refused before the handler runs, so it gives TWCC_BADVALUE whatever the MSG
            // or state.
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
