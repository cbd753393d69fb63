// CopyRoiTo: pastes a rectangular region into an image.

#include "imgproc/regions/copy_roi.h"

#include "imgproc/base/dispatch.h"
#include "mirelo/regions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mirelo {

// Fills the output with the whole image, unless both are the same buffer, then overwrites a
// rectangle of it with the region's rows. All three buffers hold tightly packed rows. CopyRoiTo
// checks the pointers and turns the pixel type into a byte size; copyRoiBytes clips and copies.
void copyRoiBytes(const void* image, void* output, const void* region, int pixelSize, int width,
                  int height, int roiWidth, int roiHeight, int x, int y)
{
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0)) * pixelSize;
    auto* out = static_cast<std::uint8_t*>(output);
    if (output != image && width > 0 && height > 0)
        std::memmove(out, image, rowBytes * static_cast<std::size_t>(height));

    // A negative corner is moved to the edge; the region itself is not shifted to compensate.
    x = std::max(x, 0);
    y = std::max(y, 0);
    // A y at or below the bottom edge needs no test here: lastRow is then at most y and the loop
    // does not run.
    if (roiWidth <= 0 || roiHeight <= 0 || x >= width)
        return;
    const int lastRow = static_cast<int>(std::min<long long>(height, static_cast<long long>(y) + roiHeight));
    // Only the right part is cut: with width 10, x 7 and roiWidth 5, 3 pixels per row are copied,
    // while src still advances by 5.
    const std::size_t copyBytes = static_cast<std::size_t>(std::min(roiWidth, width - x)) * pixelSize;
    const std::size_t roiRowBytes = static_cast<std::size_t>(roiWidth) * pixelSize;
    const auto* src = static_cast<const std::uint8_t*>(region);
    for (int row = y; row < lastRow; ++row, src += roiRowBytes)
        std::memmove(out + static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(x) * pixelSize,
                     src, copyBytes);
}

} // namespace mirelo

MIRELO_FUNC int CopyRoiTo(const void* image, void* output, const void* region, int type,
                          int width, int height, int roiWidth, int roiHeight, int x, int y)
{
    if (!image)
        return -1;
    if (!output)
        return -2;
    if (!region)
        return -3;
    mirelo::copyRoiBytes(image, output, region, mirelo::pixelBytesOr8(type), width, height,
                         roiWidth, roiHeight, x, y);
    return 1;
}
