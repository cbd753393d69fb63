// Turning the acquired bitmap into the image the application negotiated: 24-bit colour, the
// tone adjustments, a rescale by whole inches to the requested resolution, the frame, the pixel
// type, and the line geometry that readLines works with.

#include "device/scanner_freeimage.h"

#include "common/console_log.h"

#include "twain/twain.h"

#include <FreeImage.h>

#include <cstdint>
#include <string>

namespace {

constexpr double kInchesPerMetre = 39.37;

// Stored dots per metre as dots per inch, rounded: 3937 gives 100.
std::uint16_t dotsPerInch(unsigned dotsPerMetre)
{
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(dotsPerMetre) / kInchesPerMetre + 0.5);
}

// The size at the requested resolution of the whole inches the image covers: 1000 pixels at
// 72 dpi are 13 inches, 2600 pixels at 200 dpi. An image without a usable stored resolution
// (it rounds to 0 dpi) is taken as already being at the requested resolution: it keeps its
// pixel size instead of dividing by zero. -1 when the result does not fit the 16-bit sizes.
long targetSize(std::uint16_t pixels, std::uint16_t dpi, float resolution)
{
    if (dpi == 0)
        return pixels;
    const double size = static_cast<double>(pixels / dpi) * resolution;
    return size > 65535.0 ? -1 : static_cast<long>(size);
}

} // namespace

bool CScanner_FreeImage::prepareTransferImage()
{
    if (!bitmap)
        return false;

    // Everything below works on 24-bit colour; a paletted, grey or 32-bit file is converted.
    if (FreeImage_GetBPP(bitmap) != 24) {
        FIBITMAP* converted = FreeImage_ConvertTo24Bits(bitmap);
        if (!converted)
            return false;
        replaceBitmap(converted);
    }

    if (settings.pixelType != TWPT_BW) {
        if (settings.brightness != 0)
            FreeImage_AdjustBrightness(bitmap, settings.brightness / 10.0);
        if (settings.contrast != 0)
            FreeImage_AdjustContrast(bitmap, settings.contrast / 10.0);
        if (settings.gamma != 1)
            FreeImage_AdjustGamma(bitmap, settings.gamma);
    }

    const std::uint16_t fileWidth = static_cast<std::uint16_t>(FreeImage_GetWidth(bitmap));
    const std::uint16_t fileHeight = static_cast<std::uint16_t>(FreeImage_GetHeight(bitmap));
    const std::uint16_t dpiX = dotsPerInch(FreeImage_GetDotsPerMeterX(bitmap));
    const std::uint16_t dpiY = dotsPerInch(FreeImage_GetDotsPerMeterY(bitmap));
    if (dpiX == 0 || dpiY == 0)
        consoleLog(LogChannel::Error, LogLevel::Always,
                   "The test image stores no usable resolution; it is used at its pixel size");

    const long width = targetSize(fileWidth, dpiX, settings.xResolution);
    const long height = targetSize(fileHeight, dpiY, settings.yResolution);
    if (width < 0 || height < 0) {
        consoleLog(LogChannel::Error, LogLevel::Always,
                   "The requested resolution makes the image larger than 65535 pixels");
        return false;
    }
    consoleLog(LogChannel::Output, LogLevel::Verbose,
               "rescaling... to " + std::to_string(width) + " x " + std::to_string(height));

    FIBITMAP* rescaled = FreeImage_Rescale(bitmap, static_cast<int>(width), static_cast<int>(height),
                                           FILTER_BILINEAR);
    if (!rescaled)
        return false;
    replaceBitmap(rescaled);
    prepared.imageWidth = static_cast<std::uint16_t>(FreeImage_GetWidth(bitmap));
    prepared.imageHeight = static_cast<std::uint16_t>(FreeImage_GetHeight(bitmap));

    if (settings.frameRight < 1 || settings.frameBottom < 1) {
        prepared.frameRight = prepared.imageWidth;
        prepared.frameBottom = prepared.imageHeight;
        prepared.frameLeft = prepared.frameTop = 0;
    } else {
        prepared.frameRight = settings.frameRight;
        prepared.frameBottom = settings.frameBottom;
        prepared.frameLeft = settings.frameLeft;
        prepared.frameTop = settings.frameTop;
    }
    prepared.xResolution = settings.xResolution;
    prepared.yResolution = settings.yResolution;

    FreeImage_SetDotsPerMeterX(bitmap, static_cast<std::uint16_t>(settings.xResolution * kInchesPerMetre + 0.5));
    FreeImage_SetDotsPerMeterY(bitmap, static_cast<std::uint16_t>(settings.yResolution * kInchesPerMetre + 0.5));

    return convertForTransfer();
}

bool CScanner_FreeImage::convertForTransfer()
{
    const bool grey16 = FreeImage_GetImageType(bitmap) == FIT_UINT16;
    if (grey16 && settings.pixelType != TWPT_GRAY)
        return false;
    if (!grey16) {  // a 16-bit grey bitmap is transferred as prepared
        FIBITMAP* converted = nullptr;
        switch (settings.pixelType) {
        case TWPT_BW: {
            consoleLog(LogChannel::Output, LogLevel::Verbose, "converting to TWPT_BW...");
            const float t = settings.threshold;
            converted = FreeImage_Threshold(bitmap, static_cast<BYTE>(t < 0 ? 0 : t > 255 ? 255 : t));
            break;
        }
        case TWPT_GRAY:
            consoleLog(LogChannel::Output, LogLevel::Verbose, "converting to TWPT_GRAY...");
            converted = FreeImage_ConvertTo8Bits(bitmap);
            break;
        case TWPT_RGB:
            break;  // 24 bits in the bitmap's own byte order
        default:
            return false;
        }
        if (settings.pixelType != TWPT_RGB) {
            if (!converted)
                return false;
            replaceBitmap(converted);
        }
    }

    // Divisions truncate toward zero; a 1-bit frame starts at the byte holding its left edge
    // rounded up.
    const std::int32_t w = prepared.frameRight - prepared.frameLeft;
    const std::int32_t left = prepared.frameLeft;
    std::int32_t bytes = 0;
    std::int32_t& leftOffsetBytes = prepared.leftOffsetBytes;
    switch (settings.pixelType) {
    case TWPT_BW:   bytes = (w + 7) / 8; leftOffsetBytes = (left + 7) / 8; break;
    case TWPT_GRAY: bytes = w;           leftOffsetBytes = left;           break;
    default:        bytes = 3 * w;       leftOffsetBytes = 3 * left;       break;
    }
    prepared.pixelType = settings.pixelType;
    prepared.bitDepth = settings.pixelType == TWPT_BW ? 1 : settings.pixelType == TWPT_RGB ? 24 : 8;
    if (grey16) {
        bytes *= 2;
        leftOffsetBytes *= 2;
        prepared.bitDepth = 16;
    }
    // An empty or inverted frame has no lines to hand out (readLines then refuses).
    prepared.lineBytes = bytes > 0 ? static_cast<std::uint32_t>(bytes) : 0;
    nextLine = static_cast<std::uint16_t>(prepared.frameTop);
    return true;
}
