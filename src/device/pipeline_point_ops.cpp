#include "device/image_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>
#include <vector>

void preparePipelineOutput(const ImageAccessor& in, ImageAccessor& out)
{
    if (&in == &out)
        return;
    if (out.empty() || out.width != in.width || out.height != in.height || out.type != in.type)
        out.copyFrom(in);
}

namespace {

std::size_t pixelCount(const ImageAccessor& image)
{
    return std::size_t(image.width) * std::size_t(image.height);
}

// Smallest and largest value: sixteen running pairs combined at the end, which the compiler
// vectorises (floats with the processor's minimum and maximum, which are these very selects).
// The result is that of one running pair from src[0] on: the comparisons are strict, so a
// not-a-number is never taken unless it is the first value; and of two equal extremes only
// zeros can differ (+0 and −0), for which the first zero of the image is taken as one pass would.
template <typename T>
void valueRange(const T* src, std::size_t n, T& mn, T& mx)
{
    constexpr std::size_t kLanes = 16;
    T least[kLanes], most[kLanes];
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>) {
        // _mm_min_ps(v, m) is v < m ? v : m lane by lane, _mm_max_ps(v, m) is v > m ? v : m.
        __m128 lo[4], hi[4];
        for (auto& r : lo)
            r = _mm_set1_ps(src[0]);
        for (auto& r : hi)
            r = _mm_set1_ps(src[0]);
        for (; i + kLanes <= n; i += kLanes)
            for (int k = 0; k < 4; ++k) {
                const __m128 v = _mm_loadu_ps(src + i + 4 * k);
                lo[k] = _mm_min_ps(v, lo[k]);
                hi[k] = _mm_max_ps(v, hi[k]);
            }
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(least + 4 * k, lo[k]);
            _mm_storeu_ps(most + 4 * k, hi[k]);
        }
    } else
#endif
    {
        for (std::size_t k = 0; k < kLanes; ++k)
            least[k] = most[k] = src[0];
        for (; i + kLanes <= n; i += kLanes)
            for (std::size_t k = 0; k < kLanes; ++k) {
                const T v = src[i + k];
                least[k] = v < least[k] ? v : least[k];
                most[k] = v > most[k] ? v : most[k];
            }
    }
    mn = least[0];
    mx = most[0];
    for (std::size_t k = 1; k < kLanes; ++k) {
        mn = least[k] < mn ? least[k] : mn;
        mx = most[k] > mx ? most[k] : mx;
    }
    for (; i < n; ++i) {
        mn = src[i] < mn ? src[i] : mn;
        mx = src[i] > mx ? src[i] : mx;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (mn == 0 || mx == 0) {
            const T firstZero = *std::find(src, src + n, T(0));
            mn = mn == 0 ? firstZero : mn;
            mx = mx == 0 ? firstZero : mx;
        }
    }
}

