// Normalize_TruncMinMax: truncating normalisation. Values are clamped to the band [low, high]
// and the band is stretched onto the full range of the pixel type (0..1 for float):
//   out = tmin + (clamp(v, low, high) − low) / (high − low) · (tmax − tmin), rounded for integers.
// A band of zero width works as a threshold: at or below it tmin, above it tmax.

#include "mirelo/tone.h"

#include "imgproc/base/dispatch.h"
#include "imgproc/base/saturate.h"
#include "imgproc/tone/lut.h"

#include <algorithm>
#include <cmath>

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

MIRELO_FUNC int Normalize_TruncMinMax(const void* input, void* output, int pixelCount, double low,
                                      double high, int type)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    if (low > high)
        std::swap(low, high);
    const std::size_t count = pixelCount > 0 ? static_cast<std::size_t>(pixelCount) : 0;
    return mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        T* out = static_cast<T*>(output);
        if constexpr (std::is_integral<T>::value) {
            const auto lut = mirelo::buildLut<T>([&](T v) { return mirelo::truncStretchValue(v, low, high); });
            mirelo::applyLut(in, out, count, lut.data());
        } else {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = mirelo::truncStretchValue(in[i], low, high);
        }
        return 1;
    });
}
