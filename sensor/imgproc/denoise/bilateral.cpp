// bilateralFilter_32F and bilateralFilter_16U: edge-preserving smoothing.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <limits>
#include <type_traits>
#include <vector>

// With AVX-512 registers the exponential's constants stay in registers.
#define MIRELO_WITH_AVX512
#define MIRELO_KERNELS "imgproc/denoise/bilateral_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {
namespace {

// The kernels weigh with powers of 2: exp(x) = 2^(x log2 e).
constexpr float kLog2e = 1.44269504088896341f;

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

// A filtered 16-bit value: rounded to the nearest and clamped to 0..65535.
inline std::uint16_t toU16(float v)
{
    return saturateTrunc<std::uint16_t>(v + 0.5f);
}

// Filters a float or 16-bit image (16-bit pixels are filtered as floats, each result stored
// through toU16). The whole input is copied into the extended rows before the first output row
// is written, so `out` may be `in`. Rows are extended by kh/2 above and kh - kh/2 - 1 below,
// columns by kw/2 left and kw - kw/2 - 1 right (mirror rule). The 16-bit image is converted in
// that copy and each result row as it is made, on the band threads: no float image of its own.
//
// The weight of a pixel and its partner at offset (dy, dx) is the weight of the partner and the
// pixel at (-dy, -dx): both see the same grey difference and distance. Where the window holds
// both offsets, the weights of the positive one are computed once per row (for the rows of the
// band and the rows above it that the negative one reaches back to) and serve both; the other
// offsets are weighed directly. The mirror extension keeps this exact at the borders, because
// the weights are computed on the extended rows.
template <typename T>
void bilateral(const T* in, T* out, int w, int h, const BilateralWindow& win)
{
    constexpr bool isFloat = std::is_same<T, float>::value;
    const int kw = win.kw, kh = win.kh;
    const int left = kw / 2, top = kh / 2;
    const int margin = kw;  // extended columns on each side
    const std::size_t pw = static_cast<std::size_t>(w) + 2 * margin;
    std::unique_ptr<float[]> paddedRows(new float[pw * h]);  // every element is written below
    float* const padded = paddedRows.get();
    forEachBand(h, w * 0.5, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const T* src = in + static_cast<std::size_t>(y) * w;
            float* dst = padded + y * pw;
            for (int i = 0; i < margin; ++i) {
                dst[i] = static_cast<float>(src[reflectIndex(i - margin, w)]);
                dst[margin + w + i] = static_cast<float>(src[reflectIndex(w + i, w)]);
            }
            if constexpr (isFloat)
                std::memcpy(dst + margin, src, sizeof(float) * static_cast<std::size_t>(w));
            else
                std::copy(src, src + w, dst + margin);
        }
    });
    // Extended row y, at column 0.
    const auto E = [&](int y) { return padded + reflectIndex(y, h) * pw + margin; };

    struct Offset {
        int dy, dx;
        float nsp;  // -(dx^2 + dy^2) a log2 e: the spatial term of the weight's exponent in base 2
    };
    std::vector<Offset> paired, direct;
    const auto inWindow = [&](int dy, int dx) {
        return dy >= -top && dy <= kh - 1 - top && dx >= -left && dx <= kw - 1 - left;
    };
    for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j) {
            const int dy = i - top, dx = j - left;
            if (dy == 0 && dx == 0)
                continue;
            const Offset o{dy, dx, -(static_cast<float>(dx * dx + dy * dy) * win.a) * kLog2e};
            const bool positive = dy > 0 || (dy == 0 && dx > 0);
            if (inWindow(-dy, -dx)) {
                if (positive)
                    paired.push_back(o);
            } else {
                direct.push_back(o);
            }
        }
    int maxDy = 0, maxDx = 0;
    for (const Offset& o : paired) {
        maxDy = std::max(maxDy, o.dy);
        maxDx = std::max(maxDx, std::abs(o.dx));
    }
    const int depth = maxDy + 1;     // rows of weights kept per offset
    const int x0 = maxDx;            // weights cover columns -x0 .. w + x0 - 1 (margin >= 2 x0)
    const std::size_t span = static_cast<std::size_t>(w) + 2 * x0;
    // Finite, so that an equal grey value (d = 0) keeps its weight when b is the largest float.
    const float nb = std::max(-win.b * kLog2e, -std::numeric_limits<float>::max());

    forEachBand(h, w * (0.6 * kw * kh), [&](int y0, int y1) {
        const std::size_t perRow = span * paired.size();
        std::unique_ptr<float[]> weights(new float[std::max<std::size_t>(1, perRow * depth)]);
        const auto weightRow = [&](int y, std::size_t p) {
            const int slot = ((y % depth) + depth) % depth;
            return weights.get() + slot * perRow + p * span + x0;
        };
        const auto computeWeights = [&](int y) {
            for (std::size_t p = 0; p < paired.size(); ++p)
                MIRELO_SIMD_CALL(bilateralPairWeights, E(y) - x0, E(y + paired[p].dy) + paired[p].dx - x0,
                                 nb, paired[p].nsp, weightRow(y, p) - x0, static_cast<int>(span));
        };
        std::vector<const float*> W(2 * paired.size()), V(2 * paired.size()), D(direct.size());
        std::vector<float> nsp(direct.size());
        for (std::size_t k = 0; k < direct.size(); ++k)
            nsp[k] = direct[k].nsp;
        std::vector<float> result(isFloat ? 0 : static_cast<std::size_t>(w));  // a 16-bit row's floats
        for (int y = y0 - maxDy; y < y0; ++y)
            computeWeights(y);
        for (int y = y0; y < y1; ++y) {
            computeWeights(y);
            for (std::size_t p = 0; p < paired.size(); ++p) {
                const Offset& o = paired[p];
                W[2 * p] = weightRow(y, p);
                V[2 * p] = E(y + o.dy) + o.dx;
                W[2 * p + 1] = weightRow(y - o.dy, p) - o.dx;
                V[2 * p + 1] = E(y - o.dy) - o.dx;
            }
            for (std::size_t k = 0; k < direct.size(); ++k)
                D[k] = E(y + direct[k].dy) + direct[k].dx;
            T* const row = out + static_cast<std::size_t>(y) * w;
            float* target = result.data();
            if constexpr (isFloat)
                target = row;
            MIRELO_SIMD_CALL(bilateralCombine, static_cast<int>(W.size()), W.data(), V.data(),
                             static_cast<int>(D.size()), D.data(), nsp.data(), nb, E(y), target, w);
            if constexpr (!isFloat)
                std::transform(result.begin(), result.end(), row, toU16);
        }
    });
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
    if (const int rc = ArgCheck().inputAndOutput(input, output).size(width, height).result(); rc != MIRELO_OK)
        return rc;
    const struBilatralParam defaults;
    const BilateralWindow win = windowOf(param ? *param : defaults, width, height);
    bilateral(input, output, width, height, win);
    return MIRELO_OK;
}
