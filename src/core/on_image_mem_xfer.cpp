/*
 * Refuses a wrong message, state or null record before transferMemoryStrip; state 7 is accepted
 * too.
 */
#include "core/twainds_base.h"

TW_UINT16 CTWAINDS_Base::onImageMemXfer(TW_UINT16 MSG, pTW_IMAGEMEMXFER pData)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (!stateIn({6, 7}))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    return transferMemoryStrip(pData);
}

