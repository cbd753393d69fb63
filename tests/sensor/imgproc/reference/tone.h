/*
 * Maps pixels to new values using statistics gathered beforehand: window sums for the two contrast
 * enhancements, a cumulative histogram for the equalisation, and the minimum and maximum for the
 * range-based functions. The enhancements take a global statistic first, then call window for each
 * pixel and pass the result through toPixel. They collect results in a separate buffer because
 * later windows still need the unmodified neighbours when in and out are the same image. Functions
 * that read in[0] need at least one pixel.
 */
#pragma once

// Plain tone and point operations, pixel by pixel as defined; the local statistics of the
// contrast enhancements are summed directly over each window (no running sums).

#include "tests/sensor/imgproc/reference/random_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace ref {

// Integer: clamp to the type's range and truncate toward zero; float: store.
template <typename T>
T toPixel(double v)
{
    if (std::is_integral<T>::value) {
        // Clamping comes before the cast because converting an out-of-range double to an integer
        // is undefined; 300.7 becomes 255 for 8-bit pixels.
        const double lo = std::numeric_limits<T>::lowest(), hi = std::numeric_limits<T>::max();
        return static_cast<T>(std::min(std::max(v, lo), hi));
    }
    return static_cast<T>(v);
}

struct Window {
    double sum, sumSq;
};

// The border is mirrored, so a window has (2r+1)^2 samples even at a corner, and callers can
// divide by one constant area.
template <typename T>
Window window(const T* in, int width, int height, int x, int y, int r)
{
    Window w{0.0, 0.0};
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const double v = in[static_cast<std::size_t>(testimg::mirror(y + dy, height)) * width +
                                testimg::mirror(x + dx, width)];
            w.sum += v;
            w.sumSq += v * v;
        }
    return w;
}

// Scales the distance from the local mean by global mean / local deviation * gainFactor, with
// gainLimit capping the whole product: ratio 4, factor 2 and limit 3 give a gain of 3.
template <typename T>
void aceDouble(const T* in, T* out, int width, int height, int radius, float gainFactor, float gainLimit)
{
    const int r = std::max(radius, 1);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        total += static_cast<double>(in[i]);
    const double g = total / static_cast<double>(n);
    const double area = (2.0 * r + 1.0) * (2.0 * r + 1.0);
    std::vector<T> res(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Window w = window(in, width, height, x, y, r);
            const double m = w.sum * (1.0 / area);
            const double var = w.sumSq * (1.0 / area) - m * m;
            const double v = in[static_cast<std::size_t>(y) * width + x];
            double o = m;
            // A flat window has zero variance, and rounding can push it slightly below zero; both
            // cases output the mean and avoid the division and the root.
            if (var > 0.0)
                o = m + std::min(g / std::sqrt(var) * gainFactor, static_cast<double>(gainLimit)) * (v - m);
            res[static_cast<std::size_t>(y) * width + x] = toPixel<T>(o);
        }
    std::copy(res.begin(), res.end(), out);
}

// Differs from aceDouble in two ways: the ratio uses the global deviation instead of the global
// mean, and gainLimit caps the ratio before gainFactor is applied, so ratio 4, factor 2 and limit
// 3 give a gain of 6.
template <typename T>
void aceQuick(const T* in, T* out, int width, int height, int radius, float gainFactor, float gainLimit)
{
    const int r = std::max(radius, 1);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    double sum = 0.0, sumSq = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(in[i]);
        sumSq += static_cast<double>(in[i]) * static_cast<double>(in[i]);
    }
    const double mean = sum / static_cast<double>(n);
    const double gvar = sumSq / static_cast<double>(n) - mean * mean;
    const float s = static_cast<float>(gvar > 0.0 ? std::sqrt(gvar) : 0.0);
    const double area = (2.0 * r + 1.0) * (2.0 * r + 1.0);
    std::vector<T> res(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Window w = window(in, width, height, x, y, r);
            const double md = w.sum * (1.0 / area);
            const double var = w.sumSq * (1.0 / area) - md * md;
            // Sums and variance are formed in double, where the subtraction of large squares loses
            // less; only the final formula runs in single precision.
            const float m = static_cast<float>(md);
            const float v = static_cast<float>(in[static_cast<std::size_t>(y) * width + x]);
            float o = m;
            if (static_cast<float>(var) > 0.0f) { // tested in single precision
                const float d = std::sqrt(static_cast<float>(var));
                o = m + std::min(s / d, gainLimit) * gainFactor * (v - m);
            }
            res[static_cast<std::size_t>(y) * width + x] = toPixel<T>(o);
        }
    std::copy(res.begin(), res.end(), out);
}

