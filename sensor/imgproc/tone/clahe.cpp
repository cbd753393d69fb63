// clahe_8U, clahe_16U, clahe_32F, clahe_64F and their _Manual variants: contrast-limited
// adaptive histogram equalisation.
//
// Order of work: settings (record, block counts, bin count, scale), per tile a histogram, its
// clipping and redistribution and the mapping curve, then the per-pixel bilinear blend of the
// curves of the nearest tiles. Every pixel is mapped from its own input value only, and all
// histograms are complete before the first pixel is written, so in-place calls need no copy.
//
// Arithmetic follows the single-precision definition exactly (bins, clip excess truncated per
// bin, redistribution, curve, weights, blend order); only the counting differs, in integers,
// which is exact where float counting would stop at 2^24 pixels per bin. Two divisions are
// guarded: a tile whose histogram is empty after clipping (peak 0 or less) and a curve divisor
// of 0 both leave that tile's curve at 0.
//
// Speed: integer pixels find their bin in a value table (or are their own bin, with a bin per
// value); tiles are built in parallel, the curves are stored bin by bin so that the tiles a
// pixel blends share a cache line, and the rows are mapped in bands on the band threads; per
// row the left, middle and right column ranges are separate loops with their weights known in
// advance.

#include "mirelo/clahe.h"

#include "imgproc/base/bands.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// Bigger curve tables are refused as an allocation failure rather than risking the process.
constexpr std::size_t kMaxTableBytes = std::size_t(1) << 30;

template <typename T> struct ClaheTraits;
template <> struct ClaheTraits<std::uint8_t> { static constexpr int maxBins = 256; };
template <> struct ClaheTraits<std::uint16_t> { static constexpr int maxBins = 65536; };
template <> struct ClaheTraits<float> { static constexpr int maxBins = 65536; };
template <> struct ClaheTraits<double> { static constexpr int maxBins = 65536; };

struct Grid {
    int width, height;  // image
    int cols, rows;     // tiles across and down
    int tw, th;         // tile size
    int bins;
    int peak;
};

// How pixels find their bins (integer pixels through a value table) and the curve's scale.
// `identity`: every value is its own bin (integer pixels with a bin per value, scale 1).
struct PixelBins {
    bool identity;
    const std::uint16_t* table;
    float scale;
    int lastBin;
    float maxValue;
};

} // namespace

#define MIRELO_KERNELS "imgproc/tone/clahe_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

// Histogram counts of every tile, then the curves. The curves are stored bin by bin, the tiles'
// values of one bin side by side (curves[bin * tiles + tile]): a pixel reads its bin in up to
// four neighbouring tiles, which then share a cache line. Each tile's curve steps are made in
// `byTile` (tile by tile), tiles in parallel; then their running sums go straight into the
// interleaved curves, up to eight tiles' sums at a time side by side.
template <typename T>
void buildCurves(const T* in, const Grid& g, const PixelBins& bins, float* byTile, float* curves)
{
    const int tiles = g.cols * g.rows;
    const double tileNs = 1.3 * g.tw * g.th;
    mirelo::forEachBand(tiles, tileNs, [&](std::ptrdiff_t t0, std::ptrdiff_t t1) {
        std::vector<std::uint32_t> counts(g.bins);
        std::vector<float> hist(g.bins);
        for (std::ptrdiff_t t = t0; t < t1; ++t) {
            const int i = static_cast<int>(t % g.cols), j = static_cast<int>(t / g.cols);
            if (t != t0)
                std::fill(counts.begin(), counts.end(), 0u);
            for (int y = j * g.th; y < (j + 1) * g.th; ++y) {
                const T* row = in + static_cast<std::size_t>(y) * g.width + static_cast<std::size_t>(i) * g.tw;
                if (bins.identity) {
                    for (int x = 0; x < g.tw; ++x)
                        ++counts[static_cast<std::size_t>(row[x])];
                } else {
                    for (int x = 0; x < g.tw; ++x)
                        ++counts[mirelo::generic::pixelBin(row[x], bins)];
                }
            }
            MIRELO_SIMD_CALL(buildCurve, counts.data(), g, hist, byTile + static_cast<std::size_t>(t) * g.bins);
        }
    }, 1);
    const std::size_t n = static_cast<std::size_t>(tiles), stride = static_cast<std::size_t>(g.bins);
    // Groups of eight tiles (the last one smaller), each group's sums on one band thread.
    const std::ptrdiff_t groups = static_cast<std::ptrdiff_t>((n + 7) / 8);
    mirelo::forEachBand(groups, 8.0 * g.bins, [&](std::ptrdiff_t q0, std::ptrdiff_t q1) {
        for (std::ptrdiff_t q = q0; q < q1; ++q) {
            const std::size_t t = static_cast<std::size_t>(q) * 8;
            const float* steps = byTile + t * stride;
            float* out = curves + t;
            switch (std::min<std::size_t>(n - t, 8)) {
            case 8: mirelo::generic::curveSums<8>(steps, stride, g.bins, out, n); break;
            case 7: mirelo::generic::curveSums<7>(steps, stride, g.bins, out, n); break;
            case 6: mirelo::generic::curveSums<6>(steps, stride, g.bins, out, n); break;
            case 5: mirelo::generic::curveSums<5>(steps, stride, g.bins, out, n); break;
            case 4: mirelo::generic::curveSums<4>(steps, stride, g.bins, out, n); break;
            case 3: mirelo::generic::curveSums<3>(steps, stride, g.bins, out, n); break;
            case 2: mirelo::generic::curveSums<2>(steps, stride, g.bins, out, n); break;
            default: mirelo::generic::curveSums<1>(steps, stride, g.bins, out, n); break;
            }
        }
    }, 1);
}

