// The native transfer: the image as one device-independent bitmap in DSM memory, which the
// application owns and frees.

#include "caps/units.h"
#include "core/capability_values.h"
#include "common/dsm_link.h"
#include "core/transfer_format.h"
#include "core/twainds_base.h"

bool CTWAINDS_Base::bitOrderMsbFirst()
{
    auto* order = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_BITORDER));
    std::int32_t value = 0;
    return order && order->currentValue(value) && value == TWBO_MSBFIRST;
}

// The image description carries the resolution in the current unit (dots per centimetre, or 1
// in pixels); a file's header always means dots per inch.
void CTWAINDS_Base::imageDotsPerInch(float& x, float& y)
{
    {
        auto lock = lockTransferInfo();
        x = imageXDpi_;
        y = imageYDpi_;
    }
    if (x <= 0 && !currentFloatValue(*this, ICAP_XRESOLUTION, x))
        x = 0;
    if (y <= 0 && !currentFloatValue(*this, ICAP_YRESOLUTION, y))
        y = 0;
}

// Checked before anything is fetched, allocated or written: a 16-bit grey image goes by memory
// or as a TIFF file.
bool CTWAINDS_Base::announcedImageFitsDib()
{
    auto lock = lockTransferInfo();
    return transfer_format::dibHoldsBitDepth(static_cast<std::uint32_t>(imageInfo_.BitsPerPixel));
}

// The rows of imageData_ become bottom-up, 4-byte aligned bitmap rows behind the header and
// palette. The bitmap keeps the scanner's blue-green-red order unless the application asked
// for the most significant byte first. On failure the block is freed and `handle` is null.
TW_UINT16 CTWAINDS_Base::buildDib(TW_HANDLE& handle)
{
    handle = nullptr;
    if (!imageData_)
        return refuse(TWCC_BADVALUE);
    const auto* rows = static_cast<const unsigned char*>(DsmLock(imageData_));
    if (!rows)
        return refuse(TWCC_BADVALUE);

    const TW_IMAGEINFO info = announcedImageInfo();
    const auto bits = static_cast<std::uint32_t>(info.BitsPerPixel);
    const auto width = static_cast<std::uint32_t>(info.ImageWidth);
    const auto length = static_cast<std::uint32_t>(info.ImageLength);
    const std::uint32_t bytes = transfer_format::dibBytes(bits, width, length);
    DsmBlock block(bytes);
    auto* dib = bytes ? block.data<unsigned char>() : nullptr;
    if (!dib) {
        DsmUnlock(imageData_);
        return refuse(TWCC_LOWMEMORY);
    }
    float xdpi = 0, ydpi = 0;
    imageDotsPerInch(xdpi, ydpi);
    transfer_format::writeDib(dib, rows, bits, width, length, transfer_format::dotsPerMetre(xdpi),
                              transfer_format::dotsPerMetre(ydpi), bitOrderMsbFirst());
    DsmUnlock(imageData_);
    handle = block.release();
    return TWRC_SUCCESS;
}

// A cancelled image answers TWRC_CANCEL (from fetchImageData) and stays in state 6.
TW_UINT16 CTWAINDS_Base::transferNative(pTW_HANDLE pData)
{
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);
    if (!announcedImageFitsDib())
        return refuse(TWCC_BADVALUE);
    const TW_UINT16 fetched = fetchImageData();
    if (fetched != TWRC_SUCCESS)
        return fetched;
    TW_HANDLE dib = nullptr;
    const TW_UINT16 built = buildDib(dib);
    if (built != TWRC_SUCCESS)
        return built;
    *pData = dib;
    state_.store(7);
    return TWRC_XFERDONE;
}
