/*
 * Lays out bitmaps byte by byte in buffers the caller owns; nothing is allocated and no state is
 * kept between calls. dibBytes gives the block size to allocate before writeDib fills it with
 * header, palette and rows, each row going through copyRow. For a file, writeBmpFileHeader makes
 * the bytes that precede that block, from the same size and depth.
 */
#include "core/transfer_format.h"

#include "twain/layout.h"

#include <cstring>
#include <limits>

namespace transfer_format {

namespace {

using little_endian::put16;
using little_endian::put32;

} // namespace

std::uint32_t dibBytes(std::uint32_t bitsPerPixel, std::uint32_t width, std::uint32_t length)
{
    // Summed in 64 bits so that a size past 32 bits is seen instead of wrapping. For 24 bits,
    // width 3, length 2: 40 + 0 + 12 * 2 = 64.
    const std::uint64_t bytes = kDibHeaderBytes + 4ull * dibColours(bitsPerPixel) +
                                paddedRowBytes(bitsPerPixel, width) * length;
    return bytes > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(bytes);
}

void copyRow(unsigned char* to, const unsigned char* from, std::size_t bytes, bool swapRedBlue)
{
    if (!swapRedBlue) {
        std::memcpy(to, from, bytes);
        return;
    }
    // The buffers must not overlap: in place, the first assignment would destroy the byte the
    // third one reads.
    std::size_t i = 0;
    for (; i + 3 <= bytes; i += 3) {
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i];
    }
    // Copies the 0 to 2 bytes left over: with 10 bytes the loop stops at i = 9 and one remains.
    std::memcpy(to + i, from + i, bytes - i);
}

void writeDib(unsigned char* block, const unsigned char* rows, std::uint32_t bitsPerPixel,
              std::uint32_t width, std::uint32_t length, std::int32_t xDotsPerMetre,
              std::int32_t yDotsPerMetre, bool swapRedBlue)
{
    const std::uint32_t colours = dibColours(bitsPerPixel);
    const auto packed = static_cast<std::size_t>(rowBytes(bitsPerPixel, width));
    const auto padded = static_cast<std::size_t>(paddedRowBytes(bitsPerPixel, width));

    put32(block + 0, kDibHeaderBytes);
    put32(block + 4, width);
    put32(block + 8, length);  // positive: rows stored bottom-up
    put16(block + 12, 1);      // planes
    put16(block + 14, bitsPerPixel);
    put32(block + 16, 0);      // BI_RGB
    put32(block + 20, static_cast<std::uint32_t>(padded * length));
    put32(block + 24, static_cast<std::uint32_t>(xDotsPerMetre));
    put32(block + 28, static_cast<std::uint32_t>(yDotsPerMetre));
    put32(block + 32, colours);
    put32(block + 36, colours);

    unsigned char* palette = block + kDibHeaderBytes;
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Blue, green, red, reserved: black to white.
        const auto v = static_cast<unsigned char>(colours == 2 ? 255 * i : i);
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = v;
        palette[4 * i + 3] = 0;
    }

    // With 24 bits there are no colours, so the pixels start directly after the header.
    unsigned char* pixels = palette + 4 * colours;
    // Only 24-bit rows consist of 3-byte pixels; exchanging bytes at other depths would scramble
    // neighbouring pixels.
    const bool swap = swapRedBlue && bitsPerPixel == 24;
    // With length 3, source row 0 lands in slot 2 and row 2 in slot 0. Just the packed bytes are
    // written, so the filler keeps what the caller put there.
    for (std::uint32_t y = 0; y < length; ++y)
        copyRow(pixels + (length - 1 - y) * padded, rows + y * packed, packed, swap);
}

void writeBmpFileHeader(unsigned char* header, std::uint32_t dibBytes_, std::uint32_t bitsPerPixel)
{
    const std::uint32_t palette = 4 * dibColours(bitsPerPixel);
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, kBmpFileHeaderBytes + dibBytes_);
    put16(header + 6, 0);
    put16(header + 8, 0);
    // Offset of the pixels from the start of the file: 54 for 24 bits, 62 for 1 bit, 1078 for 8
    // bits.
    put32(header + 10, kBmpFileHeaderBytes + kDibHeaderBytes + palette);
}

} // namespace transfer_format
