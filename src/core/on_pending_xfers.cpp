#include "core/twainds_base.h"

// The state checks and the null handling of the three messages belong to the operations:
// ending a transfer in the wrong state still tells the user interface, and a reset changes the
// state before it looks at the data.
TW_UINT16 CTWAINDS_Base::onPendingXfers(TW_UINT16 MSG, pTW_PENDINGXFERS pData)
{
    switch (MSG) {
    case MSG_ENDXFER: return finishTransfer(pData);
    case MSG_GET: return reportPendingTransfers(pData);
    case MSG_RESET: return discardPendingTransfers(pData);
    default: return refuse(TWCC_BADPROTOCOL);
    }
}
