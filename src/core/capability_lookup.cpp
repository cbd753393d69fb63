#include "core/twainds_freeimage.h"

#include "caps/container_bool.h"
#include "caps/container_string.h"

CTWAINContainer* CTWAINDS_FreeImage::lookupContainer(TW_UINT16 capability)
{
    switch (capability) {
    case ICAP_FRAMES:
        return framesContainer_.get();
    case ICAP_BITDEPTH: {
        auto* pixel = dynamic_cast<CTWAINContainerInt*>(CTWAINDS_Base::lookupContainer(ICAP_PIXELTYPE));
        std::int32_t pixelType = 0;
        if (!pixel || !pixel->currentValue(pixelType))
            return nullptr;
        const auto it = bitDepthContainers_.find(static_cast<TW_UINT16>(pixelType));
        if (it == bitDepthContainers_.end()) {
            raiseCondition(TWCC_CAPUNSUPPORTED);
            return nullptr;
        }
        return it->second.get();
    }
    default:
        break;
    }
    CTWAINContainer* container = CTWAINDS_Base::lookupContainer(capability);
    // These answer what the scanner says right now.
    if (capability == CAP_FEEDERLOADED || capability == CAP_DEVICEONLINE) {
        if (auto* b = dynamic_cast<CTWAINContainerBool*>(container))
            b->setCurrentValue(capability == CAP_FEEDERLOADED ? scanner_.hasDocument() : scanner_.isDeviceOnline());
    } else if (capability == CAP_SERIALNUMBER) {
        if (auto* s = dynamic_cast<CTWAINContainerString*>(container))
            s->setCurrentValue(scanner_.serialNumber());
    } else if (capability == CUSTCAP_DOCS_IN_ADF) {
        if (auto* i = dynamic_cast<CTWAINContainerInt*>(container))
            i->setCurrentValue(scanner_.maxDocuments);
    } else if (capability == CUSTCAP_POSTPROCESS_LEVEL || capability == CUSTCAP_POSTPROCESS_USED) {
        if (auto* i = dynamic_cast<CTWAINContainerInt*>(container))
            i->setCurrentValue(capability == CUSTCAP_POSTPROCESS_LEVEL ? scanner_.postProcessLevel()
                                                                       : scanner_.postProcessLevelUsed());
    }
    return container;
}

// The application's enhancement level reaches the scanner as soon as it is set or reset.
void CTWAINDS_FreeImage::applyPostProcessLevel()
{
    auto* levels = dynamic_cast<CTWAINContainerInt*>(CTWAINDS_Base::lookupContainer(CUSTCAP_POSTPROCESS_LEVEL));
    std::int32_t level = 0;
    if (levels && levels->currentValue(level))
        scanner_.setApplicationPostProcessLevel(level);
}

int CTWAINDS_FreeImage::checkValueBeforeSet(TW_UINT16 capability, TW_UINT16 conType, TW_MEMREF data)
{
    // The base checks run first, and their refusal or adjustment is returned unchanged.
    const int result = CTWAINDS_Base::checkValueBeforeSet(capability, conType, data);
    if (result != 0 || capability != CUSTCAP_DOCS_IN_ADF)
        return result;
    if (conType != TWON_ONEVALUE)
        return 1;
    const auto* one = static_cast<const TW_ONEVALUE*>(data);
    // Read as signed 16 bits, so 0xFFFF becomes -1 and is refused, while 0 is accepted.
    const auto count = static_cast<std::int16_t>(one->Item & 0xffff);
    if (count < 0)
        return 1;
    // The application's document count takes effect in the scanner at once.
    scanner_.maxDocuments = count;
    return 0;
}