// `betweenBins`: 16-bit pixels read the curves between bin centres (clahe_16U_BetweenBins).
template <typename T>
int claheRun(const T* input, T* output, int width, int height, claheParam* param, const char* path,
             bool betweenBins = false)
{
    if (!input)
        return MIRELO_CLAHE_NULL_INPUT;
    if (!param)
        return MIRELO_CLAHE_NULL_RECORD;
    if (path && *path)
        *param = claheParam(path);
    if (param->widthBlockNum < 1 || param->widthBlockNum > width || param->heightBlockNum < 1 ||
        param->heightBlockNum > height)
        return MIRELO_CLAHE_BAD_BLOCKS;

    int bins = param->histBin;
    if (bins > ClaheTraits<T>::maxBins)
        bins = ClaheTraits<T>::maxBins;
    else if (bins < 2)
        bins = 1;
    param->histBin = bins;

    const std::size_t count = static_cast<std::size_t>(width) * height;
    const std::size_t tiles = static_cast<std::size_t>(param->widthBlockNum) * param->heightBlockNum;
    if (tiles * bins > kMaxTableBytes / (2 * sizeof(float)))  // the curves, built and interleaved
        return MIRELO_CLAHE_NO_MEMORY;

    float maxValue;
    if constexpr (std::is_integral<T>::value) {
        maxValue = static_cast<float>(std::numeric_limits<T>::max());
    } else {
        // Range of the input; NaN values take no part in it.
        T lo = std::numeric_limits<T>::infinity(), hi = -std::numeric_limits<T>::infinity();
        for (std::size_t i = 0; i < count; ++i) {
            lo = std::min(lo, input[i]);
            hi = std::max(hi, input[i]);
        }
        const T range = hi - lo;
        maxValue = static_cast<float>(range > T(1) ? range : T(1));
    }
    param->maxValue = maxValue;
    param->binScale = static_cast<float>(bins - 1) / maxValue;
    if (!output)
        return MIRELO_CLAHE_NULL_OUTPUT;

    Grid g{width, height, param->widthBlockNum, param->heightBlockNum, width / param->widthBlockNum,
           height / param->heightBlockNum, bins, param->peak};
    const float binScale = param->binScale;
    const int lastBin = bins - 1;

    // Integer pixels with a bin per value (scale exactly 1) are their own bins; others find
    // theirs in a value table.
    const std::size_t values = std::is_integral<T>::value ? static_cast<std::size_t>(std::numeric_limits<T>::max()) + 1 : 0;
    const bool identity = std::is_integral<T>::value && static_cast<std::size_t>(bins) == values;
    // Every entry of both tables is written before it is read: no clearing.
    std::unique_ptr<float[]> byTile, curves;
    std::vector<std::uint16_t> binTable;
    try {
        byTile.reset(new float[tiles * bins]);
        curves.reset(new float[tiles * bins]);
        if (!identity)
            binTable.resize(values);
    } catch (const std::bad_alloc&) {
        return MIRELO_CLAHE_NO_MEMORY;
    }

    // Column weights of the middle columns (those between two tile centres).
    const int hx = g.tw / 2;
    std::vector<int> colTile(width, 0);
    std::vector<float> colU(width, 0.0f);
    for (int x = hx + 1; x < width; ++x) {
        const int ci = (x - hx) / g.tw;
        colTile[x] = std::min(ci, g.cols - 2 >= 0 ? g.cols - 2 : 0);
        colU[x] = static_cast<float>((x - hx) - ci * g.tw) / static_cast<float>(g.tw);
    }

    if constexpr (std::is_integral<T>::value) {
        for (std::size_t v = 0; v < binTable.size(); ++v)
            binTable[v] = static_cast<std::uint16_t>(mirelo::generic::binOf(static_cast<float>(v) * binScale, lastBin));
    }
    const PixelBins pixelBins{identity, binTable.data(), binScale, lastBin, maxValue};
    buildCurves(input, g, pixelBins, byTile.get(), curves.get());
    if (betweenBins && !identity) {
        mirelo::forEachBand(height, 4.0 * width, [&](int y0, int y1) {
            MIRELO_SIMD_CALL(mapRowsBetweenBins, input, output, g, pixelBins, curves.get(), y0, y1, colTile, colU);
        }, 32);
        return MIRELO_OK;
    }
    // About 3 ns a pixel: two to four curve reads that often miss the caches, and the blend.
    mirelo::forEachBand(height, 3.0 * width, [&](int y0, int y1) {
        MIRELO_SIMD_CALL(mapRows, input, output, g, pixelBins, curves.get(), y0, y1, colTile, colU);
    }, 32);
    return MIRELO_OK;
}

