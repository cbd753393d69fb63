// Inverse: the negative of a 16-bit image, out = 65535 − v.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"

#include <cstddef>
#include <cstdint>

// Checks both pointers, then the type, and complements the pixels in one pass, 1000 becoming
// 64535.
MIRELO_FUNC int Inverse(const void* input, void* output, int width, int height, int type)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    if (type != MIRELO_16U)
        return MIRELO_BAD_TYPE;
    // A zero or negative side gives count 0, so the call writes nothing and still returns 1.
    const std::size_t count = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    const auto* in = static_cast<const std::uint16_t*>(input);
    auto* out = static_cast<std::uint16_t*>(output);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(65535u - in[i]);
    return 1;
}
