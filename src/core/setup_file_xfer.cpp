// The target of the file transfer: a name and one of the formats ICAP_IMAGEFILEFORMAT offers.
// The state checks and the null record are handled by the routing.

#include "core/capability_values.h"
#include "core/twainds_base.h"

#include <cstring>

namespace {

// At most 255 characters: an application's name that fills the whole field without a
// terminator is cut there.
void copyName(char* to, const char* from)
{
    std::size_t length = 0;
    while (length < 255 && from[length] != '\0')
        ++length;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

CTWAINContainerInt* fileFormats(CTWAINDS_Base& source)
{
    return dynamic_cast<CTWAINContainerInt*>(source.lookupContainerQuietly(ICAP_IMAGEFILEFORMAT));
}

} // namespace

TW_UINT16 CTWAINDS_Base::getSetupFileXfer(pTW_SETUPFILEXFER pData)
{
    CTWAINContainerInt* formats = fileFormats(*this);
    std::int32_t format = 0;
    if (!formats || !formats->currentValue(format))
        return refuse(TWCC_BADPROTOCOL);
    copyName(pData->FileName, fileName_);
    pData->Format = static_cast<TW_UINT16>(format);
    return TWRC_SUCCESS;
}

TW_UINT16 CTWAINDS_Base::getDefaultSetupFileXfer(pTW_SETUPFILEXFER pData)
{
    CTWAINContainerInt* formats = fileFormats(*this);
    std::int32_t format = 0;
    if (!formats || !formats->defaultValue(format))
        return refuse(TWCC_BADPROTOCOL);
    copyName(pData->FileName, defaultFileName_);
    pData->Format = static_cast<TW_UINT16>(format);
    return TWRC_SUCCESS;
}

// A format outside the current list is refused with TWRC_CHECKSTATUS and keeps the old name.
TW_UINT16 CTWAINDS_Base::setSetupFileXfer(pTW_SETUPFILEXFER pData)
{
    CTWAINContainerInt* formats = fileFormats(*this);
    if (!formats)
        return refuse(TWCC_BADPROTOCOL);
    if (!formats->setCurrentValue(pData->Format)) {
        raiseCondition(TWCC_BADVALUE);
        return TWRC_CHECKSTATUS;
    }
    copyName(fileName_, pData->FileName);
    return TWRC_SUCCESS;
}

TW_UINT16 CTWAINDS_Base::resetSetupFileXfer(pTW_SETUPFILEXFER pData)
{
    CTWAINContainerInt* formats = fileFormats(*this);
    if (!formats)
        return refuse(TWCC_BADPROTOCOL);
    copyName(fileName_, defaultFileName_);
    formats->reset();
    std::int32_t format = 0;
    formats->currentValue(format);
    copyName(pData->FileName, fileName_);
    pData->Format = static_cast<TW_UINT16>(format);
    return TWRC_SUCCESS;
}
