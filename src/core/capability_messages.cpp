#include "core/twainds_base.h"

#include "caps/container_int.h"
#include "common/dsm_link.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// The bytes of an application's container of `conType` whose header is at `data`, for items
// of its own type; 0 when its list claims more than `capacity` items. A type the source does
// not know is copied as its header, which the container then refuses.
TW_UINT32 applicationContainerBytes(TW_UINT16 conType, const TW_UINT8* data, std::size_t capacity, bool takesRange)
{
    const TW_UINT16 itemType = reinterpret_cast<const TW_ONEVALUE*>(data)->ItemType;
    const TW_UINT32 itemSize = itemSizeOf(itemType);  // packed in lists
    switch (conType) {
    case TWON_ONEVALUE:  // an item of up to four bytes fills the whole 32-bit field
        return TW_UINT32(offsetof(TW_ONEVALUE, Item)) + std::max<TW_UINT32>(itemSize, 4);
    case TWON_RANGE:  // read whole only by a capability that takes ranges; else refused
        return TW_UINT32(takesRange ? sizeof(TW_RANGE) : sizeof(TW_ONEVALUE));
    case TWON_ENUMERATION: {
        const TW_UINT32 n = reinterpret_cast<const TW_ENUMERATION*>(data)->NumItems;
        return n > capacity ? 0 : TW_UINT32(offsetof(TW_ENUMERATION, ItemList)) + n * itemSize;
    }
    case TWON_ARRAY: {
        const TW_UINT32 n = reinterpret_cast<const TW_ARRAY*>(data)->NumItems;
        return n > capacity ? 0 : TW_UINT32(offsetof(TW_ARRAY, ItemList)) + n * itemSize;
    }
    default:
        return TW_UINT32(sizeof(TW_ONEVALUE));
    }
}

} // namespace

TW_UINT16 CTWAINDS_Base::onCapability(TW_UINT16 MSG, pTW_CAPABILITY pData)
{
    if (!pData)
        return refuse(TWCC_BADVALUE);
    if (MSG == MSG_RESETALL) {
        if (state_.load() >= 5)
            return refuse(TWCC_SEQERROR);
        // Only the bit-depth container of the pixel type current now is reset, and no
        // dependency runs: every capability goes back to its own default.
        auto* supported = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(CAP_SUPPORTEDCAPS));
        if (supported) {
            const std::vector<std::int32_t> ids = supported->currentList();
            for (std::int32_t id : ids) {
                CTWAINContainer* container = lookupContainerQuietly(static_cast<TW_UINT16>(id));
                // Read-only capabilities do not support MSG_RESET and are passed over.
                if (container && container->supportsMessage(MSG_RESET))
                    container->reset();
            }
        }
        return TWRC_SUCCESS;
    }
    CTWAINContainer* container = lookupContainer(pData->Cap);
    if (!container)
        return TWRC_FAILURE;
    TW_UINT16 result = handleCapabilityMessage(MSG, container, pData);
    // Dependencies also follow a set that was accepted with adjusted values, since the container
    // has changed then too.
    if ((result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS) && (MSG == MSG_SET || MSG == MSG_RESET)) {
        if (applyDependencies(MSG, pData->Cap) != TWRC_SUCCESS && result == TWRC_SUCCESS)
            result = TWRC_FAILURE;
    }
    return result;
}

