#include "device/image_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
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

// Smallest and largest value in one pass the compiler can vectorise.
template <typename T>
void valueRange(const T* src, std::size_t n, T& mn, T& mx)
{
    mn = mx = src[0];
    for (std::size_t i = 1; i < n; ++i) {
        mn = src[i] < mn ? src[i] : mn;
        mx = src[i] > mx ? src[i] : mx;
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
    for (std::size_t i = 0; i < n; ++i) {
        double v = (double(src[i]) - m) * scale;
        v = v < low ? low : v;
        v = v > high ? high : v;
        dst[i] = static_cast<T>(v);
    }
}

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
    std::vector<double> table(Levels, 0.0);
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
        for (int k = 0; k < Levels; ++k) {
            double ramp;
            if (k < t)
                ramp = p.outLow;
            else if (k <= u)
                ramp = p.outLow + s * (k - t);
            else
                ramp = p.outHigh;
            table[k] += ramp / steps;
        }
    }
    std::vector<T> lookup(Levels);
    for (int k = 0; k < Levels; ++k) {
        const double truncated = std::trunc(table[k]);
        lookup[k] = static_cast<T>(std::clamp(truncated, 0.0, top));
    }
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = lookup[src[i]];
}

// The turned image goes into a buffer of its own, which then replaces the image's.
template <typename T>
void rotateTyped(ImageAccessor& image, int kind)
{
    const int w = image.width, h = image.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const T* src = image.as<T>();
    auto* fresh = new (std::nothrow) std::uint8_t[n * sizeof(T)];
    if (!fresh)
        return;
    T* rotated = reinterpret_cast<T*>(fresh);
    if (kind == 2) {
        std::reverse_copy(src, src + n, rotated);
    } else if (kind == 1) {
        // (row i, column j) → (row j, column h − 1 − i) of an h-wide image
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                rotated[std::size_t(j) * h + (h - 1 - i)] = src[std::size_t(i) * w + j];
    } else {
        // (row i, column j) → (row w − 1 − j, column i)
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                rotated[std::size_t(w - 1 - j) * h + i] = src[std::size_t(i) * w + j];
    }
    image.replacePixels(fresh);
    if (kind != 2) {
        image.width = h;
        image.height = w;
        image.stride = h * int(sizeof(T));
    }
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
