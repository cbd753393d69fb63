#pragma once

// The byte layouts the three image transfers hand out, apart from any TWAIN state: row sizes,
// the device-independent bitmap of the native transfer and of BMP files, and the red/blue
// exchange between FreeImage's blue-green-red pixels and the red-green-blue order that memory
// strips and TIFF files use.
//
// Rows of the acquired image are packed (rowBytes, no filler); bitmap rows and memory strips
// are padded to 4 bytes (paddedRowBytes).

#include <cstddef>
#include <cstdint>

namespace transfer_format {

constexpr std::uint32_t kDibHeaderBytes = 40;
constexpr std::uint32_t kBmpFileHeaderBytes = 14;
constexpr double kInchesPerMetre = 39.37;

inline std::uint64_t rowBytes(std::uint32_t bitsPerPixel, std::uint32_t width)
{
    return (static_cast<std::uint64_t>(bitsPerPixel) * width + 7) / 8;
}

inline std::uint64_t paddedRowBytes(std::uint32_t bitsPerPixel, std::uint32_t width)
{
    return (static_cast<std::uint64_t>(bitsPerPixel) * width + 31) / 32 * 4;
}

// Palette entries of a bitmap: 2 for 1 bit, 256 for 8 bits, none otherwise.
inline std::uint32_t dibColours(std::uint32_t bitsPerPixel)
{
    return bitsPerPixel == 1 ? 2 : bitsPerPixel == 8 ? 256 : 0;
}

// Bit depths a device-independent bitmap can hold as grey, black-and-white or colour: 16 bits
// would be read as 5-5-5 colour, so a 16-bit grey image has no bitmap.
inline bool dibHoldsBitDepth(std::uint32_t bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

// Bytes of the whole bitmap block (header, palette, padded rows); 0 when it would not fit the
// 32-bit sizes of the format.
std::uint32_t dibBytes(std::uint32_t bitsPerPixel, std::uint32_t width, std::uint32_t length);

// Fills `block` (dibBytes long, zero-filled by the caller) with the bitmap of `length` packed
// rows, top row first in `rows`: the header (resolutions in dots per metre), the black-to-white
// palette, then the rows bottom-up, each at the start of its padded slot. `swapRedBlue`
// exchanges the first and third byte of every 24-bit pixel while copying.
void writeDib(unsigned char* block, const unsigned char* rows, std::uint32_t bitsPerPixel,
              std::uint32_t width, std::uint32_t length, std::int32_t xDotsPerMetre,
              std::int32_t yDotsPerMetre, bool swapRedBlue);

// The 14-byte file header that makes a bitmap block a BMP file.
void writeBmpFileHeader(unsigned char* header, std::uint32_t dibBytes, std::uint32_t bitsPerPixel);

// Copies `bytes` of one row; with `swapRedBlue` every 3-byte pixel has its first and third
// byte exchanged (a trailing partial pixel is copied unchanged).
void copyRow(unsigned char* to, const unsigned char* from, std::size_t bytes, bool swapRedBlue);

// Dots per metre for a resolution in dots per inch, as the bitmap header stores it.
inline std::int32_t dotsPerMetre(double dotsPerInch)
{
    return static_cast<std::int32_t>(dotsPerInch * kInchesPerMetre + 0.5);
}

} // namespace transfer_format
