#include "core/twainds_base.h"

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
