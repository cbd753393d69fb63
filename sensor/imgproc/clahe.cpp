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
// Speed: integer pixels find their bin in a value table; tiles are built in parallel and the
// rows are mapped in chunks on the OpenMP threads; per row the left, middle and right column
// ranges are separate loops with their weights known in advance.

#include "mirelo/clahe.h"

#include "imgproc/cpu_variants.h"
#include "imgproc/saturate.h"
#include "imgproc/work_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// Scaled value → bin: the integer part of min(B − 1, s); negative values and NaN go to bin 0.
template <typename F>
inline int binOf(F s, int lastBin)
{
    if (!(s > F(0)))
        return 0;
    if (s >= static_cast<F>(lastBin))
        return lastBin;
    return static_cast<int>(s);
}

struct Grid {
    int width, height;  // image
    int cols, rows;     // tiles across and down
    int tw, th;         // tile size
    int bins;
    int peak;
};

// Turns one tile's counts into its mapping curve (size bins, zero-filled on entry).
MIRELO_CPU_VARIANTS
void buildCurve(const std::uint32_t* counts, const Grid& g, std::vector<float>& hist, float* curve)
{
    const int B = g.bins;
    const float peak = static_cast<float>(g.peak);
    long long excess = 0;
    for (int k = 0; k < B; ++k) {
        float c = static_cast<float>(counts[k]);
        if (c > peak) {
            excess = static_cast<long long>(c - peak + static_cast<float>(excess));
            c = peak;
        }
        hist[k] = c;
    }
    int k0 = B; // no occupied bin (only after clipping at peak <= 0): the curve stays 0
    for (int k = 0; k < B; ++k) {
        if (std::fabs(hist[k]) >= 1e-16) {
            k0 = k + 1;
            break;
        }
    }
    if (k0 >= B)
        return;
    const float add = static_cast<float>(excess) / static_cast<float>(std::max(B - k0, 1));
    for (int k = k0; k < B; ++k)
        hist[k] += add;
    const float area = static_cast<float>(static_cast<long long>(g.tw) * g.th);
    const float d = area - hist[k0];
    if (d == 0.0f)
        return;
    // The quotients first (independent, so they vectorise), then the running sum.
    for (int k = k0; k < B; ++k)
        curve[k] = hist[k] / d;
    float cumulative = 0.0f;
    for (int k = k0; k < B; ++k) {
        cumulative = cumulative + curve[k];
        curve[k] = cumulative;
    }
}

// Histogram counts of every tile, then the curves; tiles in parallel.
template <typename T, typename BinFn>
void buildCurves(const T* in, const Grid& g, BinFn&& binOfValue, std::vector<float>& curves)
{
    const int tiles = g.cols * g.rows;
    const std::size_t tilePixels = static_cast<std::size_t>(g.tw) * g.th;
    mirelo::forEachChunk(tiles, 1, tilePixels, [&](std::ptrdiff_t t0, std::ptrdiff_t t1) {
        std::vector<std::uint32_t> counts(g.bins);
        std::vector<float> hist(g.bins);
        for (std::ptrdiff_t t = t0; t < t1; ++t) {
            const int i = static_cast<int>(t % g.cols), j = static_cast<int>(t / g.cols);
            std::fill(counts.begin(), counts.end(), 0u);
            for (int y = j * g.th; y < (j + 1) * g.th; ++y) {
                const T* row = in + static_cast<std::size_t>(y) * g.width + static_cast<std::size_t>(i) * g.tw;
                for (int x = 0; x < g.tw; ++x)
                    ++counts[binOfValue(row[x])];
            }
            buildCurve(counts.data(), g, hist, &curves[static_cast<std::size_t>(t) * g.bins]);
        }
    });
}

