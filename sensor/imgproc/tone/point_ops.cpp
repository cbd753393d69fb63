// The point operations of the tone family: each output pixel from its own input pixel alone.
//
// Inverse: the negative of a 16-bit image, out = 65535 − v.
//
// Image_Square_NoTrunc: the square of every pixel as a double, without any range limit.
//
// Image_Log: logarithm with a floor of 20, out = ln(max(v, 20)), negated when asked (flag 1).
// Values below the floor, negative ones and NaN included, give ln 20; +inf gives +inf. The
// logarithm is the library's vectorised one (point_kernels.h), within one unit in the last place
// of the correctly rounded value.
//
// BrigntAndContrast: linear tone change of a 16-bit image, out = v · contrast + brightness.
//
// ThresholdBinary: two-level thresholding of 8- and 16-bit images. The comparison is strict: a
// value equal to the threshold takes the "otherwise" side.
//
// Inverse, BrigntAndContrast and ThresholdBinary run vector kernels, in runs on the band threads.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/simd.h"
#include "imgproc/tone/lut.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#define MIRELO_KERNELS "imgproc/tone/point_kernels.h"
#include "imgproc/base/simd_variants.h"

MIRELO_FUNC int Inverse(const void* input, void* output, int width, int height, int type)
{
    if (const int rc = mirelo::checkImages(input, output).type(type, mirelo::kAccept16U).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    const auto* in = static_cast<const std::uint16_t*>(input);
    auto* out = static_cast<std::uint16_t*>(output);
    mirelo::forEachRun(count, 0.1, [=](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(complement16, in + b, out + b, e - b);
    });
    return MIRELO_OK;
}

MIRELO_FUNC int Image_Square_NoTrunc(const void* input, double* output, int width, int height,
                                     int type)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    return mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4 | mirelo::kAccept32S>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        for (std::size_t i = 0; i < count; ++i) {
            const double v = in[i];
            output[i] = v * v;
        }
        return MIRELO_OK;
    });
}

MIRELO_FUNC int Image_Log(const float* input, float* output, int width, int height, int negate)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const auto count = static_cast<std::ptrdiff_t>(mirelo::pixelCount(width, height));
    const float sign = negate == 1 ? -1.0f : 1.0f;
    mirelo::forEachBand(count, 0.6, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(logAtLeast, input + b, output + b, e - b, 20.0f, sign);
    }, std::ptrdiff_t(1) << 15);
    return MIRELO_OK;
}

MIRELO_FUNC int BrigntAndContrast(const void* input, void* output, int width, int height, int type,
                                  float brightness, float contrast)
{
    if (const int rc = mirelo::checkImages(input, output).type(type, mirelo::kAccept16U).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    const auto* in = static_cast<const std::uint16_t*>(input);
    auto* out = static_cast<std::uint16_t*>(output);
    mirelo::forEachRun(count, 0.3, [=](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(affineTrunc<std::uint16_t>, in + b, out + b, e - b, contrast, brightness);
    });
    return MIRELO_OK;
}

MIRELO_FUNC int ThresholdBinary(const void* input, void* output, int type, int width, int height,
                                double threshold, int mode)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    if (mode < 0 || mode > 3)
        return MIRELO_OK; // unknown mode: nothing written
    const std::size_t count = mirelo::pixelCount(width, height);
    const int rc = mirelo::dispatchGreyOnly<mirelo::kAccept8U | mirelo::kAccept16U>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        T* out = static_cast<T*>(output);
        const T top = std::numeric_limits<T>::max();
        // The outputs of the two sides: a constant, or the value itself.
        const T above = mode == 0 ? top : T(0), below = mode == 1 ? top : T(0);
        const bool keepAbove = mode == 2, keepBelow = mode == 3;
        // v > threshold for integer v is v > floor(threshold) within the type's range; a
        // threshold below 0 has every value above it, one at or above the maximum (or NaN) none.
        if (threshold < 0.0 || !(threshold < static_cast<double>(top))) {
            const bool all = threshold < 0.0;
            if (all ? keepAbove : keepBelow) {
                if (out != in)
                    std::memmove(out, in, count * sizeof(T));
            } else {
                std::fill(out, out + count, all ? above : below);
            }
            return MIRELO_OK;
        }
        const T t = static_cast<T>(std::floor(threshold));
        mirelo::forEachRun(count, 0.05 * sizeof(T), [=](std::ptrdiff_t b, std::ptrdiff_t e) {
            MIRELO_SIMD_CALL(selectAbove<T>, in + b, out + b, e - b, t, above, below, keepAbove, keepBelow);
        });
        return MIRELO_OK;
    });
    return rc == MIRELO_BAD_TYPE ? MIRELO_OK : rc; // other types: nothing written
}
