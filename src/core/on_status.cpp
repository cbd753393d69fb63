#include "core/twainds_base.h"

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
