// Median_Blur: exact median over a square window for 8-bit, 16-bit and float images.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// With AVX-512 the networks run on the same 32-byte vectors but in 32 registers, so that a
// 5 x 5 window and the network's temporaries stay in registers instead of spilling.
#define MIRELO_WITH_AVX512
#define MIRELO_KERNELS "imgproc/denoise/median_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {
namespace {

// Rows of the input mirror-extended by r columns on each side (for the wider windows), kept for
// the rows a band's windows reach: the rows of one window are consecutive (or, near the top and bottom, fewer
// than its height), so row i lives in slot i % slots and a slot is filled only when a new row
// comes in. Rows beyond the image are reached through reflectIndex.
template <typename T> class PaddedRows {
public:
    PaddedRows(const T* in, int w, int h, int r)
        : in_(in), w_(w), r_(r), pw_(static_cast<std::size_t>(w) + 2 * r), slots_(std::min(2 * r + 1, h)),
          rows_(pw_ * slots_), held_(slots_, -1)
    {
    }

    std::size_t width() const { return pw_; }

    // Row i (0 <= i < height) extended.
    const T* row(int i)
    {
        const int slot = i % slots_;
        T* dst = rows_.data() + static_cast<std::size_t>(slot) * pw_;
        if (held_[slot] != i) {
            const T* src = in_ + static_cast<std::size_t>(i) * w_;
            for (int k = 0; k < r_; ++k) {
                dst[k] = src[reflectIndex(k - r_, w_)];
                dst[r_ + w_ + k] = src[reflectIndex(w_ + k, w_)];
            }
            std::memcpy(dst + r_, src, sizeof(T) * static_cast<std::size_t>(w_));
            held_[slot] = i;
        }
        return dst;
    }

private:
    const T* in_;
    int w_, r_;
    std::size_t pw_;
    int slots_;
    std::vector<T> rows_;
    std::vector<int> held_;
};

// The columns of the window's rows are sorted straight from the input rows; only the r mirrored
// columns on either side are gathered first.
template <typename T>
void medianNetworkBand(const T* in, T* out, int w, int h, int r, int y0, int y1)
{
    const int side = 2 * r + 1;
    const std::size_t pw = static_cast<std::size_t>(w) + 2 * r;
    std::vector<T> sorted(pw * side), edges(static_cast<std::size_t>(2 * r) * side);
    const T* rows[5];
    const T* leftEdge[5];
    const T* rightEdge[5];
    T* cols[5];
    T* middleCols[5];
    T* rightCols[5];
    for (int u = 0; u < side; ++u) {
        cols[u] = sorted.data() + u * pw;
        middleCols[u] = cols[u] + r;
        rightCols[u] = cols[u] + r + w;
        leftEdge[u] = edges.data() + 2 * r * u;
        rightEdge[u] = leftEdge[u] + r;
    }
    const auto sortColumns = [r](const T* const* src, T* const* dst, int n) {
        if (r == 1)
            MIRELO_SIMD_CALL(medianSortColumns3, src, dst, n);
        else
            MIRELO_SIMD_CALL(medianSortColumns5, src, dst, n);
    };
    for (int y = y0; y < y1; ++y) {
        for (int u = 0; u < side; ++u) {
            const T* src = in + static_cast<std::size_t>(reflectIndex(y - r + u, h)) * w;
            rows[u] = src;
            T* edge = edges.data() + 2 * r * u;
            for (int k = 0; k < r; ++k) {
                edge[k] = src[reflectIndex(k - r, w)];
                edge[r + k] = src[reflectIndex(w + k, w)];
            }
        }
        sortColumns(rows, middleCols, w);
        sortColumns(leftEdge, cols, r);
        sortColumns(rightEdge, rightCols, r);
        T* dst = out + static_cast<std::size_t>(y) * w;
        if (r == 1)
            MIRELO_SIMD_CALL(medianSelect3, cols, dst, w);
        else
            MIRELO_SIMD_CALL(medianSelect5, cols, dst, w);
    }
}

// Wider windows: each window is copied and its element of rank n/2 selected in place.
template <typename T>
void medianSelectBand(const T* in, T* out, int w, int h, int r, int y0, int y1)
{
    const int side = 2 * r + 1;
    PaddedRows<T> padded(in, w, h, r);
    const std::size_t n = static_cast<std::size_t>(side) * side;
    std::vector<T> window(n);
    std::vector<const T*> rows(side);
    for (int y = y0; y < y1; ++y) {
        for (int u = 0; u < side; ++u)
            rows[u] = padded.row(reflectIndex(y - r + u, h));
        T* dst = out + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            T* p = window.data();
            for (int u = 0; u < side; ++u, p += side)
                std::copy(rows[u] + x, rows[u] + x + side, p);
            std::nth_element(window.begin(), window.begin() + n / 2, window.end());
            dst[x] = window[n / 2];
        }
    }
}

template <typename T> int medianBlur(const void* input, void* output, int w, int h, int r)
{
    const std::size_t count = pixelCount(w, h);
    T* out = static_cast<T*>(output);
    if (r == 0) {
        if (input != output)
            std::copy(static_cast<const T*>(input), static_cast<const T*>(input) + count, out);
        return MIRELO_OK;
    }
    // Bands read the rows around their own: an output that overlaps the input gets a copy of it.
    const StableInput<T> in(static_cast<const T*>(input), output, count);
    forEachBand(h, w * (r <= 2 ? 0.3 + 0.1 * (2 * r + 1) * (2 * r + 1) : 2.0 * (2 * r + 1) * (2 * r + 1)), [&](int y0, int y1) {
        if (r <= 2)
            medianNetworkBand(in.get(), out, w, h, r, y0, y1);
        else
            medianSelectBand(in.get(), out, w, h, r, y0, y1);
    });
    return MIRELO_OK;
}

} // namespace
} // namespace mirelo

// Border: mirror without repeating the edge pixel, folded again where the window is wider than
// the image; a radius above the larger image dimension is limited to it. Radius 0 copies.
// Results: 1; -1 / -2 null input / output; -3 pixel type not 8U, 16U, 16S or 32F; -4 negative
// radius, width or height below 1.
MIRELO_FUNC int Median_Blur(const void* input, void* output, int width, int height, int radius,
                            int type)
{
    if (const int rc = mirelo::checkImages(input, output).type(type, mirelo::kAcceptGrey4)
                           .require(radius >= 0, MIRELO_BAD_SIZE).size(width, height).result();
        rc != MIRELO_OK)
        return rc;
    const int r = std::min(radius, std::max(width, height));
    return mirelo::dispatchGrey(type, mirelo::kAcceptGrey4, [&](auto tag) {
        return mirelo::medianBlur<decltype(tag)>(input, output, width, height, r);
    });
}
