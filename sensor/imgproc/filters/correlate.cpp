// The correlation shared by ImageConv, the filter2D family and the Gaussian filters.

#include "imgproc/filters/correlate.h"

#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

// With AVX-512 registers the two-row pass keeps sixteen sums instead of eight.
#define MIRELO_WITH_AVX512
#define MIRELO_KERNELS "imgproc/filters/correlate_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {

namespace {

// The float correlation reading the input rows directly between columns xa and xb.
void correlateFloatInPlace(const float* in, float* out, int w, int h, const float* k, int kw,
                           int kh, const std::uint8_t* mask, int xa, int xb)
{
    const int left = kw / 2;
    const int top = kh / 2;
    // The 5 x 5 kernel row by row with its loops unrolled, which needs fewer instructions per
    // product than the two-row pass of other sizes.
    const bool fixed5 = kw == 5 && kh == 5;
    forEachBand(h, w * (0.3 + 0.07 * kw * kh), [&](int y0, int y1) {
        // End pieces: the output columns [0, xa) and [xb, w) with their window columns.
        const int leftCols = xa + kw - 1;
        const int rightCols = (w - xb) + kw - 1;
        std::vector<const float*> rows(kh + 1), leftRows(kh), rightRows(kh);
        std::vector<float> buffer(mask ? 2 * static_cast<std::size_t>(w) : 0);
        const auto ends = [&](int y, std::vector<float>& piece) {
            piece.resize(static_cast<std::size_t>(leftCols + rightCols) * kh);
            for (int u = 0; u < kh; ++u) {
                const float* src = in + static_cast<std::size_t>(reflectIndex(y - top + u, h)) * w;
                float* l = piece.data() + static_cast<std::size_t>(u) * (leftCols + rightCols);
                float* r = l + leftCols;
                for (int i = 0; i < leftCols; ++i) {
                    const int c = i - left;
                    l[i] = src[c >= 0 ? c : reflectIndex(c, w)];
                }
                for (int i = 0; i < rightCols; ++i) {
                    const int c = xb - left + i;
                    r[i] = src[c < w ? c : reflectIndex(c, w)];
                }
                leftRows[u] = l;
                rightRows[u] = r;
            }
        };
        std::vector<float> piece;
        // Output rows in pairs (the interior of both from one pass), then the row left over.
        for (int y = y0; y < y1; y += 2) {
            const int pair = y + 1 < y1 ? 2 : 1;
            for (int u = 0; u < kh + pair - 1; ++u)
                rows[u] = in + static_cast<std::size_t>(reflectIndex(y - top + u, h)) * w + xa - left;
            float* acc[2];
            for (int i = 0; i < pair; ++i) {
                float* dst = out + static_cast<std::size_t>(y + i) * w;
                acc[i] = mask ? buffer.data() + static_cast<std::size_t>(i) * w : dst;
            }
            if (fixed5) {
                MIRELO_SIMD_CALL(corrRow5x5, rows.data(), k, acc[0] + xa, xb - xa);
                if (pair == 2)
                    MIRELO_SIMD_CALL(corrRow5x5, rows.data() + 1, k, acc[1] + xa, xb - xa);
            } else if (pair == 2)
                MIRELO_SIMD_CALL(corrRowPair, rows.data(), k, kw, kh, acc[0] + xa, acc[1] + xa, xb - xa);
            else
                MIRELO_SIMD_CALL(corrRow, rows.data(), k, kw, kh, acc[0] + xa, xb - xa);
            for (int i = 0; i < pair; ++i) {
                ends(y + i, piece);
                MIRELO_SIMD_CALL(corrRow, leftRows.data(), k, kw, kh, acc[i], xa);
                MIRELO_SIMD_CALL(corrRow, rightRows.data(), k, kw, kh, acc[i] + xb, w - xb);
                if (mask) {
                    const std::size_t row = static_cast<std::size_t>(y + i) * w;
                    MIRELO_SIMD_CALL(corrApplyMask, acc[i], in + row, mask + row, w);
                    std::copy(acc[i], acc[i] + w, out + row);
                }
            }
        }
    });
}

} // namespace

void correlateSeparable(const float* input, float* out, int w, int h, const float* column, int kh,
                        const float* row, int kw)
{
    const StableInput<float> stable(input, out, pixelCount(w, h));
    const float* in = stable.get();
    const int top = kh / 2;
    forEachBand(h, w * (0.4 + 0.1 * (kw + kh)), [&](int y0, int y1) {
        std::vector<const float*> rows(kh);
        std::vector<float> ext(static_cast<std::size_t>(w) + kw - 1);
        for (int y = y0; y < y1; ++y) {
            for (int u = 0; u < kh; ++u)
                rows[u] = in + static_cast<std::size_t>(reflectIndex(y - top + u, h)) * w;
            MIRELO_SIMD_CALL(corrSeparableRow, rows.data(), column, kh, row, kw, ext.data(),
                             out + static_cast<std::size_t>(y) * w, w);
        }
    });
}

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
    // Float rows are read in place for the pixels whose window stays inside the row; only the
    // few pixels at each end go through short mirror-extended pieces.
    const int xa = left, xb = w - (kw - 1 - left);
    if constexpr (std::is_same<T, float>::value) {
        if (xb - xa >= 16) {
            correlateFloatInPlace(in, out, w, h, k, kw, kh, mask, xa, xb);
            return;
        }
    }
    forEachBand(h, w * (0.3 + 0.07 * kw * kh), [&](int y0, int y1) {
        // The padded rows a band needs, converted and extended about once per band.
        std::unique_ptr<float[]> storage(new float[pw * kh]);
        RowRing ring(storage.get(), pw, kh);
        std::vector<int> need(kh);
        std::vector<const float*> rows(kh);
        std::vector<float> buffer(std::is_same<T, float>::value && !mask ? 0 : w);
        for (int y = y0; y < y1; ++y) {
            for (int u = 0; u < kh; ++u)
                need[u] = reflectIndex(y - top + u, h);
            ring.fetch(need, rows, [&](int index, float* row) {
                MIRELO_SIMD_CALL(corrPadRow, in + static_cast<std::size_t>(index) * w, row, w, left, kw - 1);
            });
            T* dst = out + static_cast<std::size_t>(y) * w;
            // Float results without a mask go straight into the output row.
            float* acc;
            if constexpr (std::is_same<T, float>::value)
                acc = mask ? buffer.data() : dst;
            else
                acc = buffer.data();
            if (kw == 5 && kh == 5)
                MIRELO_SIMD_CALL(corrRow5x5, rows.data(), k, acc, w);
            else
                MIRELO_SIMD_CALL(corrRow, rows.data(), k, kw, kh, acc, w);
            if (mask)
                MIRELO_SIMD_CALL(corrApplyMask, acc, rows[top] + left, mask + static_cast<std::size_t>(y) * w, w);
            if (acc != reinterpret_cast<float*>(dst))
                MIRELO_SIMD_CALL(corrStoreRow, acc, dst, w);
        }
    });
}

template void correlate<std::uint8_t>(const std::uint8_t*, std::uint8_t*, int, int, const float*,
                                      int, int, const std::uint8_t*);
template void correlate<std::uint16_t>(const std::uint16_t*, std::uint16_t*, int, int,
                                       const float*, int, int, const std::uint8_t*);
template void correlate<float>(const float*, float*, int, int, const float*, int, int,
                               const std::uint8_t*);

} // namespace mirelo
