/*
 * Checks message, state and record in that order, so the first failure picks the condition code.
 */
#include "core/twainds_base.h"

TW_UINT16 CTWAINDS_Base::onSetupMemXfer(TW_UINT16 MSG, pTW_SETUPMEMXFER pData)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (!stateIn({4, 5, 6}))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    return fillSetupMemXfer(pData);
}