// Maps rows [y0, y1). store(o, x) writes the blended curve value o of column x.
template <typename T, typename BinFn, typename Store>
MIRELO_CPU_VARIANTS
void mapRows(const T* in, const Grid& g, const std::vector<float>& curves, BinFn&& binOfValue,
             Store&& store, int y0, int y1, const std::vector<int>& colTile,
             const std::vector<float>& colU)
{
    const int hx = g.tw / 2, hy = g.th / 2;
    const int W = g.cols, H = g.rows, B = g.bins;
    const long long rightStart = hx + static_cast<long long>(g.tw) * (W - 1);
    const long long bottomStart = hy + static_cast<long long>(g.th) * (H - 1);
    // Left columns: x <= hx; right columns: x >= rightStart (left is tested first).
    const int leftEnd = static_cast<int>(std::min<long long>(g.width, hx + 1LL));
    const int rightBegin = static_cast<int>(std::clamp<long long>(rightStart, leftEnd, g.width));
    auto curve = [&](int i, int j) { return curves.data() + (static_cast<std::size_t>(j) * W + i) * B; };

    for (int y = y0; y < y1; ++y) {
        const T* src = in + static_cast<std::size_t>(y) * g.width;
        const bool top = y <= hy;
        const bool bottom = !top && y >= bottomStart;
        if (top || bottom) {
            const int jr = top ? 0 : H - 1;
            const float* cl = curve(0, jr);
            const float* cr = curve(W - 1, jr);
            for (int x = 0; x < leftEnd; ++x)
                store(cl[binOfValue(src[x])], y, x);
            for (int x = leftEnd; x < rightBegin; ++x) {
                const int ci = colTile[x];
                const float u = colU[x];
                const int b = binOfValue(src[x]);
                store((1.0f - u) * curve(ci, jr)[b] + u * curve(ci + 1, jr)[b], y, x);
            }
            for (int x = rightBegin; x < g.width; ++x)
                store(cr[binOfValue(src[x])], y, x);
        } else {
            const int rj = static_cast<int>((y - hy) / g.th);
            const float w = static_cast<float>((y - hy) - rj * g.th) / static_cast<float>(g.th);
            const float w1 = 1.0f - w;
            const float* l0 = curve(0, rj);
            const float* l1 = curve(0, rj + 1);
            const float* r0 = curve(W - 1, rj);
            const float* r1 = curve(W - 1, rj + 1);
            for (int x = 0; x < leftEnd; ++x) {
                const int b = binOfValue(src[x]);
                store(w1 * l0[b] + w * l1[b], y, x);
            }
            int x = leftEnd;
            while (x < rightBegin) {
                // One span of columns between the same two tile columns.
                const int ci = colTile[x];
                int end = x;
                while (end < rightBegin && colTile[end] == ci)
                    ++end;
                const float* c00 = curve(ci, rj);
                const float* c10 = curve(ci + 1, rj);
                const float* c01 = curve(ci, rj + 1);
                const float* c11 = curve(ci + 1, rj + 1);
                for (; x < end; ++x) {
                    const float u = colU[x];
                    const float u1 = 1.0f - u;
                    const int b = binOfValue(src[x]);
                    store(u1 * w1 * c00[b] + u * w1 * c10[b] + u1 * w * c01[b] + u * w * c11[b], y, x);
                }
            }
            for (x = rightBegin; x < g.width; ++x) {
                const int b = binOfValue(src[x]);
                store(w1 * r0[b] + w * r1[b], y, x);
            }
        }
    }
}

template <typename T>
int claheRun(const T* input, T* output, int width, int height, claheParam* param, const char* path)
{
    if (!input)
        return 0;
    if (!param)
        return -3;
    if (path && *path)
        *param = claheParam(path);
    if (param->widthBlockNum < 1 || param->widthBlockNum > width || param->heightBlockNum < 1 ||
        param->heightBlockNum > height)
        return -1;

    int bins = param->histBin;
    if (bins > ClaheTraits<T>::maxBins)
        bins = ClaheTraits<T>::maxBins;
    else if (bins < 2)
        bins = 1;
    param->histBin = bins;

    const std::size_t count = static_cast<std::size_t>(width) * height;
    const std::size_t tiles = static_cast<std::size_t>(param->widthBlockNum) * param->heightBlockNum;
    if (tiles * bins > kMaxTableBytes / sizeof(float))
        return -2;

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
        return -4;

    Grid g{width, height, param->widthBlockNum, param->heightBlockNum, width / param->widthBlockNum,
           height / param->heightBlockNum, bins, param->peak};
    const float binScale = param->binScale;
    const int lastBin = bins - 1;

    std::vector<float> curves;
    std::vector<std::uint16_t> binTable;
    try {
        curves.assign(tiles * bins, 0.0f);
        if constexpr (std::is_integral<T>::value)
            binTable.resize(static_cast<std::size_t>(std::numeric_limits<T>::max()) + 1);
    } catch (const std::bad_alloc&) {
        return -2;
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

    auto run = [&](auto&& binOfValue) {
        buildCurves(input, g, binOfValue, curves);
        mirelo::forEachRowChunk(height, static_cast<std::size_t>(width), 32, [&](int y0, int y1) {
            auto store = [&](float o, int y, int x) {
                T& dst = output[static_cast<std::size_t>(y) * width + x];
                if constexpr (std::is_integral<T>::value)
                    dst = mirelo::saturateTrunc<T>(o * maxValue + 0.5f);
                else if constexpr (std::is_same<T, double>::value)
                    dst = static_cast<double>(o) * static_cast<double>(maxValue);
                else
                    dst = o * maxValue;
            };
            mapRows(input, g, curves, binOfValue, store, y0, y1, colTile, colU);
        });
    };

    if constexpr (std::is_integral<T>::value) {
        for (std::size_t v = 0; v < binTable.size(); ++v)
            binTable[v] = static_cast<std::uint16_t>(binOf(static_cast<float>(v) * binScale, lastBin));
        const std::uint16_t* table = binTable.data();
        run([table](T v) { return static_cast<int>(table[v]); });
    } else if constexpr (std::is_same<T, double>::value) {
        const double scale = binScale;
        run([scale, lastBin](T v) { return binOf(v * scale, lastBin); });
    } else {
        run([binScale, lastBin](T v) { return binOf(v * binScale, lastBin); });
    }
    return 1;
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