template <typename T>
int claheManual(const T* input, T* output, int width, int height, int widthBlockNum,
                int heightBlockNum, int histBin, int peak, const char* path)
{
    claheParam param;
    param.widthBlockNum = widthBlockNum;
    param.heightBlockNum = heightBlockNum;
    param.histBin = histBin;
    param.peak = peak;
    return claheRun(input, output, width, height, &param, path);
}

} // namespace

MIRELO_FUNC int clahe_8U(const unsigned char* input, unsigned char* output, int width, int height,
                         claheParam* param, const char* path)
{
    return claheRun(input, output, width, height, param, path);
}

MIRELO_FUNC int clahe_16U(const unsigned short* input, unsigned short* output, int width,
                          int height, claheParam* param, const char* path)
{
    return claheRun(input, output, width, height, param, path);
}

MIRELO_FUNC int clahe_16U_BetweenBins(const unsigned short* input, unsigned short* output, int width,
                                      int height, claheParam* param, const char* path)
{
    return claheRun(input, output, width, height, param, path, true);
}

MIRELO_FUNC int clahe_32F(const float* input, float* output, int width, int height,
                          claheParam* param, const char* path)
{
    return claheRun(input, output, width, height, param, path);
}

MIRELO_FUNC int clahe_64F(const double* input, double* output, int width, int height,
                          claheParam* param, const char* path)
{
    return claheRun(input, output, width, height, param, path);
}

MIRELO_FUNC int clahe_8U_Manual(const unsigned char* input, unsigned char* output, int width,
                                int height, int widthBlockNum, int heightBlockNum, int histBin,
                                int peak, const char* path)
{
    return claheManual(input, output, width, height, widthBlockNum, heightBlockNum, histBin, peak, path);
}

MIRELO_FUNC int clahe_16U_Manual(const unsigned short* input, unsigned short* output, int width,
                                 int height, int widthBlockNum, int heightBlockNum, int histBin,
                                 int peak, const char* path)
{
    return claheManual(input, output, width, height, widthBlockNum, heightBlockNum, histBin, peak, path);
}

MIRELO_FUNC int clahe_32F_Manual(const float* input, float* output, int width, int height,
                                 int widthBlockNum, int heightBlockNum, int histBin, int peak,
                                 const char* path)
{
    return claheManual(input, output, width, height, widthBlockNum, heightBlockNum, histBin, peak, path);
}

MIRELO_FUNC int clahe_64F_Manual(const double* input, double* output, int width, int height,
                                 int widthBlockNum, int heightBlockNum, int histBin, int peak,
                                 const char* path)
{
    return claheManual(input, output, width, height, widthBlockNum, heightBlockNum, histBin, peak, path);
}
