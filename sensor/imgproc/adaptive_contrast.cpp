// AdaptiveContrastEnhancement and AdaptiveContrastEnhancementQuick: local contrast stretch
// around the mean of a square window.
//
// Local statistics: the sums of v and v² over the (2r + 1)² window, with the mirror border rule,
// kept as running sums: down the image per column, then along each row. The sums are kept in
// double precision, so for integer pixels they are exact (and independent of the order of
// summation) up to 2^53, which 16-bit data reaches only beyond radius 700. Mean and variance
// are formed from the sums; the variance is tested for > 0 before the deviation is used.
//
// Rows are cut into bands that run on separate threads; each band starts its column sums
// afresh, so the result does not depend on the number of threads.

#include "mirelo/tone.h"

#include "imgproc/border.h"
#include "imgproc/dispatch.h"
#include "imgproc/saturate.h"
#include "imgproc/work_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Radii beyond this fold the image onto itself many times over; they are taken as this value.
constexpr int kMaxRadius = 32767;

struct GlobalStats {
    double mean = 0.0;
    double deviation = 0.0; // population standard deviation
};

// Mean and population deviation of the whole image; integer pixels are summed exactly.
template <typename T>
GlobalStats globalStats(const T* in, std::size_t count)
{
    GlobalStats g;
    if (count == 0)
        return g;
    double sum = 0.0, sumSq = 0.0;
    if constexpr (std::is_integral<T>::value) {
        long long s = 0;
        unsigned long long q = 0;
#pragma omp parallel for reduction(+ : s, q) schedule(static) if (count >= mirelo::kMinParallelPixels)
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(count); ++i) {
            const long long v = in[i];
            s += v;
            q += static_cast<unsigned long long>(v * v);
        }
        sum = static_cast<double>(s);
        sumSq = static_cast<double>(q);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = in[i];
            sum += v;
            sumSq += v * v;
        }
    }
    g.mean = sum / static_cast<double>(count);
    const double var = sumSq / static_cast<double>(count) - g.mean * g.mean;
    g.deviation = var > 0.0 ? std::sqrt(var) : 0.0;
    return g;
}

// Calls rowFn(y, s1, s2) for every row y of [y0, y1), where s1[x] and s2[x] are the window sums
// of v and v² around (x, y).
template <typename T, typename RowFn>
void windowSums(const T* in, int width, int height, int r, int y0, int y1, RowFn&& rowFn)
{
    const int span = 2 * r + 1;
    std::vector<double> col1(width, 0.0), col2(width, 0.0);
    for (int k = y0 - r; k <= y0 + r; ++k) {
        const T* row = in + static_cast<std::size_t>(mirelo::reflectIndex(k, height)) * width;
        for (int x = 0; x < width; ++x) {
            const double v = row[x];
            col1[x] += v;
            col2[x] += v * v;
        }
    }

    // Column index of every position of the mirror-extended row.
    const int padded = width + 2 * r;
    std::vector<int> src(padded);
    for (int t = 0; t < padded; ++t)
        src[t] = mirelo::reflectIndex(t - r, width);
    std::vector<double> pad1(padded), pad2(padded), s1(width), s2(width);

    for (int y = y0; y < y1; ++y) {
        for (int t = 0; t < padded; ++t) {
            pad1[t] = col1[src[t]];
            pad2[t] = col2[src[t]];
        }
        double w1 = 0.0, w2 = 0.0;
        for (int t = 0; t < span; ++t) {
            w1 += pad1[t];
            w2 += pad2[t];
        }
        s1[0] = w1;
        s2[0] = w2;
        for (int x = 1; x < width; ++x) {
            w1 += pad1[x + span - 1] - pad1[x - 1];
            w2 += pad2[x + span - 1] - pad2[x - 1];
            s1[x] = w1;
            s2[x] = w2;
        }
        rowFn(y, s1.data(), s2.data());

        if (y + 1 < y1) {
            const T* add = in + static_cast<std::size_t>(mirelo::reflectIndex(y + 1 + r, height)) * width;
            const T* sub = in + static_cast<std::size_t>(mirelo::reflectIndex(y - r, height)) * width;
            for (int x = 0; x < width; ++x) {
                const double a = add[x], b = sub[x];
                col1[x] += a - b;
                col2[x] += a * a - b * b;
            }
        }
    }
}