template <typename T>
void normalizeTyped(const T* src, T* dst, std::size_t n, double low, double high)
{
    T mn, mx;
    valueRange(src, n, mn, mx);
    const double m = double(mn), M = double(mx);
    if (!(M > m)) {
        std::fill(dst, dst + n, static_cast<T>(high));
        return;
    }
    const double scale = (high - low) / (M - m);
    const auto normalized = [=](T value) {
        double v = (double(value) - m) * scale;
        v = v < low ? low : v;
        v = v > high ? high : v;
        return static_cast<T>(v);
    };
    // One pointer when in place, so that the compiler needs no overlap check to vectorise.
    if (src == dst) {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = normalized(dst[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = normalized(src[i]);
    }
}

// The first k of [lo, hi] (hi + 1 when none) for which k < t is false.
long firstNotBelow(double t, long lo, long hi)
{
    if (!(t > double(lo)))
        return lo;
    if (t > double(hi))
        return hi + 1;
    return long(std::ceil(t));
}

// The first k of [lo, hi] (hi + 1 when none) for which k <= u is false.
long firstAbove(double u, long lo, long hi)
{
    if (!(u >= double(lo)))
        return lo;
    if (u >= double(hi))
        return hi + 1;
    return long(std::floor(u)) + 1;
}

// The table is built only for the values the image holds (its range g … f): no other entry is
// ever read. Each entry sums the ramps in the same order as entry by entry.
template <typename T, int Levels>
void stretchTyped(const T* src, T* dst, std::size_t n, const StretchParams& p)
{
    T mn, mx;
    valueRange(src, n, mn, mx);
    const double g = double(mn), f = double(mx);
    if (std::fabs(p.inLow - p.outLow) < 1e-6 && std::fabs(p.inHigh - p.outHigh) < 1e-6) {
        if (src != dst)
            std::copy(src, src + n, dst);
        return;
    }
    constexpr double top = Levels - 1;
    const long lo = long(mn), hi = long(mx);
    std::vector<double> table(std::size_t(hi - lo + 1), 0.0); // table[k - lo]: value k
    const int steps = std::max(p.steps, 1);
    for (int j = 1; j <= steps; ++j) {
        const double t = g + j * (p.inLow - g) / steps;
        const double u = f + j * (p.inHigh - f) / steps;
        if (std::fabs(t - u) < 1e-6) {
            const double mid = std::clamp((p.outLow + p.outHigh) / 2, 0.0, top) / steps;
            for (double& e : table)
                e += mid;
            continue;
        }
        const double s = (p.outHigh - p.outLow) / (u - t);
        // k < t: outLow; t <= k <= u: the ramp; k > u: outHigh.
        const long rampBegin = firstNotBelow(t, lo, hi);
        const long rampEnd = std::max(rampBegin, firstAbove(u, lo, hi));
        const double below = p.outLow / steps, above = p.outHigh / steps;
        for (long k = lo; k < rampBegin; ++k)
            table[std::size_t(k - lo)] += below;
        for (long k = rampBegin; k < rampEnd; ++k)
            table[std::size_t(k - lo)] += (p.outLow + s * (double(k) - t)) / steps;
        for (long k = rampEnd; k <= hi; ++k)
            table[std::size_t(k - lo)] += above;
    }
    std::vector<T> lookup(table.size());
    for (std::size_t k = 0; k < table.size(); ++k)
        lookup[k] = static_cast<T>(std::clamp(std::trunc(table[k]), 0.0, top));
    const T* entry = lookup.data();
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = entry[src[i] - lo];
}

// Quarter turns go into a buffer of their own, which then replaces the image's, tile by tile:
// a tile reads kTile rows and writes kTile rows of the turned image, which all stay in the
// cache while it is done. The half turn reverses the pixels in place.
template <typename T>
void rotateTyped(ImageAccessor& image, int kind)
{
    const int w = image.width, h = image.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    T* src = image.as<T>();
    if (kind == 2) {
        std::reverse(src, src + n);
        return;
    }
    auto* fresh = new (std::nothrow) std::uint8_t[n * sizeof(T)];
    if (!fresh)
        return;
    T* rotated = reinterpret_cast<T*>(fresh);
    constexpr int kTile = 64 / int(sizeof(T)) < 16 ? 16 : 64 / int(sizeof(T));
    for (int i0 = 0; i0 < h; i0 += kTile) {
        const int i1 = std::min(i0 + kTile, h);
        for (int j0 = 0; j0 < w; j0 += kTile) {
            const int j1 = std::min(j0 + kTile, w);
            for (int j = j0; j < j1; ++j) {
                const T* column = src + std::size_t(i0) * w + j;
                if (kind == 1) {
                    // (row i, column j) → (row j, column h − 1 − i) of an h-wide image
                    T* d = rotated + std::size_t(j) * h + (h - 1 - i0);
                    for (int i = i0; i < i1; ++i, column += w, --d)
                        *d = *column;
                } else {
                    // (row i, column j) → (row w − 1 − j, column i)
                    T* d = rotated + std::size_t(w - 1 - j) * h + i0;
                    for (int i = i0; i < i1; ++i, column += w, ++d)
                        *d = *column;
                }
            }
        }
    }
    image.replacePixels(fresh);
    image.width = h;
    image.height = w;
    image.stride = h * int(sizeof(T));
}

// Natural logarithm of a finite value ≥ 20 (the only values logTransform takes), written so
// that the compiler vectorises the loop: x = m · 2^e with m in [√½, √2), ln x = e · ln 2 +
// ln m, ln m from a polynomial in f = m − 1. Agrees with std::log to about one unit in the last
// place.
inline float logAtLeast20(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint32_t mantissa = bits & 0x007fffffu;
    const std::uint32_t high = mantissa > 0x003504f3u ? 1u : 0u; // m ≥ √2: halve it
    const int e = int(bits >> 23) - 127 + int(high);
    bits = mantissa | ((127u - high) << 23);
    float m;
    std::memcpy(&m, &bits, sizeof m);
    const float f = m - 1.0f;
    const float z = f * f;
    float y = 7.0376836292e-2f;
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z;
    const float fe = float(e);
    y += -2.12194440e-4f * fe;
    y += -0.5f * z;
    return f + y + 0.693359375f * fe;
}

} // namespace

int logTransform(const ImageAccessor& in, ImageAccessor& out, bool negate)
{
    if (in.empty())
        return -1;
    if (in.type != 6)
        return -2;
    preparePipelineOutput(in, out);
    const float* src = in.as<float>();
    float* dst = out.as<float>();
    const std::size_t n = pixelCount(in);
    const float sign = negate ? -1.0f : 1.0f;
    // max(v, 20), and at most the largest float, compared as the integers of the float bits
    // (monotonic for positive floats; negative values fall below 20), so that the loop
    // vectorises. Infinity and not-a-number count as the largest float.
    constexpr std::int32_t kTwenty = 0x41a00000, kLargest = 0x7f7fffff;
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t bits;
        std::memcpy(&bits, &src[i], sizeof bits);
        bits = bits > kTwenty ? bits : kTwenty;
        bits = bits < kLargest ? bits : kLargest;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        dst[i] = sign * logAtLeast20(v);
    }
    return 1;
}

