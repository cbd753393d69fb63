// Normalize_TruncMinMax: truncating normalisation. Values are clamped to the band [low, high]
// and the band is stretched onto the full range of the pixel type (0..1 for float):
//   out = tmin + (clamp(v, low, high) − low) / (high − low) · (tmax − tmin), rounded for integers.
// A band of zero width works as a threshold: at or below it tmin, above it tmax. Integer pixels
// go through a value table, built by a vector kernel when the band has finite bounds.

#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/simd.h"
#include "imgproc/tone/lut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace mirelo {

template <typename T>
T truncStretchValue(T v, double low, double high)
{
    const double tmin = std::is_integral<T>::value ? static_cast<double>(std::numeric_limits<T>::lowest()) : 0.0;
    const double tmax = std::is_integral<T>::value ? static_cast<double>(std::numeric_limits<T>::max()) : 1.0;
    const double x = static_cast<double>(v);
    double o;
    if (!(high > low))
        o = x > high ? tmax : tmin;
    else
        o = tmin + (clampNan(x, low, high) - low) / (high - low) * (tmax - tmin);
    if constexpr (std::is_integral<T>::value)
        return saturateTrunc<T>(std::floor(o + 0.5));
    else
        return static_cast<T>(o);
}

} // namespace mirelo

#define MIRELO_KERNELS "imgproc/tone/point_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

// Integer values with a band of finite bounds: the vector kernel, and the exact form for the few
// values it marks.
template <typename T>
void truncStretch(const T* in, T* out, std::size_t count, double low, double high)
{
    const double tmin = static_cast<double>(std::numeric_limits<T>::lowest());
    const double tmax = static_cast<double>(std::numeric_limits<T>::max());
    constexpr std::ptrdiff_t kPart = 8192;
    mirelo::forEachRun(count, 1.0, [=](std::ptrdiff_t b, std::ptrdiff_t e) {
        unsigned char redo[kPart];
        for (std::ptrdiff_t p0 = b; p0 < e; p0 += kPart) {
            const std::ptrdiff_t p1 = std::min(e, p0 + kPart);
            MIRELO_SIMD_CALL(truncStretchRun<T>, in + p0, out + p0, redo, p1 - p0, low, high, tmin, tmax);
            const auto* end = redo + (p1 - p0);
            for (auto* r = redo; (r = static_cast<unsigned char*>(std::memchr(r, 1, end - r))) != nullptr; ++r) {
                const std::ptrdiff_t i = p0 + (r - redo);
                out[i] = mirelo::truncStretchValue(out[i], low, high);
            }
        }
    });
}

} // namespace

MIRELO_FUNC int Normalize_TruncMinMax(const void* input, void* output, int pixelCount, double low,
                                      double high, int type)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    if (low > high)
        std::swap(low, high);
    const std::size_t count = pixelCount > 0 ? static_cast<std::size_t>(pixelCount) : 0;
    return mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        T* out = static_cast<T*>(output);
        if constexpr (std::is_integral<T>::value) {
            if (high > low && std::isfinite(low) && std::isfinite(high)) {
                // The value table from the vector kernel over every value, then one lookup per
                // pixel (a lookup is cheaper than the kernel's double-precision arithmetic).
                std::vector<T> values(mirelo::kLutSize<T>), lut(values.size());
                const long lowest = std::numeric_limits<T>::lowest();
                for (std::size_t v = 0; v < values.size(); ++v)
                    values[v] = static_cast<T>(lowest + static_cast<long>(v));
                truncStretch(values.data(), lut.data(), values.size(), low, high);
                mirelo::applyLut(in, out, count, lut.data());
                return MIRELO_OK;
            }
            const auto lut = mirelo::buildLut<T>([&](T v) { return mirelo::truncStretchValue(v, low, high); });
            mirelo::applyLut(in, out, count, lut.data());
        } else {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = mirelo::truncStretchValue(in[i], low, high);
        }
        return MIRELO_OK;
    });
}
