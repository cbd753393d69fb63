// Image_Square_NoTrunc: the square of every pixel as a double, without any range limit.

#include "mirelo/tone.h"

#include "imgproc/base/dispatch.h"

#include <cstddef>

// Checks both pointers, then lets the type code pick the pixel type for one generic loop that
// fills the double buffer in order.
MIRELO_FUNC int Image_Square_NoTrunc(const void* input, double* output, int width, int height,
                                     int type)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    const std::size_t count = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    return mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4 | mirelo::kAccept32S>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        for (std::size_t i = 0; i < count; ++i) {
            // Widening comes before the multiplication: 65535 squared is 4294836225, which would
            // overflow a 32-bit int.
            const double v = in[i];
            output[i] = v * v;
        }
        return 1;
    });
}
