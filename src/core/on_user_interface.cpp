/*
 * Checks the state for each message, then the record, then dispatches.
 */
#include "core/twainds_base.h"

TW_UINT16 CTWAINDS_Base::onUserInterface(TW_UINT16 MSG, pTW_USERINTERFACE pData)
{
    switch (MSG) {
    case MSG_ENABLEDS:
    case MSG_ENABLEDSUIONLY:
        if (state_.load() != 4)
            return refuse(TWCC_SEQERROR);
        // Runs before the null check, so an enable refused for a null record has already dropped
        // them.
        dropDeferredNotifications();
        break;
    case MSG_DISABLEDS:
        if (!stateIn({5, 6}))
            return refuse(TWCC_SEQERROR);
        break;
    // An unknown message is refused below, after the null check.
    default: break;
    }
    if (!pData)
        return refuse(TWCC_BADVALUE);
    switch (MSG) {
    case MSG_ENABLEDS: return enableSource(pData);
    case MSG_ENABLEDSUIONLY: return enableSourceUIOnly(pData);
    case MSG_DISABLEDS: return disableSource();
    default: return refuse(TWCC_BADPROTOCOL);
    }
}
