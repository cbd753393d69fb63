// The unsharp masks: USM_BOX (box window), USM_EX (USM_BOX with a parameter record) and
// USM_Gaussian (Gaussian window).

#include "mirelo/filters.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"
#include "imgproc/filters/correlate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#define MIRELO_KERNELS "imgproc/filters/usm_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {
namespace {

// The radius rule of the window filters: limited to the larger image dimension.
int limitRadius(int r, int w, int h) { return std::min(r, std::max(w, h)); }

// Window sums of rows [y0, y1) (see usmWindowSums), in exact 32-bit integers while they fit.
template <typename Dest, typename Done>
void windowSums(const std::uint16_t* in, int w, int h, int r, int y0, int y1, Dest dest, Done done)
{
    const double n = static_cast<double>(2 * r + 1) * (2 * r + 1);
    if (n * 65536.0 < 2147483648.0)
        MIRELO_SIMD_CALL(usmWindowSums, in, w, h, r, y0, y1, std::int32_t{}, dest, done);
    else
        MIRELO_SIMD_CALL(usmWindowSums, in, w, h, r, y0, y1, std::int64_t{}, dest, done);
}

// Per-thread work rows of the unsharp masks, kept between calls (the band threads live as long
// as the library).
std::vector<float>& usmScratch(std::size_t size)
{
    thread_local std::vector<float> scratch;
    if (scratch.size() < size)
        scratch.resize(size);
    return scratch;
}

} // namespace
} // namespace mirelo

// Window sums are exact integers (the single-precision sum of the same pixels wherever that is
// exact, and free of rounding drift where it is not). Without normalisation the image is done
// band by band in per-thread rows; the normalisation is normalize_32F to 0..65535 over the whole
// result, which leaves a constant result or one already spanning 0..65535 unchanged.
// Results: 1; -1 / -2 null input / output; -4 width or height below 1.
MIRELO_FUNC int USM_BOX(const unsigned short* input, unsigned short* output, int width,
                        int height, int radius, float amount, bool normalise)
{
    using namespace mirelo;
    if (const int rc = mirelo::checkImages(input, output).size(width, height).result(); rc != MIRELO_OK)
        return rc;
    const int r = limitRadius(std::max(radius, 0), width, height);
    const float gain = static_cast<float>((2 * r + 1) * (2 * r + 1)) * amount + 1.0f;
    if (!normalise) {
        // Each row is finished as soon as its window sums are there (an in-place call works on
        // a copy of the input, which later rows still read).
        const StableInput<std::uint16_t> stable(input, output, pixelCount(width, height));
        const std::uint16_t* in = stable.get();
        forEachBand(height, width * 2.2, [&](int y0, int y1) {
            float* row = usmScratch(static_cast<std::size_t>(width)).data();
            windowSums(in, width, height, r, y0, y1, [row](int) { return row; }, [&](int y, float* sums) {
                const std::size_t a = static_cast<std::size_t>(y) * width;
                MIRELO_SIMD_CALL(usmBoxCombine, in + a, sums, width, gain, amount);
                MIRELO_SIMD_CALL(usmStore, sums, output + a, width);
            });
        });
        return MIRELO_OK;
    }
    // The normalisation needs the whole result first.
    const std::size_t count = pixelCount(width, height);
    std::vector<float> res(count);
    forEachBand(height, width * 1.2, [&](int y0, int y1) {
        windowSums(input, width, height, r, y0, y1,
                   [&](int y) { return res.data() + static_cast<std::size_t>(y) * width; },
                   [](int, float*) {});
    });
    forEachBand(height, width * 0.5, [&](int y0, int y1) {
        const std::size_t a = static_cast<std::size_t>(y0) * width;
        MIRELO_SIMD_CALL(usmBoxCombine, input + a, res.data() + a, (y1 - y0) * width, gain, amount);
    });
    normalize_32F(res.data(), res.data(), width, height, 0.0f, 65535.0f);
    forEachBand(height, width * 0.5, [&](int y0, int y1) {
        const std::size_t a = static_cast<std::size_t>(y0) * width;
        MIRELO_SIMD_CALL(usmStore, res.data() + a, output + a, (y1 - y0) * width);
    });
    return MIRELO_OK;
}

// Results: 1 or those of USM_BOX; -1 / -2 null input / output; -3 pixel type not 16U (the
// output is not touched); -4 null record.
MIRELO_FUNC int USM_EX(const void* input, void* output, int width, int height, int type,
                       struUSMParam* param, const char* paramFile)
{
    if (const int rc = mirelo::checkImages(input, output).type(type, mirelo::kAccept16U).record(param).result();
        rc != MIRELO_OK)
        return rc;
    if (paramFile && *paramFile) {
        const struUSMParam fromFile(paramFile);
        *param = fromFile;
    }
    return USM_BOX(static_cast<const unsigned short*>(input), static_cast<unsigned short*>(output),
                   width, height, param->r, param->lam, param->isNeedNorm != 0);
}

