// CopyRoiTo: pastes a rectangular region into an image. Copy_LeftDown_To_RightUp and
// Copy_RightDown_To_LeftUp: mirror a square region of an image across its main diagonal or its
// anti-diagonal.
//
// The column limit of each row of a mirror is i (main diagonal) or n − 1 − i (anti-diagonal),
// computed exactly: evaluating the float line through the corners could put it one column off
// for some sizes. The mirror reads the triangle it keeps and writes the other one straight into
// the output, so no copy of the square is needed.

#include "mirelo/regions.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Pastes a region given the pixel size in bytes.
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
    if (roiWidth <= 0 || roiHeight <= 0 || x >= width)
        return;
    const int lastRow = static_cast<int>(std::min<long long>(height, static_cast<long long>(y) + roiHeight));
    const std::size_t copyBytes = static_cast<std::size_t>(std::min(roiWidth, width - x)) * pixelSize;
    const std::size_t roiRowBytes = static_cast<std::size_t>(roiWidth) * pixelSize;
    const auto* src = static_cast<const std::uint8_t*>(region);
    for (int row = y; row < lastRow; ++row, src += roiRowBytes)
        std::memmove(out + static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(x) * pixelSize,
                     src, copyBytes);
}

enum class Diagonal { Main, Anti };

// Writes the mirrored triangle of the n × n square at (x, y) of `out` (rows `width` pixels
// long) from the other triangle of `in`. The sources (the other triangle and the diagonal) are
// never targets, so `in` may be `out`. Row i takes columns i + 1 … n − 1 (main diagonal) or
// 0 … n − 2 − i (anti-diagonal), each from the pixel mirrored across the diagonal.
template <typename T>
void mirrorTriangle(const T* in, T* out, std::size_t width, int x, int y, int n, Diagonal diagonal)
{
    const T* sq = in + static_cast<std::size_t>(y) * width + x;
    T* target = out + static_cast<std::size_t>(y) * width + x;
    for (int i = 0; i < n; ++i) {
        T* row = target + static_cast<std::size_t>(i) * width;
        if (diagonal == Diagonal::Main) {
            const T* column = sq + static_cast<std::size_t>(i + 1) * width + i; // (k, i) for k = i + 1
            for (int k = i + 1; k < n; ++k, column += width)
                row[k] = *column;
        } else {
            // (n − 1 − k, n − 1 − i) for k = 0 upwards
            const T* column = sq + static_cast<std::size_t>(n - 1) * width + (n - 1 - i);
            for (int k = 0; k < n - 1 - i; ++k, column -= width)
                row[k] = *column;
        }
    }
}

// Pixels of 3 or 6 bytes, or of another size, copied as bytes.
struct Pixel3 { std::uint8_t b[3]; };
struct Pixel6 { std::uint8_t b[6]; };

int mirrorSquare(const void* input, void* output, int width, int height, int type, int x, int y,
                 int n, Diagonal diagonal)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const int ps = mirelo::pixelBytesOr8(type);
    x = std::clamp(x, 0, std::max(width - 1, 0));
    y = std::clamp(y, 0, std::max(height - 1, 0));
    n = std::min(n, width - x);
    n = std::min(n, height - y);
    if (output != input && width > 0 && height > 0)
        std::memmove(output, input, static_cast<std::size_t>(width) * height * ps);
    if (n <= 1)
        return MIRELO_OK;
    const std::size_t w = static_cast<std::size_t>(width);
    switch (ps) {
    case 1: mirrorTriangle(static_cast<const std::uint8_t*>(input), static_cast<std::uint8_t*>(output), w, x, y, n, diagonal); break;
    case 2: mirrorTriangle(static_cast<const std::uint16_t*>(input), static_cast<std::uint16_t*>(output), w, x, y, n, diagonal); break;
    case 3: mirrorTriangle(static_cast<const Pixel3*>(input), static_cast<Pixel3*>(output), w, x, y, n, diagonal); break;
    case 4: mirrorTriangle(static_cast<const std::uint32_t*>(input), static_cast<std::uint32_t*>(output), w, x, y, n, diagonal); break;
    case 6: mirrorTriangle(static_cast<const Pixel6*>(input), static_cast<Pixel6*>(output), w, x, y, n, diagonal); break;
    default: mirrorTriangle(static_cast<const std::uint64_t*>(input), static_cast<std::uint64_t*>(output), w, x, y, n, diagonal); break;
    }
    return MIRELO_OK;
}

} // namespace

MIRELO_FUNC int CopyRoiTo(const void* image, void* output, const void* region, int type,
                          int width, int height, int roiWidth, int roiHeight, int x, int y)
{
    if (const int rc = mirelo::checkImages(image, output).pointer(region).result(); rc != MIRELO_OK)
        return rc;
    copyRoiBytes(image, output, region, mirelo::pixelBytesOr8(type), width, height,
                         roiWidth, roiHeight, x, y);
    return MIRELO_OK;
}

MIRELO_FUNC int Copy_LeftDown_To_RightUp(const void* input, void* output, int width, int height,
                                         int type, int x, int y, int size)
{
    return mirrorSquare(input, output, width, height, type, x, y, size, Diagonal::Main);
}

MIRELO_FUNC int Copy_RightDown_To_LeftUp(const void* input, void* output, int width, int height,
                                         int type, int x, int y, int size)
{
    return mirrorSquare(input, output, width, height, type, x, y, size, Diagonal::Anti);
}
