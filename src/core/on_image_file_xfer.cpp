/*
 * Checks the message, then state 6, before transferFile does the work.
 */
#include "core/twainds_base.h"

TW_UINT16 CTWAINDS_Base::onImageFileXfer(TW_UINT16 MSG)
{
    if (MSG != MSG_GET)
        return refuse(TWCC_BADPROTOCOL);
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    return transferFile();
}

