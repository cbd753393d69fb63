/*
 * Receives an image by TWAIN memory transfer. The source fills one buffer strip after strip; each
 * strip is checked and copied into a top-down store of tightly packed rows, and only a complete
 * image is turned into a FreeImage bitmap with palette, colour order and resolution. The caller's
 * Image is untouched until that bitmap has been allocated, so earlier failures leave it as it was.
 */
#include "scan/transfers.h"

#include "scan/containers.h"
#include "scan/names.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace scan {
namespace {

// A source that keeps answering without delivering rows would keep us here for ever.
constexpr int kMaxEmptyStrips = 3;

std::string describeSetup(const TW_SETUPMEMXFER& setup)
{
    return "MinBufSize " + std::to_string(setup.MinBufSize) + ", MaxBufSize " + std::to_string(setup.MaxBufSize) +
           ", Preferred " + std::to_string(setup.Preferred);
}

} // namespace

TW_UINT16 transferMemory(Session& session, const TransferContext& context, TW_UINT32 bufferSize, Image& image,
                         std::string& detail, std::string& error)
{
    const TW_IMAGEINFO& info = context.info;
    const int bits = info.BitsPerPixel;
    // An unknown width is refused because every row offset depends on it; an unknown length is
    // allowed and grows with the strips.
    if (info.ImageWidth <= 0 || (bits != 1 && bits != 8 && bits != 16 && bits != 24)) {
        error = "cannot receive a memory transfer of " + std::to_string(info.ImageWidth) + " pixels of " +
                std::to_string(bits) + " bits";
        return TWRC_FAILURE;
    }
    TW_SETUPMEMXFER setup{};
    TW_UINT16 rc = session.ds(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    if (rc != TWRC_SUCCESS) {
        error = "DAT_SETUPMEMXFER failed: " + session.sourceFailure(rc);
        return TWRC_FAILURE;
    }
    // Zero leaves the choice to the source's setup. A size given by the caller is used as it is,
    // without comparison with the source's limits.
    const TW_UINT32 size = bufferSize ? bufferSize : twainapp::memoryBufferSize(setup);

    const std::size_t width = static_cast<std::size_t>(info.ImageWidth);
    // Rounded up to whole bytes: 1300 pixels at 1 bit take 163 bytes.
    const std::size_t rowBytes = (width * bits + 7) / 8;
    const bool lengthKnown = info.ImageLength > 0;
    std::size_t length = lengthKnown ? static_cast<std::size_t>(info.ImageLength) : 0;
    std::vector<unsigned char> pixels(rowBytes * length);
    std::vector<unsigned char> buffer(size);
    std::size_t rowsReceived = 0;
    int strips = 0, empty = 0;

    // Set only when receive refuses a strip, which lets the code after the transfer tell that from
    // a failure of the source.
    std::string why; // what is wrong with a strip
    // Each strip is checked against the image and the buffer before its rows are copied.
    auto receive = [&](const TW_IMAGEMEMXFER& strip, TW_UINT16 stripRc) {
        session.state = 7;
        const std::string where = "strip " + std::to_string(strips) + ": ";
        if (strip.Compression != TWCP_NONE) {
            why = where + "compressed strips (" + nameOr(valueNames(ICAP_COMPRESSION), strip.Compression) +
                    ") are not supported";
            return false;
        }
        const std::size_t stripRowBytes = (static_cast<std::size_t>(strip.Columns) * bits + 7) / 8;
        // These limits keep the copy inside both buffers. Sums and products are formed in size_t,
        // wider than the strip's fields on a 64-bit build. A strip must start on a byte boundary,
        // as whole bytes are copied: at 1 bit, XOffset 16 passes and 12 does not.
        if (strip.Columns == 0 || strip.XOffset + static_cast<std::size_t>(strip.Columns) > width ||
            (static_cast<std::size_t>(strip.XOffset) * bits) % 8 != 0 || strip.BytesPerRow < stripRowBytes ||
            static_cast<std::size_t>(strip.BytesPerRow) * strip.Rows > size || strip.BytesWritten > size ||
            (lengthKnown && static_cast<std::size_t>(strip.YOffset) + strip.Rows > length)) {
            why = where + "rows " + std::to_string(strip.YOffset) + "+" + std::to_string(strip.Rows) +
                    ", columns " + std::to_string(strip.XOffset) + "+" + std::to_string(strip.Columns) + ", " +
                    std::to_string(strip.BytesPerRow) + " bytes per row, " + std::to_string(strip.BytesWritten) +
                    " bytes written do not fit an image of " + std::to_string(width) + " x " +
                    std::to_string(info.ImageLength) + " and a buffer of " + std::to_string(size) + " bytes";
            return false;
        }
        // With an unknown length the store grows to the lowest row seen: YOffset 128 with 64 rows
        // makes it 192. Rows already copied are kept.
        if (!lengthKnown && strip.YOffset + static_cast<std::size_t>(strip.Rows) > length) {
            length = strip.YOffset + static_cast<std::size_t>(strip.Rows);
            pixels.resize(rowBytes * length);
        }
        // BytesPerRow may include padding, so the source steps by it while only the strip's own
        // bytes are copied.
        for (TW_UINT32 r = 0; r < strip.Rows; ++r)
            std::memcpy(&pixels[(strip.YOffset + r) * rowBytes + strip.XOffset * bits / 8],
                        &buffer[static_cast<std::size_t>(r) * strip.BytesPerRow], stripRowBytes);
        if (strip.XOffset == 0 && strip.Columns == width)
            rowsReceived += strip.Rows;
        // The last strip is accepted before the count of empty ones, so it may carry no rows.
        if (stripRc == TWRC_XFERDONE)
            return true;
        // Counts empty strips in succession; one strip with rows starts the count again.
        empty = strip.Rows == 0 ? empty + 1 : 0;
        if (empty >= kMaxEmptyStrips) {
            why = where + "the source keeps sending strips without rows";
            return false;
        }
        return true;
    };
    rc = twainapp::transferMemory(session, buffer.data(), size, receive, strips);
    if (rc == TWRC_CANCEL) {
        session.state = 7;
        return rc;
    }
    // Tested before rc, so that a strip refused here is reported with its own reason.
    if (!why.empty()) {
        error = why;
        return TWRC_FAILURE;
    }
    if (rc != TWRC_XFERDONE) {
        error = "DAT_IMAGEMEMXFER failed at strip " + std::to_string(strips + 1) + " with a buffer of " +
                std::to_string(size) + " bytes (" + describeSetup(setup) + "): " + session.sourceFailure(rc);
        return TWRC_FAILURE;
    }
    // A known length must be reached by the rows counted; an unknown one needs at least one row.
    if (length == 0 || (lengthKnown && rowsReceived < length)) {
        error = "the strips carried " + std::to_string(rowsReceived) + " of " + std::to_string(length) + " rows";
        return TWRC_FAILURE;
    }

    // Strips are top row first and colour is R, G, B; FreeImage wants bottom-up B, G, R.
    FIBITMAP* bitmap = FreeImage_AllocateT(bits == 16 ? FIT_UINT16 : FIT_BITMAP, static_cast<int>(width),
                                           static_cast<int>(length), bits);
    if (!bitmap) {
        error = "out of memory for the image";
        return TWRC_FAILURE;
    }
    // The image owns the bitmap from here on; the pointer is only borrowed below.
    image.reset(bitmap);
    if (bits <= 8)
        setGrayPalette(bitmap, context.zeroIsWhite);
    for (std::size_t y = 0; y < length; ++y) {
        unsigned char* line = FreeImage_GetScanLine(bitmap, static_cast<int>(length - 1 - y));
        std::memcpy(line, &pixels[y * rowBytes], rowBytes);
        if (bits == 24)
            for (std::size_t x = 0; x < width; ++x)
                std::swap(line[3 * x], line[3 * x + 2]);
    }
    // Resolution is per unit and FreeImage wants it per metre: 300 per inch is 300 / 0.0254,
    // stored as 11811. Adding 0.5 rounds to the nearest whole number.
    const double perMeter = 1.0 / context.metersPerUnit;
    FreeImage_SetDotsPerMeterX(bitmap, static_cast<unsigned>(fix32ToDouble(info.XResolution) * perMeter + 0.5));
    FreeImage_SetDotsPerMeterY(bitmap, static_cast<unsigned>(fix32ToDouble(info.YResolution) * perMeter + 0.5));
    detail = std::to_string(strips) + " strip" + (strips == 1 ? "" : "s") + " into a buffer of " +
             std::to_string(size) + " bytes (" + describeSetup(setup) + ")";
    return TWRC_XFERDONE;
}

} // namespace scan
