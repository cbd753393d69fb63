// The description of the announced image and the buffer sizes for memory transfers.

#include "caps/units.h"
#include "common/console_log.h"
#include "core/capability_values.h"
#include "core/transfer_format.h"
#include "core/twainds_freeimage.h"

#include <cstring>

// Also filled for notifyTransferReady, under the transfer lock, from what the scanner prepared.
// A null record is never written to: the answer is TWCC_BADVALUE.
TW_UINT16 CTWAINDS_FreeImage::fillImageInfo(pTW_IMAGEINFO pData)
{
    if (pData)
        std::memset(pData, 0, sizeof *pData);
    if (!stateIn({6, 7}))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);

    const PreparedImage image = scanner_.preparedImage();
    std::int32_t unit = 0;
    if (!currentIntValue(*this, ICAP_UNITS, unit))
        return refuse(TWCC_OPERATIONERROR);

    // The resolution of the image the scanner prepared (the sensor's own for sensor images),
    // kept in dots per inch for the file headers; dots per inch become dots per current unit.
    {
        auto lock = lockTransferInfo();
        imageXDpi_ = image.xResolution;
        imageYDpi_ = image.yResolution;
    }
    pData->XResolution = doubleToFix32(convertUnits(image.xResolution, unit, TWUN_INCHES, image.xResolution));
    pData->YResolution = doubleToFix32(convertUnits(image.yResolution, unit, TWUN_INCHES, image.yResolution));
    pData->ImageWidth = image.frameRight - image.frameLeft;
    pData->ImageLength = image.frameBottom - image.frameTop;
    switch (image.pixelType) {
    case TWPT_BW:
        pData->SamplesPerPixel = 1;
        pData->BitsPerSample[0] = 1;
        pData->BitsPerPixel = 1;
        pData->PixelType = TWPT_BW;
        break;
    case TWPT_GRAY:
        pData->SamplesPerPixel = 1;
        pData->BitsPerSample[0] = image.bitDepth == 16 ? 16 : 8;
        pData->BitsPerPixel = pData->BitsPerSample[0];
        pData->PixelType = TWPT_GRAY;
        break;
    case TWPT_RGB:
        pData->SamplesPerPixel = 3;
        pData->BitsPerSample[0] = pData->BitsPerSample[1] = pData->BitsPerSample[2] = 8;
        pData->BitsPerPixel = 24;
        pData->PixelType = TWPT_RGB;
        break;
    default:
        break;
    }
    pData->Planar = 0;
    pData->Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

// The smallest buffer is one padded row: of the announced image in state 6, else of the image
// the current bit depth, frame and X resolution would give.
TW_UINT16 CTWAINDS_FreeImage::fillSetupMemXfer(pTW_SETUPMEMXFER pData)
{
    if (!stateIn({4, 5, 6}))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);

    std::uint64_t minimum = 0;
    if (state_.load() == 6) {
        auto lock = lockTransferInfo();
        minimum = transfer_format::paddedRowBytes(static_cast<std::uint32_t>(imageInfo_.BitsPerPixel),
                                                  static_cast<std::uint32_t>(imageInfo_.ImageWidth));
    } else {
        std::int32_t bitDepth = 0;
        float xres = 0;
        InternalFrame frame;
        const char* missing = nullptr;
        if (!currentIntValue(*this, ICAP_BITDEPTH, bitDepth))
            missing = "Could not get ICAP_BITDEPTH";
        else if (!currentFloatValue(*this, ICAP_XRESOLUTION, xres))
            missing = "Could not get ICAP_XRESOLUTION";
        else if (!currentFrameValue(*this, frame))
            missing = "Could not get ICAP_FRAMES";
        if (missing) {
            consoleLog(LogChannel::Error, LogLevel::Always, missing, LogPrefix::None);
            return refuse(TWCC_BUMMER);
        }
        const std::int32_t width = truncateToInt32(convertUnits(static_cast<float>(frame.right - frame.left), MILS, TWUN_PIXELS, xres));
        minimum = transfer_format::paddedRowBytes(static_cast<std::uint32_t>(bitDepth),
                                                  static_cast<std::uint32_t>(width > 0 ? width : 0));
    }
    pData->MinBufSize = static_cast<TW_UINT32>(minimum);
    pData->MaxBufSize = 65536;
    pData->Preferred = 65536;
    return TWRC_SUCCESS;
}
