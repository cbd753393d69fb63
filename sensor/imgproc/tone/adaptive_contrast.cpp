// AdaptiveContrastEnhancement and AdaptiveContrastEnhancementQuick: local contrast stretch
// around the mean of a square window.
//
// Local statistics: the sums of v and v² over the (2r + 1)² window, with the mirror border rule,
// kept as running sums: down the image per column, then along each row. The sums are kept in
// double precision, so for integer pixels they are exact (and independent of the order of
// summation) up to 2^53, which 16-bit data reaches only beyond radius 700. Mean and variance
// are formed from the sums; the variance is tested for > 0 before the deviation is used. The
// single-precision variant divides the sums by the window area instead of scaling every pixel
// by 1 / (2r + 1)² first: the same quantities, without the rounding of the scaled values.
//
// Rows are cut into bands that run on separate threads; each band starts its column sums
// afresh, so the result does not depend on the number of threads.

#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

// Radii beyond this fold the image onto itself many times over; they are taken as this value.
constexpr int kMaxRadius = 32767;

struct GlobalStats {
    double mean = 0.0;
    double deviation = 0.0; // population standard deviation
};

// Mean and population deviation of the whole image; integer pixels are summed exactly.
template <typename T>
GlobalStats globalStats(const T* in, std::size_t count)
{
    GlobalStats g;
    if (count == 0)
        return g;
    double sum = 0.0, sumSq = 0.0;
    if constexpr (std::is_integral<T>::value) {
        // Exact per-chunk sums, added up afterwards: the same for any thread count.
        constexpr std::ptrdiff_t kChunk = std::ptrdiff_t(1) << 16;
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
        std::vector<long long> partS((n + kChunk - 1) / kChunk, 0);
        std::vector<unsigned long long> partQ(partS.size(), 0);
        const auto chunks = static_cast<std::ptrdiff_t>(partS.size());
        mirelo::forEachBand(chunks, kChunk * 1.3, [&](std::ptrdiff_t c0, std::ptrdiff_t c1) {
            for (std::ptrdiff_t c = c0; c < c1; ++c) {
                long long ls = 0;
                unsigned long long lq = 0;
                const std::ptrdiff_t end = std::min(n, (c + 1) * kChunk);
                for (std::ptrdiff_t i = c * kChunk; i < end; ++i) {
                    const long long v = in[i];
                    ls += v;
                    lq += static_cast<unsigned long long>(v * v);
                }
                partS[c] = ls;
                partQ[c] = lq;
            }
        }, 1);
        long long s = 0;
        unsigned long long q = 0;
        for (std::size_t c = 0; c < partS.size(); ++c) {
            s += partS[c];
            q += partQ[c];
        }
        sum = static_cast<double>(s);
        sumSq = static_cast<double>(q);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = in[i];
            sum += v;
            sumSq += v * v;
        }
    }
    g.mean = sum / static_cast<double>(count);
    const double var = sumSq / static_cast<double>(count) - g.mean * g.mean;
    g.deviation = var > 0.0 ? std::sqrt(var) : 0.0;
    return g;
}

} // namespace

#define MIRELO_KERNELS "imgproc/tone/adaptive_contrast_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

// Rows per band: each band starts its column sums over a whole window of rows, so bands are
// kept a few windows tall.
inline int bandRows(int r)
{
    return std::max(32, 2 * (2 * r + 1));
}

// Runs band(result, invArea, y0, y1) over the rows in bands. Bands read rows of other bands, so
// an in-place call writes into a separate buffer first.
template <typename T, typename Band>
void enhance(const T* in, T* out, int width, int height, int r, Band&& band)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const double span = 2.0 * r + 1.0;
    const double invArea = 1.0 / (span * span);
    std::vector<T> scratch(out == in ? count : 0);
    T* result = out == in ? scratch.data() : out;
    mirelo::forEachBand(height, width * 1.3, [&](int y0, int y1) { band(result, invArea, y0, y1); },
                        bandRows(r));
    if (out == in)
        std::copy(scratch.begin(), scratch.end(), out);
}

template <typename Kernel>
int runEnhancement(const void* input, void* output, int width, int height, int type, int radius,
                   Kernel&& kernel)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    if (width <= 0 || height <= 0)
        return MIRELO_OK;
    const int r = std::clamp(radius, 1, kMaxRadius);
    const int rc = mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4>(type, [&](auto tag) {
        using T = decltype(tag);
        kernel(static_cast<const T*>(input), static_cast<T*>(output), r);
        return MIRELO_OK;
    });
    return rc == MIRELO_BAD_TYPE ? MIRELO_OK : rc; // other types: nothing written
}

} // namespace

MIRELO_FUNC int AdaptiveContrastEnhancement(const void* input, void* output, int width, int height,
                                            int type, int radius, float gainFactor, float gainLimit)
{
    // Double precision; float pixels are supported too (results not clamped).
    return runEnhancement(input, output, width, height, type, radius, [&](auto in, auto out, int r) {
        const double g = globalStats(in, static_cast<std::size_t>(width) * height).mean;
        enhance(in, out, width, height, r, [&](auto result, double invArea, int y0, int y1) {
            MIRELO_SIMD_CALL(enhanceBand<false>, in, result, width, height, r, y0, y1, invArea, g,
                             static_cast<double>(gainFactor), static_cast<double>(gainLimit));
        });
    });
}

MIRELO_FUNC int AdaptiveContrastEnhancementQuick(const void* input, void* output, int width,
                                                 int height, int type, int radius, float gainFactor,
                                                 float gainLimit)
{
    return runEnhancement(input, output, width, height, type, radius, [&](auto in, auto out, int r) {
        const float s = static_cast<float>(globalStats(in, static_cast<std::size_t>(width) * height).deviation);
        enhance(in, out, width, height, r, [&](auto result, double invArea, int y0, int y1) {
            MIRELO_SIMD_CALL(enhanceBand<true>, in, result, width, height, r, y0, y1, invArea, s,
                             gainFactor, gainLimit);
        });
    });
}
