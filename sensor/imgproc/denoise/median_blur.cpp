// Median_Blur: exact median over a square window for 8-bit, 16-bit and float images.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"

#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

// With AVX-512 the networks run on the same 32-byte vectors but in 32 registers, so that a
// 5 x 5 window and the network's temporaries stay in registers instead of spilling.
#define MIRELO_WITH_AVX512
#define MIRELO_KERNELS "imgproc/denoise/median_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {
namespace {

// The input mirror-extended by r columns on each side; the rows are extended through the row
// pointers (reflectIndex), so each band reads only rows that exist.
template <typename T> std::unique_ptr<T[]> padColumns(const T* in, int w, int h, int r)
{
    const std::size_t pw = static_cast<std::size_t>(w) + 2 * r;
    std::unique_ptr<T[]> padded(new T[pw * h]);  // every element is written below
    forEachBand(h, w * 0.5, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const T* src = in + static_cast<std::size_t>(y) * w;
            T* dst = padded.get() + y * pw;
            for (int i = 0; i < r; ++i) {
                dst[i] = src[reflectIndex(i - r, w)];
                dst[r + w + i] = src[reflectIndex(w + i, w)];
            }
            std::memcpy(dst + r, src, sizeof(T) * static_cast<std::size_t>(w));
        }
    });
    return padded;
}

template <typename T>
void medianNetworkBand(const T* padded, T* out, int w, int h, int r, int y0, int y1)
{
    const int side = 2 * r + 1;
    const std::size_t pw = static_cast<std::size_t>(w) + 2 * r;
    std::vector<T> sorted(pw * side);
    const T* rows[5];
    T* cols[5];
    for (int u = 0; u < side; ++u)
        cols[u] = sorted.data() + u * pw;
    for (int y = y0; y < y1; ++y) {
        for (int u = 0; u < side; ++u)
            rows[u] = padded + reflectIndex(y - r + u, h) * pw;
        T* dst = out + static_cast<std::size_t>(y) * w;
        if (r == 1) {
            MIRELO_SIMD_CALL(medianSortColumns3, rows, cols, static_cast<int>(pw));
            MIRELO_SIMD_CALL(medianSelect3, cols, dst, w);
        } else {
            MIRELO_SIMD_CALL(medianSortColumns5, rows, cols, static_cast<int>(pw));
            MIRELO_SIMD_CALL(medianSelect5, cols, dst, w);
        }
    }
}

// Wider windows: each window is copied and its element of rank n/2 selected in place.
template <typename T>
void medianSelectBand(const T* padded, T* out, int w, int h, int r, int y0, int y1)
{
    const int side = 2 * r + 1;
    const std::size_t pw = static_cast<std::size_t>(w) + 2 * r;
    const std::size_t n = static_cast<std::size_t>(side) * side;
    std::vector<T> window(n);
    std::vector<const T*> rows(side);
    for (int y = y0; y < y1; ++y) {
        for (int u = 0; u < side; ++u)
            rows[u] = padded + reflectIndex(y - r + u, h) * pw;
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
    // The padded copy holds the whole input, so the output may overwrite it.
    const std::unique_ptr<T[]> padded = padColumns(static_cast<const T*>(input), w, h, r);
    forEachBand(h, w * (r <= 2 ? 0.3 + 0.1 * (2 * r + 1) * (2 * r + 1) : 2.0 * (2 * r + 1) * (2 * r + 1)), [&](int y0, int y1) {
        if (r <= 2)
            medianNetworkBand(padded.get(), out, w, h, r, y0, y1);
        else
            medianSelectBand(padded.get(), out, w, h, r, y0, y1);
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
    if (!input)
        return MIRELO_NULL_FIRST;
    if (!output)
        return MIRELO_NULL_SECOND;
    if (mirelo::dispatchGrey(type, mirelo::kAcceptGrey4, [](auto) { return MIRELO_OK; }) != MIRELO_OK)
        return MIRELO_BAD_TYPE;
    if (radius < 0 || width < 1 || height < 1)
        return -4;
    const int r = std::min(radius, std::max(width, height));
    return mirelo::dispatchGrey(type, mirelo::kAcceptGrey4, [&](auto tag) {
        return mirelo::medianBlur<decltype(tag)>(input, output, width, height, r);
    });
}
