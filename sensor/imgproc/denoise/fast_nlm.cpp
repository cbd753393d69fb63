// FastNLM: non-local means on 8-bit images with box sums of squared patch differences.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/border.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#define MIRELO_KERNELS "imgproc/denoise/fast_nlm_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {
namespace {

// Below this exponent std::exp(float) is 0, so larger distances add nothing.
constexpr float kExpZeroBelow = -104.0f;

// Rows processed together for all offsets; their sums stay in cache.
constexpr int kBlockRows = 32;

struct NlmSetup {
    int w, h, rd, rD;
    float s;                      // 1 / ((2 rd + 1)^2 h^2)
    const std::uint8_t* ext;      // input mirror-extended by rd + rD on every side
    std::size_t pitch;            // row length of ext
    const float* table;           // exp(-k s), k = 0..65535
    bool largeDistancesCount;     // whether a distance above 65535 can have a non-zero weight
};

float directWeight(long long d, float s)
{
    const float e = -static_cast<float>(d) * s;
    return e < kExpZeroBelow ? 0.0f : std::exp(e);
}

// One block of output rows [y0, y1). For each offset (dy, dx), in rows of dy then dx, the column
// sums over 2 rd + 1 rows of the squared differences between the reference patch source (the
// input extended by rd) and the shifted patch source move down the block; the patch distance of
// pixel x is the sum of 2 rd + 1 neighbouring column sums. These are the exact distances an
// integral image of the squared differences gives, at a cost independent of the patch size.
template <typename A>
void nlmBlock(const NlmSetup& p, std::uint8_t* out, int y0, int y1, std::vector<A>& col,
              std::vector<A>& dist, std::vector<float>& weightSum, std::vector<float>& valueSum)
{
    const int k = 2 * p.rd + 1;
    const int cw = p.w + 2 * p.rd;  // width of the reference patch source
    const int rows = y1 - y0;
    std::fill(weightSum.begin(), weightSum.begin() + static_cast<std::size_t>(rows) * p.w, 0.0f);
    std::fill(valueSum.begin(), valueSum.begin() + static_cast<std::size_t>(rows) * p.w, 0.0f);
    // Row i of the reference patch source is ext row i + rD, shifted by rD columns.
    const auto ref = [&](int i) { return p.ext + static_cast<std::size_t>(i + p.rD) * p.pitch + p.rD; };
    for (int dy = -p.rD; dy <= p.rD; ++dy) {
        for (int dx = -p.rD; dx <= p.rD; ++dx) {
            const auto shifted = [&](int i) { return ref(i) + static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(p.pitch) + dx; };
            std::fill(col.begin(), col.end(), A(0));
            for (int i = y0; i < y0 + k; ++i)
                MIRELO_SIMD_CALL(nlmAddSquares, col.data(), ref(i), shifted(i), cw);
            for (int y = y0; y < y1; ++y) {
                MIRELO_SIMD_CALL(nlmPatchDistance, col.data(), dist.data(), p.w, k);
                // The value source is the input extended by rD: pixel (x + dx, y + dy).
                const std::uint8_t* value = p.ext + static_cast<std::size_t>(y + dy + p.rD + p.rd) * p.pitch + p.rd + p.rD + dx;
                float* ws = weightSum.data() + static_cast<std::size_t>(y - y0) * p.w;
                float* vs = valueSum.data() + static_cast<std::size_t>(y - y0) * p.w;
                MIRELO_SIMD_CALL(nlmAccumulate, dist.data(), p.table, value, ws, vs, p.w);
                if (p.largeDistancesCount) {
                    for (int x = 0; x < p.w; ++x)
                        if (dist[x] > 65535) {
                            const float wgt = directWeight(dist[x], p.s);
                            ws[x] += wgt;
                            vs[x] += wgt * static_cast<float>(value[x]);
                        }
                }
                if (y + 1 < y1)
                    MIRELO_SIMD_CALL(nlmMoveSquares, col.data(), ref(y + k), shifted(y + k), ref(y), shifted(y), cw);
            }
        }
    }
    for (int y = y0; y < y1; ++y)
        MIRELO_SIMD_CALL(nlmStore, weightSum.data() + static_cast<std::size_t>(y - y0) * p.w,
                         valueSum.data() + static_cast<std::size_t>(y - y0) * p.w,
                         out + static_cast<std::size_t>(y) * p.w, p.w);
}

template <typename A> void nlmRun(const NlmSetup& p, std::uint8_t* out)
{
    forEachBand(p.h, p.w * (1.5 * (2 * p.rD + 1) * (2 * p.rD + 1)), [&](int b0, int b1) {
        std::vector<A> col(static_cast<std::size_t>(p.w) + 2 * p.rd);
        std::vector<A> dist(p.w);
        std::vector<float> weightSum(static_cast<std::size_t>(kBlockRows) * p.w);
        std::vector<float> valueSum(weightSum.size());
        for (int y0 = b0; y0 < b1; y0 += kBlockRows)
            nlmBlock(p, out, y0, std::min(b1, y0 + kBlockRows), col, dist, weightSum, valueSum);
    });
}

} // namespace
} // namespace mirelo

// Border: the input is mirror-extended by patch radius + search radius (folded again for small
// images); radii above the larger image dimension are limited to it. The pixel's own offset
// always has weight 1. The result does not depend on the number of threads. Results: 1; -1 / -2
// null input / output; -4 a negative radius, width or height below 1.
MIRELO_FUNC int FastNLM(const unsigned char* input, unsigned char* output, int width,
                        int height, float h, int patchRadius, int searchRadius)
{
    using namespace mirelo;
    if (const int rc = mirelo::checkImages(input, output).size(width, height)
                           .require(patchRadius >= 0 && searchRadius >= 0, MIRELO_BAD_SIZE).result();
        rc != MIRELO_OK)
        return rc;
    const int limit = std::max(width, height);
    const int rd = std::min(patchRadius, limit);
    const int rD = std::min(searchRadius, limit);
    const int e = rd + rD;
    const std::size_t pitch = static_cast<std::size_t>(width) + 2 * e;
    std::vector<std::uint8_t> ext(pitch * (static_cast<std::size_t>(height) + 2 * e));
    for (int i = 0; i < height + 2 * e; ++i) {
        const unsigned char* src = input + static_cast<std::size_t>(reflectIndex(i - e, height)) * width;
        std::uint8_t* dst = ext.data() + i * pitch;
        for (std::size_t j = 0; j < pitch; ++j)
            dst[j] = src[reflectIndex(static_cast<int>(j) - e, width)];
    }
    NlmSetup p;
    p.w = width;
    p.h = height;
    p.rd = rd;
    p.rD = rD;
    const float patch = static_cast<float>((2 * rd + 1) * (2 * rd + 1));
    p.s = 1.0f / (patch * h * h);
    std::vector<float> table(65536);
    // Entry 0 is exp(-0) = 1 also when h is 0 (s infinite): identical patches always count.
    table[0] = 1.0f;
    for (int k = 1; k < 65536; ++k)
        table[k] = std::exp(-static_cast<float>(k) * p.s);
    p.table = table.data();
    p.ext = ext.data();
    p.pitch = pitch;
    p.largeDistancesCount = !(-65536.0f * p.s < kExpZeroBelow);
    // Patch distances reach (2 rd + 1)^2 * 255^2: 32-bit sums while that fits.
    if (static_cast<double>(patch) * 65025.0 < 2147483647.0)
        nlmRun<std::int32_t>(p, output);
    else
        nlmRun<long long>(p, output);
    return MIRELO_OK;
}
