#include "core/twainds_base.h"

// Hooks of the capability negotiation. The connection class supplies the capability table;
// until it holds capabilities that need them these leave every value as it is.

TW_UINT16 CTWAINDS_Base::refreshFrameUnits(CTWAINContainer*)
{
    return TWRC_SUCCESS;
}

int CTWAINDS_Base::checkValueBeforeSet(TW_UINT16, TW_UINT16, TW_MEMREF)
{
    return 0;
}

TW_UINT16 CTWAINDS_Base::convertForApplication(pTW_CAPABILITY capability)
{
    return capability->hContainer ? TWRC_SUCCESS : refuse(TWCC_LOWMEMORY);
}

TW_UINT16 CTWAINDS_Base::convertFromApplication(pTW_CAPABILITY)
{
    return TWRC_SUCCESS;
}

TW_UINT16 CTWAINDS_Base::applyDependencies(TW_UINT16, TW_UINT16)
{
    return TWRC_SUCCESS;
}

bool CTWAINDS_Base::clampFrame(InternalFrame&, bool& changed)
{
    changed = false;
    return true;
}

bool CTWAINDS_Base::currentUnitsAndResolution(int& unit, float& xres, float& yres)
{
    unit = TWUN_INCHES;
    xres = yres = 0;
    raiseCondition(TWCC_OPERATIONERROR);
    return true;
}
