/*
 * Answers a get with DG_IMAGE and accepts a set only of exactly that value, so DG_IMAGE combined
 * with other bits is refused.
 */
#include "core/twainds_base.h"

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