TW_UINT16 CTWAINDS_Base::handleCapabilityMessage(TW_UINT16 MSG, CTWAINContainer* container,
                                                 pTW_CAPABILITY pData)
{
    if (MSG == MSG_QUERYSUPPORT) {
        pData->ConType = TWON_ONEVALUE;
        DsmBlock block(sizeof(TW_ONEVALUE));
        auto* one = block.data<TW_ONEVALUE>();
        pData->hContainer = nullptr;
        if (!one)
            return TWRC_FAILURE;
        one->ItemType = TWTY_INT32;
        one->Item = static_cast<TW_UINT32>(container->supportedMessages());
        pData->hContainer = block.release();
        return TWRC_SUCCESS;
    }
    if (!container->supportsMessage(MSG) || container->itemType() > TWTY_STR255)
        return refuse(TWCC_CAPBADOPERATION);

    switch (MSG) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        pData->ConType = container->containerTypeFor(MSG);
        const TW_UINT16 refreshed = refreshFrameUnits(container);
        if (refreshed != TWRC_SUCCESS)
            return refreshed;
        pData->hContainer = container->buildContainer(MSG);
        return convertForApplication(pData);
    }
    case MSG_SET: {
        if (!stateIn({3, 4}))
            return refuse(TWCC_SEQERROR);
        TW_UINT16 step = refreshFrameUnits(container);
        if (step != TWRC_SUCCESS)
            return step;
        // The application's container is read once, into a block of our own, and never
        // written: the conversions and adjustments below work on the copy.
        std::unique_ptr<DsmBlock> copy;
        TW_CAPABILITY own = *pData;
        if (pData->hContainer) {
            if (const auto* original = static_cast<const TW_UINT8*>(DsmLock(pData->hContainer))) {
                const TW_UINT32 bytes = applicationContainerBytes(
                    pData->ConType, original, container->itemCapacity(), container->containerTypeFor(MSG_GET) == TWON_RANGE);
                if (bytes != 0)
                    copy = std::make_unique<DsmBlock>(bytes);
                if (copy && copy->data())
                    std::memcpy(copy->data(), original, bytes);
                DsmUnlock(pData->hContainer);
                if (bytes == 0)
                    return refuse(TWCC_BADVALUE);  // claims more items than the capability holds
                if (!copy || !copy->data())
                    return refuse(TWCC_LOWMEMORY);
                copy->unlock();
                own.hContainer = copy->handle();
            }
        }
        pData = &own;
        step = convertFromApplication(pData);
        if (step != TWRC_SUCCESS)
            return step;
        TW_MEMREF data = pData->hContainer ? DsmLock(pData->hContainer) : nullptr;
        if (!data)
            return refuse(TWCC_LOWMEMORY);
        const int check = checkValueBeforeSet(pData->Cap, pData->ConType, data);
        DsmUnlock(pData->hContainer);
        if (check != 0) {
            raiseCondition(TWCC_BADVALUE);
            if (check == 1)
                return TWRC_FAILURE;
        }
        TW_INT16 condition = TWCC_SUCCESS;
        const TW_INT16 applied = container->applySet(pData, condition);
        if (applied != TWRC_SUCCESS) {
            raiseCondition(static_cast<TW_UINT16>(condition));
            return check == 2 ? TWRC_CHECKSTATUS : static_cast<TW_UINT16>(applied);
        }
        return check == 2 ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
    }
    case MSG_RESET: {
        if (!stateIn({3, 4}))
            return refuse(TWCC_SEQERROR);
        container->reset();
        return handleCapabilityMessage(MSG_GETCURRENT, container, pData);
    }
    default:
        return refuse(TWCC_CAPBADOPERATION);
    }
}

CTWAINContainer* CTWAINDS_Base::lookupContainerQuietly(TW_UINT16 capability)
{
    // Saves and restores the condition code around the lookup, so a failed internal query does not
    // hide the condition the application is going to read.
    const TW_UINT16 before = conditionCode_.load();
    CTWAINContainer* container = lookupContainer(capability);
    conditionCode_.store(before);
    return container;
}

CTWAINContainer* CTWAINDS_Base::lookupContainer(TW_UINT16 capability)
{
    // Uses find and not operator[], which would insert an empty entry for an unknown capability.
    const auto it = capabilities_.find(capability);
    if (it == capabilities_.end()) {
        raiseCondition(TWCC_CAPUNSUPPORTED);
        return nullptr;
    }
    return it->second.get();
}
