#include "core/twainds_base.h"

#include "core/dsm_link.h"

// The DSM's entry points are shared by all connections; a null record clears them, after which
// global memory is used and the DSM is loaded by path for notifications.
TW_UINT16 CTWAINDS_Base::onEntryPoint(TW_UINT16 MSG, pTW_ENTRYPOINT pData)
{
    if (MSG != MSG_SET)
        return refuse(TWCC_BADPROTOCOL);
    DsmSetEntryPoints(pData);
    return TWRC_SUCCESS;
}
