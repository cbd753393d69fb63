// ThresholdBinary: two-level thresholding of 8- and 16-bit images. The comparison is strict: a
// value equal to the threshold takes the "otherwise" side.

#include "mirelo/tone.h"

#include "imgproc/base/dispatch.h"

#include <cstddef>
#include <limits>

MIRELO_FUNC int ThresholdBinary(const void* input, void* output, int type, int width, int height,
                                double threshold, int mode)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    if (mode < 0 || mode > 3)
        return 1; // unknown mode: nothing written
    const std::size_t count = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    const int rc = mirelo::dispatchGreyOnly<mirelo::kAccept8U | mirelo::kAccept16U>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        T* out = static_cast<T*>(output);
        const T top = std::numeric_limits<T>::max();
        for (std::size_t i = 0; i < count; ++i) {
            const T v = in[i];
            const bool above = static_cast<double>(v) > threshold;
            switch (mode) {
            case 0: out[i] = above ? top : T(0); break;
            case 1: out[i] = above ? T(0) : top; break;
            case 2: out[i] = above ? v : T(0); break;
            default: out[i] = above ? T(0) : v; break;
            }
        }
        return 1;
    });
    return rc == MIRELO_BAD_TYPE ? 1 : rc; // other types: nothing written
}
