/*
 * Routes the four messages, checking message and state first and the record second.
 */
#include "core/twainds_base.h"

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
        // Stricter than a set, which states 5 and 6 also accept.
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
    // Only MSG_RESET gets here; the first switch refused unknown messages.
    default: return resetSetupFileXfer(pData);
    }
}

