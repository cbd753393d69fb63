#include "core/twainds_base.h"

// The settings blob can be read and restored only while the source is open and not enabled.
TW_UINT16 CTWAINDS_Base::onCustomDsData(TW_UINT16 MSG, pTW_CUSTOMDSDATA pData)
{
    const bool known = MSG == MSG_GET || MSG == MSG_SET;
    if (known && state_.load() != 4)
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    switch (MSG) {
    case MSG_GET: return saveSettingsBlob(pData);
    case MSG_SET: return loadSettingsBlob(pData);
    default: return refuse(TWCC_BADPROTOCOL);
    }
}