int normalizeRange(const ImageAccessor& in, ImageAccessor& out, std::optional<double> low,
                   std::optional<double> high)
{
    if (in.empty())
        return -1;
    const double top = in.type == 3 ? 255.0 : 65535.0;
    const double lo = low.value_or(0.0), hi = high.value_or(top);
    switch (in.type) {
    case 3: preparePipelineOutput(in, out); normalizeTyped(in.as<std::uint8_t>(), out.as<std::uint8_t>(), pixelCount(in), lo, hi); return 1;
    case 4: preparePipelineOutput(in, out); normalizeTyped(in.as<std::uint16_t>(), out.as<std::uint16_t>(), pixelCount(in), lo, hi); return 1;
    case 6: preparePipelineOutput(in, out); normalizeTyped(in.as<float>(), out.as<float>(), pixelCount(in), lo, hi); return 1;
    default: return -3;
    }
}

void rotateImage(ImageAccessor& image, int kind)
{
    if (image.empty() || kind < 1 || kind > 3)
        return;
    switch (accessorPixelBytes(image.type)) {
    case 1: rotateTyped<std::uint8_t>(image, kind); break;
    case 2: rotateTyped<std::uint16_t>(image, kind); break;
    case 4: rotateTyped<float>(image, kind); break;
    default: break;
    }
}

int windowStretch(const ImageAccessor& in, ImageAccessor& out, const StretchParams& p)
{
    if (in.empty())
        return -1;
    if (in.type == 3) {
        preparePipelineOutput(in, out);
        stretchTyped<std::uint8_t, 256>(in.as<std::uint8_t>(), out.as<std::uint8_t>(), pixelCount(in), p);
        return 1;
    }
    if (in.type == 4) {
        preparePipelineOutput(in, out);
        stretchTyped<std::uint16_t, 65536>(in.as<std::uint16_t>(), out.as<std::uint16_t>(), pixelCount(in), p);
        return 1;
    }
    return -3;
}
