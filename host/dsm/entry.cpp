#include "dsm/dsm.h"

using namespace dsm;

namespace {

// Triplets addressed to the DSM itself (no destination).
TW_UINT16 managerTriplet(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                         TW_MEMREF pData)
{
    if (DG == DG_CONTROL && DAT == DAT_PARENT && MSG == MSG_OPENDSM)
        return openManager(pOrigin);
    if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET)
        return managerStatus(pOrigin, static_cast<pTW_STATUS>(pData));
    if (DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_GET) {
        if (!pData)
            return refuse(pOrigin, TWCC_BADVALUE);
        fillEntryPoint(*static_cast<pTW_ENTRYPOINT>(pData));
        return TWRC_SUCCESS;
    }

    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.find(pOrigin)) {
            r.orphanConditionCode = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
    }
    if (DG != DG_CONTROL)
        return refuse(pOrigin, TWCC_BADPROTOCOL);
    switch (DAT) {
    case DAT_PARENT:
        if (MSG == MSG_CLOSEDSM)
            return closeManager(*pOrigin);
        return refuse(pOrigin, TWCC_BADPROTOCOL);
    case DAT_IDENTITY:
        return identityMessage(*pOrigin, MSG, static_cast<pTW_IDENTITY>(pData));
    case DAT_CALLBACK:
    case DAT_CALLBACK2:
        // A callback belongs to one opened source: it needs a destination.
        return refuse(pOrigin, TWCC_BADDEST);
    default:
        return refuse(pOrigin, TWCC_BADPROTOCOL);
    }
}

} // namespace

extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest,
                                                         TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                         TW_MEMREF pData)
{
    // Notifications come from a source: the origin is the source, the destination its application.
    if (DG == DG_CONTROL && DAT == DAT_NULL)
        return deliverNotification(pOrigin, pDest, MSG);
    if (!pOrigin)
        return refuse(nullptr, TWCC_BADVALUE);
    if (!pDest)
        return managerTriplet(pOrigin, DG, DAT, MSG, pData);

    if (DG == DG_CONTROL && (DAT == DAT_CALLBACK || DAT == DAT_CALLBACK2))
        return registerCallback(*pOrigin, *pDest, DAT, MSG, pData);
    // Opening and closing are the DSM's business even when an application names the source
    // as the destination; forwarding a close would leave us with a source we think is open.
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS)
        return closeSource(*pOrigin, pData ? *static_cast<pTW_IDENTITY>(pData) : *pDest);
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_OPENDS)
        return managerTriplet(pOrigin, DG, DAT, MSG, pData);
    return forwardToSource(*pOrigin, *pDest, DG, DAT, MSG, pData);
}
