#include "core/twainds_base.h"

// A null pData was already refused by the routing.
TW_UINT16 CTWAINDS_Base::onImageNativeXfer(TW_UINT16 MSG, pTW_HANDLE pData)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    return transferNative(pData);
}

