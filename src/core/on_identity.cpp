#include "core/twainds_base.h"

#include <cstring>

TW_UINT16 CTWAINDS_Base::onIdentity(pTW_IDENTITY pOrigin, TW_UINT16 MSG, pTW_IDENTITY pData)
{
    switch (MSG) {
    case MSG_GET:
        if (!pData)
            return refuse(TWCC_BADVALUE);
        std::memcpy(pData, &identity_, sizeof identity_);
        return TWRC_SUCCESS;
    case MSG_OPENDS:
        // Already open or in the wrong state: openSource refuses without changing anything.
        if (appIdentity_.Id != 0 || state_.load() != 3)
            return openSource(pOrigin);
        if (!pData)
            return refuse(TWCC_BADVALUE);
        // The DSM's record may be a temporary copy: keep only the Id it assigned us.
        identity_.Id = pData->Id;
        return openSource(pOrigin);
    case MSG_CLOSEDS:
        return closeSource();
    default:
        return refuse(TWCC_BADPROTOCOL);
    }
}