// Integer gamma on the type range; negative signed values with a fractional gamma are mapped
// point-symmetrically.
template <typename T>
T gammaInt(T v, float gamma)
{
    const double max = std::numeric_limits<T>::max();
    const double g = gamma;
    // pow of a negative base with a fractional exponent is NaN, so the magnitude is mapped and
    // rounded first, then negated. Whole gammas take the line below, where an even one turns
    // negative values positive.
    if (v < 0 && g != std::floor(g))
        return toPixel<T>(-std::trunc(max * std::pow(-static_cast<double>(v) / max, g) + 0.5));
    return toPixel<T>(max * std::pow(static_cast<double>(v) / max, g) + 0.5);
}

inline void gammaFloat(const float* in, float* out, std::size_t n, float gamma)
{
    float lo = in[0], hi = in[0];
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, in[i]);
        hi = std::max(hi, in[i]);
    }
    const double m = lo, M = hi;
    for (std::size_t i = 0; i < n; ++i) {
        // A constant image is copied, as the formula would divide 0 by 0. Otherwise the range is
        // kept: in 10..30 with gamma 2, 20 becomes 0.25 * 20 + 10 = 15.
        if (M == m) {
            out[i] = in[i];
            continue;
        }
        const double o = std::pow((in[i] - m) / (M - m), static_cast<double>(gamma)) * (M - m) + m;
        out[i] = static_cast<float>(std::min(std::max(o, m), M));
    }
}

// Pixel values index the histogram, so T must be an integer type without negative pixels.
template <typename T>
void equHist(const T* in, T* out, std::size_t n)
{
    std::vector<double> count(std::size_t(std::numeric_limits<T>::max()) + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        count[in[i]] += 1;
    std::vector<float> cdf(count.size());
    double c = 0;
    for (std::size_t k = 0; k < count.size(); ++k) {
        c += count[k];
        cdf[k] = static_cast<float>(c) / static_cast<float>(n);
    }
    std::vector<T> res(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each value is scaled by its own cumulative share, not by the type's maximum: 100 with
        // 40% of the pixels at or below it becomes 40, and the brightest value present stays as it
        // is.
        float o = static_cast<float>(in[i]) * cdf[in[i]] + 0.5f;
        o = std::min(std::max(o, 0.0f), static_cast<float>(std::numeric_limits<T>::max()));
        res[i] = static_cast<T>(o);
    }
    std::copy(res.begin(), res.end(), out);
}

// normalize_*: integer members with the bounds already converted to the pixel type.
template <typename T, typename B>
void normalize(const T* in, T* out, std::size_t n, B lower, B upper)
{
    if (lower > upper)
        std::swap(lower, upper);
    T m = in[0], M = in[0];
    for (std::size_t i = 0; i < n; ++i) {
        m = std::min(m, in[i]);
        M = std::max(M, in[i]);
    }
    // A flat image is copied without being moved into the bounds, which also avoids dividing by
    // zero below; an image already spanning them is copied too.
    if (static_cast<double>(M) - m < 1e-16 ||
        (std::fabs(static_cast<double>(m) - lower) < 1e-9 && std::fabs(static_cast<double>(M) - upper) < 1e-9)) {
        std::copy(in, in + n, out);
        return;
    }
    const float f = 1.0f / static_cast<float>(M - m);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::is_integral<T>::value) {
            // For pixels 20..220 and bounds 0..255, 70 gives 50 / 200 * 255 + 0.5 = 64.25, stored
            // as 64.
            float o = static_cast<float>(in[i] - m) * f * static_cast<float>(upper - lower) + static_cast<float>(lower) + 0.5f;
            o = std::min(std::max(o, static_cast<float>(lower)), static_cast<float>(upper));
            out[i] = static_cast<T>(o);
        } else {
            // No 0.5 is added for floating types; the clamp that follows removes any rounding
            // overshoot at the bounds.
            T o = (in[i] - m) * static_cast<T>(f) * (upper - lower) + lower;
            out[i] = std::min(std::max(o, static_cast<T>(lower)), static_cast<T>(upper));
        }
    }
}

} // namespace ref
