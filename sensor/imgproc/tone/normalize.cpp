// normalize_8U, normalize_16U, normalize_32F, normalize_64F: linear stretch of the data range
// [m, n] onto [lower, upper].
//
// out = (v − m) · (1 / (n − m)) · (upper − lower) + lower, the factor 1 / (n − m) in single
// precision; the integer members add 0.5 and truncate (rounding to nearest). Every result is
// clamped to [lower, upper]. The range scan and the stretch are vector kernels, run in runs on
// the band threads; the runs' ranges are combined in order.

#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/simd.h"
#include "imgproc/tone/lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#define MIRELO_KERNELS "imgproc/tone/point_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

constexpr std::size_t kRun = std::size_t(1) << 16;  // pixels per part of the range scan

// Smallest and largest value, as found by the scan lo = v < lo ? v : lo (hi alike) from the first
// value on. A float zero result is looked for again in order: which zero the scan meets first
// decides its sign.
template <typename T>
void range(const T* in, std::size_t count, T& lo, T& hi)
{
    const std::size_t runs = (count + kRun - 1) / kRun;
    std::vector<T> los(runs), his(runs);
    mirelo::forEachBand(static_cast<std::ptrdiff_t>(runs), 0.03 * sizeof(T) * kRun, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (std::ptrdiff_t r = r0; r < r1; ++r) {
            const std::size_t b = static_cast<std::size_t>(r) * kRun;
            MIRELO_SIMD_CALL(minMax<T>, in + b, static_cast<std::ptrdiff_t>(std::min(kRun, count - b)), los[r], his[r]);
        }
    });
    lo = in[0];
    hi = in[0];
    for (std::size_t r = 0; r < runs; ++r) {
        lo = los[r] < lo ? los[r] : lo;
        hi = his[r] > hi ? his[r] : hi;
    }
    if constexpr (std::is_floating_point<T>::value) {
        if (lo == T(0) || hi == T(0)) {
            lo = hi = in[0];
            for (std::size_t i = 1; i < count; ++i) {
                lo = in[i] < lo ? in[i] : lo;
                hi = in[i] > hi ? in[i] : hi;
            }
        }
    }
}

template <typename T, typename B>
int stretch(const T* in, T* out, int width, int height, B lower, B upper)
{
    if (const int rc = mirelo::ArgCheck().inputAndOutput(in, out).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    if (count == 0)
        return MIRELO_OK;
    if (lower > upper)
        std::swap(lower, upper);

    T lo, hi;
    range(in, count, lo, hi);
    const double m = lo, n = hi;
    if (n - m < 1e-16 || (std::fabs(m - lower) < 1e-9 && std::fabs(n - upper) < 1e-9)) {
        if (out != in)
            std::memmove(out, in, count * sizeof(T));
        return MIRELO_OK;
    }

    const float scale = 1.0f / static_cast<float>(hi - lo);
    if constexpr (std::is_integral<T>::value) {
        const float span = static_cast<float>(upper - lower);
        const float base = static_cast<float>(lower);
        const float flo = static_cast<float>(lower), fhi = static_cast<float>(upper);
        const int first = lo;
        mirelo::forEachRun(count, 0.25 * sizeof(T), [=](std::ptrdiff_t b, std::ptrdiff_t e) {
            MIRELO_SIMD_CALL(stretchInteger<T>, in + b, out + b, e - b, first, scale, span, base, flo, fhi);
        });
    } else {
        const T fscale = static_cast<T>(scale);
        const T span = upper - lower;
        mirelo::forEachRun(count, 0.25 * sizeof(T), [=](std::ptrdiff_t b, std::ptrdiff_t e) {
            MIRELO_SIMD_CALL(stretchFloat<T>, in + b, out + b, e - b, lo, fscale, span, lower, upper);
        });
    }
    return MIRELO_OK;
}

} // namespace

// The integer members take their bounds as values of their pixel type.
MIRELO_FUNC int normalize_8U(const unsigned char* input, unsigned char* output, int width,
                             int height, int lower, int upper)
{
    return stretch(input, output, width, height, static_cast<unsigned char>(lower),
                   static_cast<unsigned char>(upper));
}

MIRELO_FUNC int normalize_16U(const unsigned short* input, unsigned short* output, int width,
                              int height, int lower, int upper)
{
    return stretch(input, output, width, height, static_cast<unsigned short>(lower),
                   static_cast<unsigned short>(upper));
}

MIRELO_FUNC int normalize_32F(const float* input, float* output, int width, int height,
                              float lower, float upper)
{
    return stretch(input, output, width, height, lower, upper);
}

MIRELO_FUNC int normalize_64F(const double* input, double* output, int width, int height,
                              double lower, double upper)
{
    return stretch(input, output, width, height, lower, upper);
}