namespace mirelo {
namespace {

// The Gaussian window as the column and row factors of its rank-one split.
struct GaussFactors {
    std::vector<float> column, row;
};

// Rows [y0, y1) of the Gaussian mask. The band converts each input row it needs once into a ring
// of k float rows, then per output row runs the column factor over the ring and the row factor
// over the mirror-extended column result: the two passes of ImageConv's split, with its sums
// in its order, so the results are those of ImageConv. `plain` (the unscaled window) is given
// when a mask is wanted.
void usmGaussBand(const std::uint16_t* in, std::uint16_t* out, std::uint8_t* mask, int w, int h,
                  int r, const GaussFactors& scaled, const GaussFactors* plain, float gain,
                  float t, int y0, int y1)
{
    const int k = 2 * r + 1;
    const std::size_t pw = static_cast<std::size_t>(w) + 2 * r;
    const std::size_t ringSize = static_cast<std::size_t>(k) * w;
    std::vector<float>& scratch = usmScratch(ringSize + 2 * (pw + w));
    float* ext = scratch.data() + ringSize;
    float* filtered = ext + pw;
    float* extPlain = filtered + w;
    float* blurred = extPlain + pw;
    RowRing ring(scratch.data(), static_cast<std::size_t>(w), k);
    std::vector<int> need(k);
    std::vector<const float*> rows(k);
    const auto pass = [&](const GaussFactors& f, float* e, float* res) {
        MIRELO_SIMD_CALL(corrSeparableRow, rows.data(), f.column.data(), k, f.row.data(), k, e, res, w);
    };
    for (int y = y0; y < y1; ++y) {
        for (int u = 0; u < k; ++u)
            need[u] = reflectIndex(y - r + u, h);
        ring.fetch(need, rows, [&](int index, float* row) {
            MIRELO_SIMD_CALL(usmToFloat, in + static_cast<std::size_t>(index) * w, row, w);
        });
        const float* v = rows[r];
        const std::size_t at = static_cast<std::size_t>(y) * w;
        pass(scaled, ext, filtered);
        if (plain) {
            pass(*plain, extPlain, blurred);
            MIRELO_SIMD_CALL(usmGaussMaskRow, v, blurred, mask + at, w, t);
        }
        MIRELO_SIMD_CALL(usmGaussStoreRow, v, filtered, out + at, w, gain);
    }
}

// The two ImageConv calls as written, for windows that do not split (a non-finite amount or
// sigma).
int usmGaussianGeneral(const std::uint16_t* input, std::uint16_t* output, int width, int height,
                       std::vector<float> g, int k, float s, float amount, int threshold,
                       std::uint8_t* mask)
{
    const std::size_t count = pixelCount(width, height);
    std::vector<float> v(input, input + count);
    std::vector<float> filtered(count);
    if (mask) {
        ImageConv(v.data(), filtered.data(), g.data(), width, height, k, k, nullptr);
        const float t = static_cast<float>(threshold);
        for (std::size_t i = 0; i < count; ++i)
            mask[i] = t <= std::fabs(v[i] - filtered[i]) ? 1 : 0;
    }
    for (float& e : g)
        e *= amount;
    const int result = ImageConv(v.data(), filtered.data(), g.data(), width, height, k, k, mask);
    const float gain = s * amount + 1.0f;
    forEachBand(height, width * 0.5, [&](int y0, int y1) {
        const std::size_t a = static_cast<std::size_t>(y0) * width;
        const int n = (y1 - y0) * width;
        MIRELO_SIMD_CALL(usmGaussCombine, v.data() + a, filtered.data() + a, n, gain);
        MIRELO_SIMD_CALL(usmStore, filtered.data() + a, output + a, n);
    });
    return result;
}

} // namespace
} // namespace mirelo

// The kernel G[u][v] = exp(-((u - r)^2 + (v - r)^2) / (2 sigma^2)) is not normalised; S is its
// sum. Its correlations are those of ImageConv, which splits G (and G * amount) into a column
// and a row factor, so the mask never holds pixels back and serves only as the output of the
// threshold test. Both are computed band by band in one pass over the image, without image-sized
// buffers (an in-place call works on a copy of the input). An amount of 0 leaves the image as it
// is, with or without a mask. A radius above the larger image dimension is limited to it.
// Results: 1; -1 / -2 null input / output; -4 width, height or radius below 1.
MIRELO_FUNC int USM_Gaussian(const unsigned short* input, unsigned short* output, int width,
                             int height, int radius, float amount, int threshold, float sigma,
                             unsigned char* mask)
{
    using namespace mirelo;
    if (const int rc = mirelo::checkImages(input, output).size(width, height).atLeastOne(radius).result();
        rc != MIRELO_OK)
        return rc;
    const int r = limitRadius(radius, width, height);
    const int k = 2 * r + 1;
    std::vector<float> g(static_cast<std::size_t>(k) * k);
    float s = 0.0f;
    const float twoSigma2 = 2.0f * sigma * sigma;
    for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v) {
            const float d = static_cast<float>((u - r) * (u - r) + (v - r) * (v - r));
            // The centre weighs 1 also for sigma 0, where the formula gives 0 / 0.
            const float e = d == 0.0f ? 1.0f : std::exp(-d / twoSigma2);
            g[static_cast<std::size_t>(u) * k + v] = e;
            s += e;
        }
    GaussFactors plain, scaled;
    std::vector<float> gScaled(g);
    for (float& e : gScaled)
        e *= amount;
    if (!splitRankOne(g.data(), k, k, plain.column, plain.row))
        return usmGaussianGeneral(input, output, width, height, g, k, s, amount, threshold, mask);
    if (amount == 0.0f) {
        // The window times 0 has no reference row to split by; it sums to 0 everywhere.
        scaled.column.assign(k, 0.0f);
        scaled.row.assign(k, 0.0f);
    } else if (!splitRankOne(gScaled.data(), k, k, scaled.column, scaled.row)) {
        return usmGaussianGeneral(input, output, width, height, g, k, s, amount, threshold, mask);
    }
    const StableInput<std::uint16_t> stable(input, output, pixelCount(width, height));
    const float gain = s * amount + 1.0f;
    const float t = static_cast<float>(threshold);
    forEachBand(height, width * (0.6 + 0.25 * k * (mask ? 2 : 1)), [&](int y0, int y1) {
        usmGaussBand(stable.get(), output, mask, width, height, r, scaled, mask ? &plain : nullptr,
                     gain, t, y0, y1);
    });
    return MIRELO_OK;
}
