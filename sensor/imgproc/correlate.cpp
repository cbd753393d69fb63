// The correlation shared by ImageConv, the filter2D family and the Gaussian filters.

#include "correlate.h"

#include "border.h"
#include "image_util.h"
#include "parallel.h"
#include "simd.h"

#include <algorithm>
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
void correlate(const T* input, T* out, int w, int h, const float* k, int kw, int kh,
               const std::uint8_t* mask)
{
    const int left = kw / 2;
    const int top = kh / 2;
    const std::size_t pw = static_cast<std::size_t>(w) + kw - 1;
    // Output rows overwrite input rows that later output rows still read: in-place calls work on
    // a copy of the input.
    const StableInput<T> stable(input, out, pixelCount(w, h));
    const T* in = stable.get();
    forEachBand(h, [&](int y0, int y1) {
        // The padded rows a band needs, kept in kh slots and reused while they stay in the
        // window, so that each input row is converted and extended about once per band.
        std::unique_ptr<float[]> ring(new float[pw * kh]);
        std::vector<int> tag(kh, -1), need(kh);
        std::vector<const float*> rows(kh);
        std::vector<float> buffer(std::is_same<T, float>::value && !mask ? 0 : w);
        for (int y = y0; y < y1; ++y) {
            for (int u = 0; u < kh; ++u)
                need[u] = reflectIndex(y - top + u, h);
            for (int u = 0; u < kh; ++u) {
                rows[u] = nullptr;
                for (int slot = 0; slot < kh; ++slot)
                    if (tag[slot] == need[u]) {
                        rows[u] = ring.get() + slot * pw;
                        break;
                    }
            }
            for (int u = 0; u < kh; ++u) {
                if (rows[u])
                    continue;
                // A slot whose row this window does not need; one exists for every missing row.
                int slot = 0;
                while (std::find(need.begin(), need.end(), tag[slot]) != need.end())
                    ++slot;
                tag[slot] = need[u];
                float* row = ring.get() + slot * pw;
                MIRELO_SIMD_CALL(corrPadRow, in + static_cast<std::size_t>(need[u]) * w, row, w, left, kw - 1);
                for (int v = u; v < kh; ++v)
                    if (need[v] == need[u])
                        rows[v] = row;
            }
            T* dst = out + static_cast<std::size_t>(y) * w;
            // Float results without a mask go straight into the output row.
            float* acc;
            if constexpr (std::is_same<T, float>::value)
                acc = mask ? buffer.data() : dst;
            else
                acc = buffer.data();
            MIRELO_SIMD_CALL(corrRow, rows.data(), k, kw, kh, acc, w);
            if (mask)
                MIRELO_SIMD_CALL(corrApplyMask, acc, rows[top] + left, mask + static_cast<std::size_t>(y) * w, w);
            if (acc != reinterpret_cast<float*>(dst))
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
