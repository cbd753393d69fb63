/*
 * Fetches one image by TWAIN's native transfer and turns the bitmap the source hands over into a
 * FreeImage image. The transfer function gets a memory handle, locks it and passes the address to
 * the converter. The converter checks the header against the image information negotiated before,
 * then copies palette, rows and resolution. The session's state number moves on before the bitmap
 * is looked at, so a rejected bitmap still counts as a delivered one.
 */
#include "scan/transfers.h"

#include "scan/names.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace scan {
namespace {

struct DibHeader {
    std::uint32_t size;
    std::int32_t width, height;
    std::uint16_t planes, bitCount;
    std::uint32_t compression, sizeImage;
    std::int32_t xPelsPerMeter, yPelsPerMeter;
    std::uint32_t colorsUsed, colorsImportant;
};
// The header is copied byte for byte over this struct, so padding between the fields would shift
// every value after it.
static_assert(sizeof(DibHeader) == 40, "the bitmap header is 40 bytes");

// The bitmap of a native transfer as an image, after checking it against DAT_IMAGEINFO.
bool dibToImage(const unsigned char* p, const TW_IMAGEINFO& info, Image& image, std::string& detail,
                std::string& error)
{
    DibHeader h;
    // Copied rather than read through a cast pointer, which would need the source's memory to be
    // suitably aligned.
    std::memcpy(&h, p, sizeof h);
    // Longer headers pass too: only the first 40 bytes are read, and h.size is used later to step
    // over the rest to the palette.
    if (h.size < 40) {
        error = "the bitmap header says it is " + std::to_string(h.size) + " bytes, not at least 40";
        return false;
    }
    if (h.compression != 0) {
        error = "compressed bitmaps (compression " + std::to_string(h.compression) + ") are not supported";
        return false;
    }
    const int bits = h.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        error = "the bitmap has " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    const bool bottomUp = h.height > 0;
    const int width = h.width;
    const int height = std::abs(h.height);
    if (width <= 0 || height == 0) {
        error = "the bitmap is " + std::to_string(h.width) + " x " + std::to_string(h.height);
        return false;
    }
    // The length is compared only when the source gave a positive one, since TWAIN lets it report
    // -1 for a length not known beforehand.
    if (width != info.ImageWidth || (info.ImageLength > 0 && height != info.ImageLength) ||
        bits != info.BitsPerPixel) {
        error = "the bitmap is " + std::to_string(width) + " x " + std::to_string(height) + " x " +
                std::to_string(bits) + " but DAT_IMAGEINFO said " + std::to_string(info.ImageWidth) + " x " +
                std::to_string(info.ImageLength) + " x " + std::to_string(info.BitsPerPixel);
        return false;
    }
    // Zero colorsUsed means a full palette: 256 entries at 8 bits, 16 at 4 bits, and none above 8
    // bits.
    const std::uint32_t colours = h.colorsUsed ? h.colorsUsed : bits <= 8 ? 1u << bits : 0u;
    if (colours > 256 || (bits > 8 && h.colorsUsed)) {
        error = "the bitmap has " + std::to_string(h.colorsUsed) + " palette entries for " + std::to_string(bits) +
                " bits per pixel";
        return false;
    }
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, bits);
    if (!bitmap) {
        error = "out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
        return false;
    }
    image.reset(bitmap);
    const unsigned char* palette = p + h.size;
    // At most as many entries as the depth can address are copied: 200 entries at 4 bits give 16.
    // The rows below still start after all 200.
    if (bits <= 8)
        std::memcpy(FreeImage_GetPalette(bitmap), palette, 4 * std::min<std::uint32_t>(colours, 1u << bits));
    // Rows are padded to whole 32-bit words, as FreeImage's are: 5 pixels of 24 bits are 120 bits,
    // so 16 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const unsigned char* rows = palette + 4 * colours;
    for (int r = 0; r < height; ++r) {
        // FreeImage keeps rows bottom-up, as a bottom-up bitmap does.
        const int line = bottomUp ? r : height - 1 - r;
        std::memcpy(FreeImage_GetScanLine(bitmap, line), rows + r * stride, stride);
    }
    // A negative resolution becomes 0 here, as the cast to unsigned would make it a huge number.
    FreeImage_SetDotsPerMeterX(bitmap, static_cast<unsigned>(std::max(0, h.xPelsPerMeter)));
    FreeImage_SetDotsPerMeterY(bitmap, static_cast<unsigned>(std::max(0, h.yPelsPerMeter)));
    detail = "bitmap " + std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bits) +
             " bits per pixel, " + std::to_string(colours) + " palette entries, " +
             (bottomUp ? "bottom-up" : "top-down") + ", " + std::to_string(h.size + 4 * colours + stride * height) +
             " bytes";
    return true;
}

} // namespace

// Returns TWRC_XFERDONE, TWRC_CANCEL or TWRC_FAILURE; any other code from the source becomes
// TWRC_FAILURE with its reason in error. A cancel sets no error text.
TW_UINT16 transferNative(Session& session, const TransferContext& context, Image& image, std::string& detail,
                         std::string& error)
{
    TW_HANDLE handle = nullptr;
    const TW_UINT16 rc = twainapp::transferNative(session, handle);
    if (rc == TWRC_CANCEL) {
        // A cancelled transfer leaves TWAIN in state 7 just as a finished one does, and must still
        // be ended from there.
        session.state = 7;
        session.release(handle);
        return rc;
    }
    if (rc != TWRC_XFERDONE) {
        error = "DAT_IMAGENATIVEXFER failed: " + session.sourceFailure(rc);
        return TWRC_FAILURE;
    }
    session.state = 7;
    if (!handle) {
        error = "the source reported TWRC_XFERDONE but handed over no bitmap";
        return TWRC_FAILURE;
    }
    const auto* p = static_cast<const unsigned char*>(session.lock(handle));
    const bool ok = p && dibToImage(p, context.info, image, detail, error);
    if (!p)
        error = "the bitmap handle cannot be locked";
    // The pixels have been copied into image by now, so the source's memory is no longer needed,
    // whether or not the conversion succeeded.
    session.unlock(handle);
    session.release(handle); // the application owns the bitmap
    return ok ? TWRC_XFERDONE : TWRC_FAILURE;
}

} // namespace scan
