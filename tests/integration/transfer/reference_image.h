#pragma once

// The image the data source should deliver from the test chart, made independently of the
// source from the chart file with the FreeImage conversions an acquisition applies: rows top
// first, packed (1 bit, 8 bits, or 24 bits in FreeImage's blue-green-red order), no filler.

#include <FreeImage.h>

#include "twain/twain.h"

#include <cstring>
#include <string>
#include <vector>

namespace reference {

struct Image {
    int width = 0, length = 0, bitsPerPixel = 0;
    int rowBytes() const { return (bitsPerPixel * width + 7) / 8; }
    std::vector<unsigned char> rows;
    const unsigned char* row(int y) const { return rows.data() + static_cast<std::size_t>(y) * rowBytes(); }
};

// The chart at its pixel size, converted to the pixel type as the source converts it
// (threshold 128 for black and white, FreeImage's 8-bit grey).
inline Image chart(const std::string& chartPath, int pixelType, int threshold = 128)
{
    Image out;
    FIBITMAP* loaded = FreeImage_Load(FIF_PNG, chartPath.c_str(), 0);
    if (!loaded)
        return out;
    FIBITMAP* colour = FreeImage_ConvertTo24Bits(loaded);
    FreeImage_Unload(loaded);
    FIBITMAP* typed = colour;
    if (pixelType == TWPT_BW)
        typed = FreeImage_Threshold(colour, static_cast<BYTE>(threshold));
    else if (pixelType == TWPT_GRAY)
        typed = FreeImage_ConvertTo8Bits(colour);
    if (typed != colour)
        FreeImage_Unload(colour);

    out.width = static_cast<int>(FreeImage_GetWidth(typed));
    out.length = static_cast<int>(FreeImage_GetHeight(typed));
    out.bitsPerPixel = pixelType == TWPT_BW ? 1 : pixelType == TWPT_GRAY ? 8 : 24;
    out.rows.resize(static_cast<std::size_t>(out.rowBytes()) * out.length);
    for (int y = 0; y < out.length; ++y)  // FreeImage counts scan lines from the bottom
        std::memcpy(out.rows.data() + static_cast<std::size_t>(y) * out.rowBytes(),
                    FreeImage_GetScanLine(typed, out.length - 1 - y), out.rowBytes());
    FreeImage_Unload(typed);
    return out;
}

} // namespace reference