// The double-precision enhancement; float pixels are supported too (results not clamped).
template <typename T>
void enhanceDouble(const T* in, T* out, int width, int height, int r, double gainFactor,
                   double gainLimit)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const double g = globalStats(in, count).mean;
    const double span = 2.0 * r + 1.0;
    const double invArea = 1.0 / (span * span);
    // Bands read rows of other bands, so an in-place call writes into a separate buffer first.
    std::vector<T> scratch(out == in ? count : 0);
    T* result = out == in ? scratch.data() : out;
    mirelo::forEachBandIfLarge(height, static_cast<std::size_t>(width), [&](int y0, int y1) {
        windowSums(in, width, height, r, y0, y1, [&](int y, const double* s1, const double* s2) {
            const T* src = in + static_cast<std::size_t>(y) * width;
            T* dst = result + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const double m = s1[x] * invArea;
                const double var = s2[x] * invArea - m * m;
                double o = m;
                if (var > 0.0) {
                    const double gain = std::min(g / std::sqrt(var) * gainFactor, gainLimit);
                    o = m + gain * (static_cast<double>(src[x]) - m);
                }
                dst[x] = mirelo::saturateTrunc<T>(o);
            }
        });
    });
    if (out == in)
        std::copy(scratch.begin(), scratch.end(), out);
}

// The single-precision enhancement.
template <typename T>
void enhanceQuick(const T* in, T* out, int width, int height, int r, float gainFactor,
                  float gainLimit)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const float s = static_cast<float>(globalStats(in, count).deviation);
    const double span = 2.0 * r + 1.0;
    const double invArea = 1.0 / (span * span);
    // Bands read rows of other bands, so an in-place call writes into a separate buffer first.
    std::vector<T> scratch(out == in ? count : 0);
    T* result = out == in ? scratch.data() : out;
    mirelo::forEachBandIfLarge(height, static_cast<std::size_t>(width), [&](int y0, int y1) {
        windowSums(in, width, height, r, y0, y1, [&](int y, const double* s1, const double* s2) {
            const T* src = in + static_cast<std::size_t>(y) * width;
            T* dst = result + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const double m = s1[x] * invArea;
                const double var = s2[x] * invArea - m * m;
                const float mf = static_cast<float>(m);
                // Computed for every pixel and selected afterwards, so that the loop vectorises;
                // the value computed for var <= 0 is discarded.
                const float d = std::sqrt(static_cast<float>(std::max(var, 0.0)));
                const float ratio = s / d;
                const float gain = (ratio < gainLimit ? ratio : gainLimit) * gainFactor;
                const float o = var > 0.0 ? mf + gain * (static_cast<float>(src[x]) - mf) : mf;
                dst[x] = mirelo::saturateTrunc<T>(o);
            }
        });
    });
    if (out == in)
        std::copy(scratch.begin(), scratch.end(), out);
}

template <typename Kernel>
int runEnhancement(const void* input, void* output, int width, int height, int type, int radius,
                   Kernel&& kernel)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    if (width <= 0 || height <= 0)
        return 1;
    const int r = std::clamp(radius, 1, kMaxRadius);
    const int rc = mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4>(type, [&](auto tag) {
        using T = decltype(tag);
        kernel(static_cast<const T*>(input), static_cast<T*>(output), r);
        return 1;
    });
    return rc == MIRELO_BAD_TYPE ? 1 : rc; // other types: nothing written
}

} // namespace

MIRELO_FUNC int AdaptiveContrastEnhancement(const void* input, void* output, int width, int height,
                                            int type, int radius, float gainFactor, float gainLimit)
{
    return runEnhancement(input, output, width, height, type, radius, [&](auto in, auto out, int r) {
        enhanceDouble(in, out, width, height, r, gainFactor, gainLimit);
    });
}

MIRELO_FUNC int AdaptiveContrastEnhancementQuick(const void* input, void* output, int width,
                                                 int height, int type, int radius, float gainFactor,
                                                 float gainLimit)
{
    return runEnhancement(input, output, width, height, type, radius, [&](auto in, auto out, int r) {
        enhanceQuick(in, out, width, height, r, gainFactor, gainLimit);
    });
}
