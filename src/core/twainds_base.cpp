/*
 * Initialises a connection's plain records and supplies the state and condition helpers its
 * handlers share. A refusal stores its code through the virtual raiseCondition, where it stays
 * until onStatus swaps it out or another code replaces it. The handlers at the end only refuse, so
 * a derived class must override them to offer those operations.
 */
#include "core/twainds_base.h"

#include "core/connection_list.h"
#include "common/dsm_link.h"

#include <cstring>

CTWAINDS_Base::CTWAINDS_Base()
{
    identity_ = dataSourceIdentityCopy();
    // A zero Id means not open: onIdentity tests it on MSG_OPENDS.
    std::memset(&appIdentity_, 0, sizeof appIdentity_);
    std::memset(fileName_, 0, sizeof fileName_);
    std::memset(defaultFileName_, 0, sizeof defaultFileName_);
    std::memset(&imageInfo_, 0, sizeof imageInfo_);
    std::memset(&pendingXfers_, 0, sizeof pendingXfers_);
}

CTWAINDS_Base::~CTWAINDS_Base()
{
    std::memset(&identity_, 0, sizeof identity_);
    std::memset(&appIdentity_, 0, sizeof appIdentity_);
    if (imageData_) {
        DsmFree(imageData_);
        imageData_ = nullptr;
    }
}

TW_UINT16 CTWAINDS_Base::conditionCode() const
{
    // Unlike onStatus, this read leaves the code stored.
    return conditionCode_.load();
}

void CTWAINDS_Base::raiseCondition(TW_UINT16 condition)
{
    conditionCode_.store(condition);
}

TW_UINT16 CTWAINDS_Base::refuse(TW_UINT16 condition)
{
    raiseCondition(condition);
    return TWRC_FAILURE;
}

bool CTWAINDS_Base::stateIn(std::initializer_list<TW_INT32> allowed) const
{
    // Loaded once, so all comparisons see one state even if another thread changes it.
    const TW_INT32 now = state_.load();
    for (TW_INT32 s : allowed)
        if (s == now)
            return true;
    return false;
}

bool CTWAINDS_Base::transitionState(TW_INT32 from, TW_INT32 to)
{
    // With state 7, a move from 5 to 6 returns false and leaves 7; only the local from is
    // overwritten.
    return state_.compare_exchange_strong(from, to);
}

TW_UINT16 CTWAINDS_Base::onExtImageInfo(TW_UINT16, TW_MEMREF)
{
    return refuse(TWCC_CAPUNSUPPORTED);
}

TW_UINT16 CTWAINDS_Base::onImageLayout(TW_UINT16, pTW_IMAGELAYOUT)
{
    return refuse(TWCC_CAPUNSUPPORTED);
}

TW_UINT16 CTWAINDS_Base::saveSettingsBlob(pTW_CUSTOMDSDATA)
{
    return refuse(TWCC_BADPROTOCOL);
}

TW_UINT16 CTWAINDS_Base::loadSettingsBlob(pTW_CUSTOMDSDATA)
{
    return refuse(TWCC_BADPROTOCOL);
}
