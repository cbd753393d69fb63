// The correlation shared by ImageConv, the filter2D family and the Gaussian filters.

#include "correlate.h"

#include "border.h"
#include "image_util.h"
#include "parallel.h"
#include "simd.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#define MIRELO_KERNELS "correlate_kernels.h"
#include "simd_variants.h"

namespace mirelo {

template <typename T>
void correlate(const T* in, T* out, int w, int h, const float* k, int kw, int kh,
               const std::uint8_t* mask)
{
    const int left = kw / 2;
    const int top = kh / 2;
    // The padded rows hold the whole input, so the output may overwrite the caller's input.
    const std::size_t pw = static_cast<std::size_t>(w) + kw - 1;
    std::unique_ptr<float[]> padded(new float[pw * h]);  // every element is written below
    forEachBand(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            MIRELO_SIMD_CALL(corrPadRow, in + static_cast<std::size_t>(y) * w,
                             padded.get() + y * pw, w, left, kw - 1);
    }, kBandsPerThread);
    forEachBand(h, [&](int y0, int y1) {
        std::vector<const float*> rows(kh);
        // Float results go straight into the output row.
        std::vector<float> buffer(std::is_same<T, float>::value ? 0 : w);
        for (int y = y0; y < y1; ++y) {
            for (int u = 0; u < kh; ++u)
                rows[u] = padded.get() + reflectIndex(y - top + u, h) * pw;
            T* dst = out + static_cast<std::size_t>(y) * w;
            float* acc;
            if constexpr (std::is_same<T, float>::value)
                acc = dst;
            else
                acc = buffer.data();
            MIRELO_SIMD_CALL(corrRow, rows.data(), k, kw, kh, acc, w);
            if (mask)
                MIRELO_SIMD_CALL(corrApplyMask, acc, padded.get() + y * pw + left,
                                 mask + static_cast<std::size_t>(y) * w, w);
            if constexpr (!std::is_same<T, float>::value)
                MIRELO_SIMD_CALL(corrStoreRow, acc, dst, w);
        }
    }, kBandsPerThread);
}

template void correlate<std::uint8_t>(const std::uint8_t*, std::uint8_t*, int, int, const float*,
                                      int, int, const std::uint8_t*);
template void correlate<std::uint16_t>(const std::uint16_t*, std::uint16_t*, int, int,
                                       const float*, int, int, const std::uint8_t*);
template void correlate<float>(const float*, float*, int, int, const float*, int, int,
                               const std::uint8_t*);

} // namespace mirelo
