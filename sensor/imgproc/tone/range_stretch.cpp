// Normalize_Range and Window_Stretch: the stretches of an image's own value range that the
// data source's enhancement runs before its contrast steps.
//
// Both first find the smallest and largest value in one pass (a vector kernel). The
// normalisation then maps each pixel on its own; the window stretch builds its lookup table for
// the values the image holds only (no other entry is ever read), summing each entry's ramps in
// the order of the ramps, and looks every pixel up. The per-pixel passes run in runs on the
// band threads.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#define MIRELO_KERNELS "imgproc/tone/range_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

constexpr std::ptrdiff_t kPixelRun = std::ptrdiff_t(1) << 16; // pixels per band

template <typename T>
void normalizeTyped(const T* src, T* dst, std::size_t count, double low, double high)
{
    const auto n = static_cast<std::ptrdiff_t>(count);
    T mn, mx;
    MIRELO_SIMD_CALL(valueRange<T>, src, n, mn, mx);
    const double m = double(mn), M = double(mx);
    if (!(M > m)) {
        std::fill(dst, dst + n, static_cast<T>(high));
        return;
    }
    const double scale = (high - low) / (M - m);
    mirelo::forEachBand(n, 0.3, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(normalizeRun<T>, src + b, dst + b, e - b, m, scale, low, high);
    }, kPixelRun);
}

// The first k of [lo, hi] (hi + 1 when none) for which k < t is false.
int firstNotBelow(double t, int lo, int hi)
{
    if (!(t > double(lo)))
        return lo;
    if (t > double(hi))
        return hi + 1;
    return int(std::ceil(t));
}

// The first k of [lo, hi] (hi + 1 when none) for which k <= u is false.
int firstAbove(double u, int lo, int hi)
{
    if (!(u >= double(lo)))
        return lo;
    if (u >= double(hi))
        return hi + 1;
    return int(std::floor(u)) + 1;
}

struct Window {
    int steps;
    double inLow, inHigh, outLow, outHigh;
};

template <typename T, int Levels>
void stretchTyped(const T* src, T* dst, std::size_t count, const Window& p)
{
    const auto n = static_cast<std::ptrdiff_t>(count);
    T mn, mx;
    MIRELO_SIMD_CALL(valueRange<T>, src, n, mn, mx);
    const double g = double(mn), f = double(mx);
    if (std::fabs(p.inLow - p.outLow) < 1e-6 && std::fabs(p.inHigh - p.outHigh) < 1e-6) {
        if (src != dst)
            std::memmove(dst, src, count * sizeof(T));
        return;
    }
    constexpr double top = Levels - 1;
    const int lo = int(mn), hi = int(mx);
    const int steps = std::max(p.steps, 1);
    // Each ramp: outLow below rampBegin, the ramp up to rampEnd, outHigh from there; or, for a
    // window of no width, the middle value everywhere (rampBegin = rampEnd = hi + 1, below =
    // the middle value).
    struct Ramp {
        double t, s, below, above;
        int rampBegin, rampEnd;
    };
    std::vector<Ramp> ramps;
    for (int j = 1; j <= steps; ++j) {
        const double t = g + j * (p.inLow - g) / steps;
        const double u = f + j * (p.inHigh - f) / steps;
        if (std::fabs(t - u) < 1e-6) {
            const double mid = std::clamp((p.outLow + p.outHigh) / 2, 0.0, top) / steps;
            ramps.push_back({t, 0.0, mid, mid, hi + 1, hi + 1});
            continue;
        }
        // k < t: outLow; t <= k <= u: the ramp; k > u: outHigh.
        const int rampBegin = firstNotBelow(t, lo, hi);
        const int rampEnd = std::max(rampBegin, firstAbove(u, lo, hi));
        ramps.push_back({t, (p.outHigh - p.outLow) / (u - t), p.outLow / steps, p.outHigh / steps, rampBegin, rampEnd});
    }
    // The entries in blocks that stay in the first-level cache while every ramp is added to
    // them, in the order of the ramps; each finished block goes into the lookup table, clamped,
    // then truncated (the same integers as truncated, then clamped), indexed by the value.
    std::vector<T> lookup(Levels);
    constexpr int kEntries = 1024;
    double sum[kEntries];
    for (int begin = lo; begin <= hi; begin += kEntries) {
        const int end = std::min(begin + kEntries - 1, hi) + 1;
        std::fill(sum, sum + (end - begin), 0.0); // sum[k - begin]: the entry of value k
        for (const Ramp& r : ramps) {
            const int rampBegin = std::clamp(r.rampBegin, begin, end), rampEnd = std::clamp(r.rampEnd, begin, end);
            for (int k = begin; k < rampBegin; ++k)
                sum[k - begin] += r.below;
            for (int k = rampBegin; k < rampEnd; ++k)
                sum[k - begin] += (p.outLow + r.s * (double(k) - r.t)) / steps;
            for (int k = rampEnd; k < end; ++k)
                sum[k - begin] += r.above;
        }
        for (int k = begin; k < end; ++k) {
            const double v = sum[k - begin];
            lookup[std::size_t(k)] = static_cast<T>(static_cast<std::int32_t>(v < 0.0 ? 0.0 : v > top ? top : v));
        }
    }
    const T* entry = lookup.data();
    mirelo::forEachBand(n, 0.6, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(lookupRun<T>, src + b, dst + b, e - b, entry);
    }, kPixelRun);
}

} // namespace

MIRELO_FUNC int Normalize_Range(const void* input, void* output, int width, int height, int type, double low,
                                double high)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    return mirelo::dispatchGreyOnly<mirelo::kAccept8U | mirelo::kAccept16U | mirelo::kAccept32F>(type, [&](auto tag) {
        using T = decltype(tag);
        if (count > 0)
            normalizeTyped(static_cast<const T*>(input), static_cast<T*>(output), count, low, high);
        return MIRELO_OK;
    });
}

MIRELO_FUNC int Window_Stretch(const void* input, void* output, int width, int height, int type, int steps,
                               double inLow, double inHigh, double outLow, double outHigh)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    const Window window{steps, inLow, inHigh, outLow, outHigh};
    return mirelo::dispatchGreyOnly<mirelo::kAccept8U | mirelo::kAccept16U>(type, [&](auto tag) {
        using T = decltype(tag);
        if (count > 0)
            stretchTyped<T, std::is_same<T, std::uint8_t>::value ? 256 : 65536>(
                static_cast<const T*>(input), static_cast<T*>(output), count, window);
        return MIRELO_OK;
    });
}
