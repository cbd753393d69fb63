// The file transfer: the image written as a BMP or TIFF file under the negotiated name, which
// is created or replaced without asking.

#include "platform/platform.h"
#include "core/capability_values.h"
#include "common/dsm_link.h"
#include "core/transfer_format.h"
#include "core/twainds_base.h"
#include "device/tiff_writer.h"

#include <cstring>
#include <memory>

namespace {

// Dots per inch as a TIFF rational: whole values over 1, others in 1/65536 (the precision of
// the TWAIN fixed-point values they come from).
void tiffRational(float dotsPerInch, std::uint32_t& numerator, std::uint32_t& denominator)
{
    const double v = dotsPerInch > 0 ? dotsPerInch : 0;
    const auto whole = static_cast<std::uint32_t>(v);
    if (whole == v || v >= 65536.0) {
        numerator = whole;
        denominator = 1;
    } else {
        numerator = static_cast<std::uint32_t>(v * 65536.0 + 0.5);
        denominator = 65536;
    }
}

} // namespace

// Rows are written top first, packed. 24-bit rows are turned into red-green-blue one row at a
// time; 1-, 8- and 16-bit rows go out in one piece (16-bit values little-endian, as the "II"
// header says).
TW_UINT16 CTWAINDS_Base::writeTiffFile()
{
    const TW_IMAGEINFO info = announcedImageInfo();
    const auto bits = static_cast<std::uint32_t>(info.BitsPerPixel);
    const auto width = static_cast<std::uint32_t>(info.ImageWidth);
    const auto length = static_cast<std::uint32_t>(info.ImageLength);
    const auto packed = static_cast<std::uint32_t>(transfer_format::rowBytes(bits, width));

    CTiffWriter writer(fileName_, width, length, static_cast<std::uint16_t>(bits), packed);
    float xdpi = 0, ydpi = 0;
    imageDotsPerInch(xdpi, ydpi);
    std::uint32_t numerator = 0, denominator = 1;
    tiffRational(xdpi, numerator, denominator);
    writer.setXResolution(numerator, denominator);
    tiffRational(ydpi, numerator, denominator);
    writer.setYResolution(numerator, denominator);
    writer.writeHeader();

    const auto* rows = imageData_ ? static_cast<const unsigned char*>(DsmLock(imageData_)) : nullptr;
    if (!rows)
        return refuse(TWCC_BADVALUE);
    const bool whole = bits < 24 || (bits > 24 && bitOrderMsbFirst());
    TW_UINT16 result = TWRC_XFERDONE;
    if (whole) {
        if (!writer.writeData(rows, static_cast<std::size_t>(packed) * length))
            result = refuse(TWCC_FILEWRITEERROR);
    } else {
        DsmBlock rowBlock(packed);
        auto* row = rowBlock.data<unsigned char>();
        if (!row) {
            result = refuse(TWCC_LOWMEMORY);
        } else {
            for (std::uint32_t y = 0; y < length; ++y) {
                transfer_format::copyRow(row, rows + static_cast<std::size_t>(y) * packed, packed, true);
                if (!writer.writeData(row, packed)) {
                    result = refuse(TWCC_FILEWRITEERROR);
                    break;
                }
            }
        }
    }
    DsmUnlock(imageData_);
    if (result == TWRC_XFERDONE && !writer.close())
        result = refuse(TWCC_FILEWRITEERROR);
    return result;
}

// A write that fails half-way is reported as such (TWCC_FILEWRITEERROR), never as a
// transferred image. Both formats are written under a temporary name in the target's folder and
// renamed when complete: a failed or interrupted transfer leaves no partial file under the
// application's name (an old file there stays whole), and a symbolic link at that name is
// replaced by the file, never written through.
TW_UINT16 CTWAINDS_Base::transferFile()
{
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);
    std::int32_t format = 0;
    auto* formats = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_IMAGEFILEFORMAT));
    const bool haveFormat = formats && formats->currentValue(format);
    // No file is opened or replaced for an image that a BMP file cannot hold.
    if (haveFormat && format == TWFF_BMP && !announcedImageFitsDib())
        return refuse(TWCC_BADVALUE);
    if (fetchImageData() != TWRC_SUCCESS)
        return refuse(TWCC_BADVALUE);
    if (!haveFormat)
        return refuse(TWCC_BADPROTOCOL);

    if (format == TWFF_TIFF) {
        const TW_UINT16 result = writeTiffFile();
        if (result == TWRC_XFERDONE)
            state_.store(7);
        return result;
    }
    if (format != TWFF_BMP)
        return refuse(TWCC_BADVALUE);

    platform::ReplacingFile file(fileName_);
    if (!file.stream())
        return refuse(TWCC_FILEWRITEERROR);
    TW_HANDLE dib = nullptr;
    if (buildDib(dib) != TWRC_SUCCESS)
        return refuse(TWCC_LOWMEMORY);
    const auto* block = static_cast<const unsigned char*>(DsmLock(dib));
    if (!block) {
        DsmFree(dib);
        return refuse(TWCC_LOWMEMORY);
    }
    const TW_IMAGEINFO info = announcedImageInfo();
    const auto bits = static_cast<std::uint32_t>(info.BitsPerPixel);
    const std::uint32_t bytes = transfer_format::dibBytes(bits, static_cast<std::uint32_t>(info.ImageWidth),
                                                          static_cast<std::uint32_t>(info.ImageLength));
    unsigned char header[transfer_format::kBmpFileHeaderBytes];
    transfer_format::writeBmpFileHeader(header, bytes, bits);
    const bool written = file.write(header, sizeof header) && file.write(block, bytes);
    DsmUnlock(dib);
    DsmFree(dib);
    if (!written || !file.commit())
        return refuse(TWCC_FILEWRITEERROR);
    state_.store(7);
    return TWRC_XFERDONE;
}
