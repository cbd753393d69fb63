// BrigntAndContrast: linear tone change of a 16-bit image, out = v · contrast + brightness.

#include "mirelo/tone.h"

#include "imgproc/tone/lut.h"
#include "mirelo/image_types.h"
#include "imgproc/base/saturate.h"

// Evaluates the formula once per possible 16-bit value into a table, then maps the pixels through
// it, so the float arithmetic doesn't grow with the image.
MIRELO_FUNC int BrigntAndContrast(const void* input, void* output, int width, int height, int type,
                                  float brightness, float contrast)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    if (type != MIRELO_16U)
        return MIRELO_BAD_TYPE;
    // Widened before multiplying, so large sides don't overflow int; a zero or negative side gives
    // 0 pixels.
    const std::size_t count = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    const auto lut = mirelo::buildLut<std::uint16_t>([=](std::uint16_t v) {
        // No 0.5 is added, so fractions are cut: contrast 1.5, brightness 0 takes 3 to 4.5, stored
        // as 4.
        return mirelo::saturateTrunc<std::uint16_t>(static_cast<float>(v) * contrast + brightness);
    });
    mirelo::applyLut(static_cast<const std::uint16_t*>(input), static_cast<std::uint16_t*>(output),
                     count, lut.data());
    return 1;
}
