/*
 * Pastes, mirrors and blends rectangles inside row-major images with interleaved channels. The
 * first two functions treat a pixel as ps opaque bytes and start by copying the whole input to the
 * output, so whatever lies outside the region is kept. The blend works on typed channel values and
 * changes its image in place.
 */
#pragma once

// Plain region operations on byte images with a given pixel size, element by element.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ref {

using Bytes = std::vector<std::uint8_t>;

inline void copyRoi(const Bytes& image, Bytes& out, const Bytes& region, int ps, int width, int height,
                    int rw, int rh, int x, int y)
{
    out = image;
    // A negative position moves the region rather than cropping it: x = -3 puts its first column
    // at column 0. What overhangs on the right or bottom is dropped.
    x = std::max(x, 0);
    y = std::max(y, 0);
    for (int r = 0; r < rh; ++r)
        for (int c = 0; c < rw; ++c) {
            const int row = y + r, col = x + c;
            if (row >= height || col >= width)
                continue;
            std::memcpy(&out[(static_cast<std::size_t>(row) * width + col) * ps],
                        &region[(static_cast<std::size_t>(r) * rw + c) * ps], ps);
        }
}

// Mirror of the n × n square at (x, y) after clamping; antiDiagonal selects the second function.
inline void mirrorSquare(const Bytes& in, Bytes& out, int ps, int width, int height, int x, int y, int n,
                         bool antiDiagonal)
{
    out = in;
    x = std::min(std::max(x, 0), width - 1);
    y = std::min(std::max(y, 0), height - 1);
    // The start was clamped into the image first, so shrinking n here keeps the square inside it.
    n = std::min(n, width - x);
    n = std::min(n, height - y);
    if (n <= 1)
        return;
    auto px = [&](Bytes& b, int row, int col) { return &b[(static_cast<std::size_t>(y + row) * width + x + col) * ps]; };
    Bytes src = in;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            // Only the half on and above the diagonal is written, from its mirror below: for n =
            // 3, (0, 2) takes (2, 0), while (2, 0) keeps its value.
            if (!antiDiagonal && k >= i)
                std::memcpy(px(out, i, k), px(src, k, i), ps);
            // Here the upper-left half is written from the lower-right one: for n = 3, (0, 0)
            // takes (2, 2).
            if (antiDiagonal && k <= n - 1 - i)
                std::memcpy(px(out, i, k), px(src, n - 1 - k, n - 1 - i), ps);
        }
}

// Zero overlay pixels are transparent. With several channels, one non-zero value among the first
// three blends all three, and a fourth is left alone. With alpha 0.25, 100 under 200 becomes 75 +
// 50 = 125.
template <typename S>
void waterMask(std::vector<S>& out, const std::vector<S>& overlay, int width, int height, int ow, int oh,
               int x, int y, int channels, double alpha, double lo, double hi)
{
    x = std::max(x, 0);
    y = std::max(y, 0);
    auto sat = [&](double v) {
        v = std::min(std::max(v, lo), hi);
        return static_cast<S>(v);
    };
    for (int row = y; row < std::min(height, oh + y); ++row)
        for (int col = x; col < std::min(width, ow + x); ++col) {
            const S* o = &overlay[(static_cast<std::size_t>(row - y) * ow + (col - x)) * channels];
            S* p = &out[(static_cast<std::size_t>(row) * width + col) * channels];
            if (channels == 1) {
                if (o[0] != 0)
                    p[0] = sat(p[0] * (1 - alpha) + o[0] * alpha);
            } else if (o[0] != 0 || o[1] != 0 || o[2] != 0) {
                for (int c = 0; c < 3; ++c)
                    p[c] = sat(o[c] * alpha + p[c] * (1 - alpha));
            }
        }
}

} // namespace ref
