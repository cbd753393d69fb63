// Image_Log: logarithm with a floor of 20, out = ln(max(v, 20)), negated when asked. Values
// below the floor, negative ones and NaN included, give ln 20.

#include "mirelo/tone.h"

#include "imgproc/base/bands.h"

#include <cmath>
#include <cstddef>

MIRELO_FUNC int Image_Log(const float* input, float* output, int width, int height, int negate)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    const std::ptrdiff_t count = width > 0 && height > 0 ? static_cast<std::ptrdiff_t>(width) * height : 0;
    const float sign = negate == 1 ? -1.0f : 1.0f;
    mirelo::forEachBand(count, 5.3, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        for (std::ptrdiff_t i = b; i < e; ++i) {
            const float v = input[i];
            output[i] = sign * std::log(v > 20.0f ? v : 20.0f);
        }
    }, std::ptrdiff_t(1) << 15);
    return 1;
}
