// Box_Filter: mean over a square window.

#include "mirelo/filters.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#define MIRELO_KERNELS "imgproc/filters/box_filter_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {

// Accumulator of a window sum: for 8-bit pixels 16-bit integers while (2r+1)^2 full-scale
// pixels fit (r up to 7, twice the lanes per vector), else 32-bit integers while they fit,
// 64-bit beyond; double for the float types.
template <typename T, typename A> void runBox(const T* in, T* out, int w, int h, int r)
{
    forEachBand(h, w * 1.1, [&](int y0, int y1) { MIRELO_SIMD_CALL(boxBand, in, out, w, h, r, y0, y1, A{}); });
}

template <typename T> int boxFilter(const void* input, void* output, int w, int h, int r)
{
    StableInput<T> in(static_cast<const T*>(input), output, pixelCount(w, h));
    T* out = static_cast<T*>(output);
    if constexpr (std::is_integral<T>::value) {
        const double n = static_cast<double>(2 * r + 1) * (2 * r + 1);
        if (std::is_same<T, std::uint8_t>::value && n * 255.0 < 65536.0)
            runBox<T, std::uint16_t>(in.get(), out, w, h, r);
        else if (n * 65536.0 < 2147483648.0)
            runBox<T, std::int32_t>(in.get(), out, w, h, r);
        else
            runBox<T, std::int64_t>(in.get(), out, w, h, r);
    } else {
        runBox<T, double>(in.get(), out, w, h, r);
    }
    return MIRELO_OK;
}

} // namespace mirelo

// Border: mirror without repeating the edge pixel, folded again where the window is wider than
// the image. A radius above the larger image dimension is limited to it (the window then already
// spans every mirrored copy the image has to offer, and the buffers stay bounded).
// Results: 1, -1 / -2 null input / output, -3 pixel type not 8U, 16U, 16S, 32F or 64F,
// -4 width or height below 1.
MIRELO_FUNC int Box_Filter(const void* input, void* output, int width, int height, int type,
                           int radius)
{
    const unsigned accept = mirelo::kAccept8U | mirelo::kAccept16U | mirelo::kAccept16S |
                            mirelo::kAccept32F | mirelo::kAccept64F;
    if (const int rc = mirelo::checkImages(input, output).type(type, accept).size(width, height).result();
        rc != MIRELO_OK)
        return rc;
    const int r = std::min(std::max(radius, 1), std::max(width, height));
    return mirelo::dispatchGrey(type, accept, [&](auto tag) {
        return mirelo::boxFilter<decltype(tag)>(input, output, width, height, r);
    });
}
