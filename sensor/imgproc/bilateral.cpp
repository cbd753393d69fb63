// bilateralFilter_32F and bilateralFilter_16U: edge-preserving smoothing.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"

#include "border.h"
#include "image_util.h"
#include "parallel.h"
#include "simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#define MIRELO_KERNELS "bilateral_kernels.h"
#include "simd_variants.h"

namespace mirelo {
namespace {

struct BilateralWindow {
    int kw, kh;
    float a;  // 1 / (2 sigColor_x sigColor_y): scales the squared spatial distance
    float b;  // 1 / (2 sigSpace_x sigSpace_y): scales the squared grey-value difference
};

BilateralWindow windowOf(const struBilatralParam& p, int w, int h)
{
    BilateralWindow win;
    // Window sizes below 1 count as 1 (the pixel alone); beyond twice the image they are limited.
    const int limit = 2 * std::max(w, h) + 1;
    win.kw = std::min(std::max(p.k_w, 1), limit);
    win.kh = std::min(std::max(p.k_h, 1), limit);
    // A sigma product of 0 gives an infinite coefficient; the largest float keeps an exact
    // match (distance 0, equal grey value) at weight 1 and every other weight at 0.
    const float big = std::numeric_limits<float>::max();
    win.a = std::min(1.0f / (2.0f * p.sigColor_x * p.sigColor_y), big);
    win.b = std::min(1.0f / (2.0f * p.sigSpace_x * p.sigSpace_y), big);
    return win;
}

// Filters a float image; `in` must not overlap `out`. Rows are extended by kh/2 above and
// kh - kh/2 - 1 below, columns by kw/2 left and kw - kw/2 - 1 right (mirror rule).
void bilateral(const float* in, float* out, int w, int h, const BilateralWindow& win)
{
    const int left = win.kw / 2;
    const int top = win.kh / 2;
    const std::size_t pw = static_cast<std::size_t>(w) + win.kw - 1;
    std::vector<float> padded(pw * h);
    forEachBand(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* src = in + static_cast<std::size_t>(y) * w;
            float* dst = padded.data() + y * pw;
            for (std::size_t i = 0; i < pw; ++i)
                dst[i] = src[reflectIndex(static_cast<int>(i) - left, w)];
        }
    }, kBandsPerThread);
    std::vector<float> spatial(static_cast<std::size_t>(win.kw) * win.kh);
    for (int i = 0; i < win.kh; ++i)
        for (int j = 0; j < win.kw; ++j) {
            const int dy = i - top;
            const int dx = j - left;
            const int d2 = dx * dx + dy * dy;
            spatial[static_cast<std::size_t>(i) * win.kw + j] = static_cast<float>(d2) * win.a;
        }
    forEachBand(h, [&](int y0, int y1) {
        std::vector<const float*> rows(win.kh);
        for (int y = y0; y < y1; ++y) {
            for (int i = 0; i < win.kh; ++i)
                rows[i] = padded.data() + reflectIndex(y - top + i, h) * pw;
            MIRELO_SIMD_CALL(bilateralRow, rows.data(), padded.data() + y * pw + left,
                             spatial.data(), win.kw, win.kh, win.b,
                             out + static_cast<std::size_t>(y) * w, w);
        }
    }, kBandsPerThread);
}

} // namespace
} // namespace mirelo

// Output = sum of weight * v over the window divided by the sum of the weights. The result is 1
// in every case; null buffers and sizes below 1 leave the output as it is.
MIRELO_FUNC int bilateralFilter_32F(const float* input, float* output, int width, int height,
                                    const struBilatralParam* param)
{
    using namespace mirelo;
    if (!input || !output || width < 1 || height < 1)
        return MIRELO_OK;
    const struBilatralParam defaults;
    const BilateralWindow win = windowOf(param ? *param : defaults, width, height);
    // The padded copy holds the whole input, so in-place calls need nothing more.
    bilateral(input, output, width, height, win);
    return MIRELO_OK;
}

// The 16-bit bilateral filter: the float filter above on the converted image, each result
// rounded to the nearest value and clamped to 0..65535. Results: 1; -1 null input or output;
// -4 width or height below 1.
MIRELO_FUNC int bilateralFilter_16U(const unsigned short* input, unsigned short* output,
                                    int width, int height, const struBilatralParam* param)
{
    using namespace mirelo;
    if (!input || !output)
        return MIRELO_NULL_FIRST;
    if (width < 1 || height < 1)
        return -4;
    const struBilatralParam defaults;
    const BilateralWindow win = windowOf(param ? *param : defaults, width, height);
    const std::size_t count = pixelCount(width, height);
    std::vector<float> v(input, input + count);
    bilateral(v.data(), v.data(), width, height, win);
    for (std::size_t i = 0; i < count; ++i) {
        const float r = v[i] + 0.5f;
        output[i] = static_cast<std::uint16_t>(r > 0.0f ? (r < 65535.0f ? r : 65535.0f) : 0.0f);
    }
    return MIRELO_OK;
}
