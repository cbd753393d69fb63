// CopyRoiTo: pastes a rectangular region into an image. Copy_LeftDown_To_RightUp and
// Copy_RightDown_To_LeftUp: mirror a square region of an image across its main diagonal or its
// anti-diagonal.
//
// The column limit of each row of a mirror is i (main diagonal) or n − 1 − i (anti-diagonal),
// computed exactly: evaluating the float line through the corners could put it one column off
// for some sizes.

#include "mirelo/regions.h"

#include "imgproc/base/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

int mirrorSquare(const void* input, void* output, int width, int height, int type, int x, int y,
                 int n, Diagonal diagonal)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    const int ps = mirelo::pixelBytesOr8(type);
    x = std::clamp(x, 0, std::max(width - 1, 0));
    y = std::clamp(y, 0, std::max(height - 1, 0));
    n = std::min(n, width - x);
    n = std::min(n, height - y);
    if (n <= 1) {
        if (output != input && width > 0 && height > 0)
            std::memmove(output, input, static_cast<std::size_t>(width) * height * ps);
        return 1;
    }

    // Cut the square into a work buffer, mirror it there, paste it back.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * ps;
    const std::size_t sqRow = static_cast<std::size_t>(n) * ps;
    std::vector<std::uint8_t> sq(sqRow * n);
    const auto* in = static_cast<const std::uint8_t*>(input);
    for (int i = 0; i < n; ++i)
        std::memcpy(&sq[i * sqRow], in + (static_cast<std::size_t>(y) + i) * rowBytes + static_cast<std::size_t>(x) * ps, sqRow);

    // Sources and targets overlap only on the diagonal itself, so one pass in place suffices.
    auto at = [&](int row, int col) { return &sq[row * sqRow + static_cast<std::size_t>(col) * ps]; };
    for (int i = 0; i < n; ++i) {
        if (diagonal == Diagonal::Main) {
            for (int k = i + 1; k < n; ++k)
                std::memcpy(at(i, k), at(k, i), ps);
        } else {
            for (int k = 0; k < n - 1 - i; ++k)
                std::memcpy(at(i, k), at(n - 1 - k, n - 1 - i), ps);
        }
    }
    copyRoiBytes(input, output, sq.data(), ps, width, height, n, n, x, y);
    return 1;
}

} // namespace

MIRELO_FUNC int CopyRoiTo(const void* image, void* output, const void* region, int type,
                          int width, int height, int roiWidth, int roiHeight, int x, int y)
{
    if (!image)
        return -1;
    if (!output)
        return -2;
    if (!region)
        return -3;
    copyRoiBytes(image, output, region, mirelo::pixelBytesOr8(type), width, height,
                         roiWidth, roiHeight, x, y);
    return 1;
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
