// normalize_8U, normalize_16U, normalize_32F, normalize_64F: linear stretch of the data range
// [m, n] onto [lower, upper].
//
// out = (v − m) · (1 / (n − m)) · (upper − lower) + lower, the factor 1 / (n − m) in single
// precision; the integer members add 0.5 and truncate (rounding to nearest) and go through a
// value table, the float members compute per pixel. Every result is clamped to [lower, upper].

#include "mirelo/tone.h"

#include "imgproc/base/bands.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/saturate.h"
#include "imgproc/tone/lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <typename T, typename B>
int stretch(const T* in, T* out, int width, int height, B lower, B upper)
{
    if (!in || !out)
        return -1;
    const std::size_t count = mirelo::pixelCount(width, height);
    if (count == 0)
        return 1;
    if (lower > upper)
        std::swap(lower, upper);

    T lo = in[0], hi = in[0];
    for (std::size_t i = 1; i < count; ++i) {
        lo = std::min(lo, in[i]);
        hi = std::max(hi, in[i]);
    }
    const double m = lo, n = hi;
    if (n - m < 1e-16 || (std::fabs(m - lower) < 1e-9 && std::fabs(n - upper) < 1e-9)) {
        if (out != in)
            std::memmove(out, in, count * sizeof(T));
        return 1;
    }

    if constexpr (std::is_integral<T>::value) {
        const float scale = 1.0f / static_cast<float>(hi - lo);
        const float span = static_cast<float>(upper - lower);
        const float base = static_cast<float>(lower);
        const float flo = static_cast<float>(lower), fhi = static_cast<float>(upper);
        const auto lut = mirelo::buildLut<T>([&](T v) {
            const float o = static_cast<float>(v - lo) * scale * span + base + 0.5f;
            return mirelo::saturateTrunc<T>(mirelo::clampNan(o, flo, fhi));
        });
        mirelo::applyLut(in, out, count, lut.data());
    } else {
        const float scale = 1.0f / static_cast<float>(hi - lo);
        const T fscale = static_cast<T>(scale);
        const T span = upper - lower;
        mirelo::forEachBand(static_cast<std::ptrdiff_t>(count), 1.3, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
            for (std::ptrdiff_t i = b; i < e; ++i)
                out[i] = mirelo::clampNan<T>((in[i] - lo) * fscale * span + lower, lower, upper);
        }, std::ptrdiff_t(1) << 16);
    }
    return 1;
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
