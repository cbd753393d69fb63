#pragma once

// Plain versions of the linear filters, one pixel at a time, for comparison with the shipped
// ones.

#include "mirelo/tone.h"
#include "tests/sensor/imgproc/reference/random_images.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace ref {

template <typename T> T at(const std::vector<T>& img, int w, int h, int y, int x)
{
    return img[static_cast<std::size_t>(testimg::mirror(y, h)) * w + testimg::mirror(x, w)];
}

// Mean over the (2r+1)^2 window; integer types +0.5, truncated toward zero, clamped; float
// types clamped to [smallest positive normal, largest].
template <typename T> std::vector<T> boxFilter(const std::vector<T>& in, int w, int h, int r)
{
    if (r < 1)
        r = 1;
    std::vector<T> out(in.size());
    const double n = static_cast<double>(2 * r + 1) * (2 * r + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    s += static_cast<double>(at(in, w, h, y + dy, x + dx));
            double q = s / n;
            T v;
            if constexpr (std::is_integral<T>::value) {
                q = std::trunc(q + 0.5);
                q = std::min<double>(std::max<double>(q, std::numeric_limits<T>::min()), std::numeric_limits<T>::max());
                v = static_cast<T>(q);
            } else {
                q = std::min<double>(std::max<double>(q, std::numeric_limits<T>::min()), std::numeric_limits<T>::max());
                v = static_cast<T>(q);
            }
            out[static_cast<std::size_t>(y) * w + x] = v;
        }
    return out;
}

inline unsigned short clampTrunc16(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? 65535 : static_cast<unsigned short>(v);
}

// v ((2r+1)^2 amount + 1) - amount S, S the window sum; optionally stretched to 0..65535.
inline std::vector<unsigned short> usmBox(const std::vector<unsigned short>& in, int w, int h,
                                          int r, float amount, bool normalise)
{
    std::vector<float> res(in.size());
    const float gain = static_cast<float>((2 * r + 1) * (2 * r + 1)) * amount + 1.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    s += static_cast<float>(at(in, w, h, y + dy, x + dx));
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            res[i] = static_cast<float>(in[i]) * gain - amount * s;
        }
    if (normalise)
        normalize_32F(res.data(), res.data(), w, h, 0.0f, 65535.0f);
    std::vector<unsigned short> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = clampTrunc16(res[i]);
    return out;
}

// Correlation, anchor (kw/2, kh/2), products summed in kernel order from 0 in single precision,
// each product and each sum rounded.
inline std::vector<float> correlate(const std::vector<float>& in, int w, int h,
                                    const std::vector<float>& k, int kw, int kh)
{
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0.0f;
            for (int u = 0; u < kh; ++u)
                for (int v = 0; v < kw; ++v)
                {
                    const float kk = k[static_cast<std::size_t>(u) * kw + v];
                    const float e = at(in, w, h, y - kh / 2 + u, x - kw / 2 + v);
                    s = s + kk * e;
                }
            out[static_cast<std::size_t>(y) * w + x] = s;
        }
    return out;
}

// The rank-one test: every row a multiple of the first non-zero row, zero entries facing zero
// entries, the ratios of the non-zero entries equal within a relative 1e-5; the column factor is
// the ratio at the first non-zero entry (1 for the reference row, 0 for an all-zero row).
inline bool rankOneSplit(const std::vector<float>& k, int kw, int kh, std::vector<float>& column,
                         std::vector<float>& row)
{
    if (kw < 2 || kh < 2)
        return false;
    int ref = -1;
    for (int u = 0; u < kh && ref < 0; ++u)
        for (int v = 0; v < kw; ++v)
            if (k[u * kw + v] != 0.0f)
                ref = u;
    if (ref < 0)
        return false;
    column.assign(kh, 0.0f);
    for (int u = 0; u < kh; ++u) {
        std::vector<float> ratios;
        bool allZero = true;
        for (int v = 0; v < kw; ++v)
            allZero = allZero && k[u * kw + v] == 0.0f;
        if (allZero)
            continue;
        for (int v = 0; v < kw; ++v) {
            const float a = k[u * kw + v], b = k[ref * kw + v];
            if ((a == 0.0f) != (b == 0.0f))
                return false;
            if (b != 0.0f)
                ratios.push_back(a / b);
        }
        for (float q : ratios)
            if (std::fabs(static_cast<double>(q) - ratios[0]) > 1e-5 * std::fabs(static_cast<double>(ratios[0])))
                return false;
        column[u] = u == ref ? 1.0f : ratios[0];
    }
    row.assign(k.begin() + ref * kw, k.begin() + (ref + 1) * kw);
    return true;
}

// ImageConv: column pass then row pass for a rank-one kernel (mask ignored), else the direct
// correlation where mask bytes of 0 keep the input.
inline std::vector<float> imageConv(const std::vector<float>& in, int w, int h,
                                    const std::vector<float>& k, int kw, int kh,
                                    const unsigned char* mask)
{
    std::vector<float> column, row;
    if (rankOneSplit(k, kw, kh, column, row))
        return correlate(correlate(in, w, h, column, 1, kh), w, h, row, kw, 1);
    std::vector<float> out = correlate(in, w, h, k, kw, kh);
    if (mask)
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!mask[i])
                out[i] = in[i];
    return out;
}

template <typename T> std::vector<T> filter2D(const std::vector<T>& in, int w, int h,
                                             const std::vector<float>& k, int kw, int kh)
{
    const std::vector<float> f = correlate(std::vector<float>(in.begin(), in.end()), w, h, k, kw, kh);
    std::vector<T> out(in.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        if constexpr (std::is_same<T, float>::value) {
            out[i] = f[i];
        } else {
            const float hi = static_cast<float>(std::numeric_limits<T>::max());
            out[i] = static_cast<T>(f[i] > 0.0f ? std::min(f[i], hi) : 0.0f);
        }
    }
    return out;
}

} // namespace ref
