/*
 * Builds one lookup curve per tile, then maps each pixel through the curves of the tile centres
 * around it, weighted by distance. The curves are finished before the first pixel is mapped, and
 * both passes share the same bin lambda, so a pixel is looked up in the bin it would be counted
 * in. The settings struct brings the request in and carries the bin count and scale actually used
 * back out. The caller's output is filled in one copy at the end.
 */
#pragma once

// Plain CLAHE, step by step as defined: float histograms counted by adding 1.0, clipping with
// an integer excess, redistribution above the first occupied bin, cumulative curve, and per
// pixel the case table of left / middle / right columns and top / middle / bottom rows.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace ref {

struct ClaheSettings {
    int cols, rows, bins, peak;
    float binScale = 0, maxValue = 0; // as the function leaves them
};

template <typename T>
int clahe(const T* in, T* out, int width, int height, ClaheSettings& s)
{
    // Rejects the grid before s or out is touched. Past this check each tile is at least one pixel
    // wide and high, so tW and tH are never zero as divisors.
    if (s.cols < 1 || s.cols > width || s.rows < 1 || s.rows > height)
        return -1;
    const int limit = std::is_same<T, std::uint8_t>::value ? 256 : 65536;
    int B = s.bins;
    if (B > limit)
        B = limit;
    // Zero, negative and single-bin requests end as one bin; the scale is then 0, every pixel
    // falls in bin 0 and the curves stay 0.
    if (B < 2)
        B = 1;
    s.bins = B;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    float maxValue;
    if (std::is_integral<T>::value) {
        maxValue = static_cast<float>(std::numeric_limits<T>::max());
    } else {
        T lo = in[0], hi = in[0];
        for (std::size_t i = 0; i < n; ++i) {
            lo = std::min(lo, in[i]);
            hi = std::max(hi, in[i]);
        }
        // The floor of 1 keeps the scale finite for a flat image.
        maxValue = static_cast<float>(std::max<T>(1, hi - lo));
    }
    s.maxValue = maxValue;
    s.binScale = static_cast<float>(B - 1) / maxValue;

    // Values are not shifted by the image minimum: negatives go to bin 0 and large values to bin B
    // - 1. Only double pixels are scaled in double precision.
    auto bin = [&](T v) -> int {
        if (std::is_same<T, double>::value) {
            double x = std::min(static_cast<double>(B - 1), static_cast<double>(v) * static_cast<double>(s.binScale));
            return x < 0 ? 0 : static_cast<int>(x);
        }
        float x = std::min(static_cast<float>(B - 1), static_cast<float>(v) * s.binScale);
        return x < 0 ? 0 : static_cast<int>(x);
    };

    const int W = s.cols, H = s.rows;
    // Remainder pixels are in no histogram but are still mapped: width 10 with 3 columns gives tW
    // = 3, and column 9 is not counted.
    const int tW = width / W, tH = height / H;
    std::vector<std::vector<float>> hist(W * H, std::vector<float>(B, 0.0f));
    std::vector<std::vector<float>> curve(W * H, std::vector<float>(B, 0.0f));
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            std::vector<float>& h = hist[i + W * j];
            for (int y = j * tH; y <= j * tH + tH - 1; ++y)
                for (int x = i * tW; x <= i * tW + tW - 1; ++x)
                    h[bin(in[static_cast<std::size_t>(y) * width + x])] += 1.0f;
            int excess = 0;
            for (int k = 0; k < B; ++k)
                if (h[k] > static_cast<float>(s.peak)) {
                    excess = static_cast<int>(h[k] - static_cast<float>(s.peak) + static_cast<float>(excess));
                    h[k] = static_cast<float>(s.peak);
                }
            int first = -1;
            for (int k = 0; k < B && first < 0; ++k)
                if (std::fabs(h[k]) >= 1e-16)
                    first = k;
            if (first < 0)
                continue; // nothing left after clipping: curve stays 0
            const int k0 = first + 1;
            // The first occupied bin gets no share: with B = 8, first = 2 and excess 10, bins 3 to
            // 7 gain 2 each.
            const float add = static_cast<float>(excess) / static_cast<float>(std::max(B - k0, 1));
            for (int k = k0; k < B; ++k)
                h[k] += add;
            // Only the last bin is occupied, so h[k0] would be past the end; the curve stays 0.
            if (k0 == B)
                continue;
            const float d = static_cast<float>(tW * tH) - h[k0];
            if (d == 0.0f)
                continue;
            std::vector<float>& c = curve[i + W * j];
            // Counts 8, 4, 2, 2 in a 16-pixel tile without clipping give k0 = 1, d = 12 and the
            // curve 0, 0.33, 0.5, 0.67.
            for (int k = k0; k < B; ++k)
                c[k] = (k == k0 ? 0.0f : c[k - 1]) + h[k] / d;
        }

    const int hx = tW / 2, hy = tH / 2;
    std::vector<T> result(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int b = bin(in[static_cast<std::size_t>(y) * width + x]);
            auto C = [&](int i, int j) { return curve[i + W * j][b]; };
            const bool left = x <= hx;
            const bool right = !left && x >= hx + tW * (W - 1);
            const bool top = y <= hy;
            const bool bottom = !top && y >= hy + tH * (H - 1);
            // Used only between the outer tile centres, where ci + 1 is still a valid column: tW =
            // 8, hx = 4, x = 10 gives ci = 0, u = 0.75.
            const int ci = (x - hx) / tW;
            const float u = static_cast<float>((x - hx) - ci * tW) / static_cast<float>(tW);
            const int rj = (y - hy) / tH;
            const float w = static_cast<float>((y - hy) - rj * tH) / static_cast<float>(tH);
            float o;
            if (left && top) o = C(0, 0);
            else if (left && bottom) o = C(0, H - 1);
            else if (right && top) o = C(W - 1, 0);
            else if (right && bottom) o = C(W - 1, H - 1);
            else if (left) o = (1 - w) * C(0, rj) + w * C(0, rj + 1);
            else if (right) o = (1 - w) * C(W - 1, rj) + w * C(W - 1, rj + 1);
            else if (top) o = (1 - u) * C(ci, 0) + u * C(ci + 1, 0);
            else if (bottom) o = (1 - u) * C(ci, H - 1) + u * C(ci + 1, H - 1);
            else
                o = (1 - u) * (1 - w) * C(ci, rj) + u * (1 - w) * C(ci + 1, rj) +
                    (1 - u) * w * C(ci, rj + 1) + u * w * C(ci + 1, rj + 1);
            T& dst = result[static_cast<std::size_t>(y) * width + x];
            if (std::is_integral<T>::value) {
                float v = o * maxValue + 0.5f;
                // The curve can pass 1 (counts 1, 10, 5 in 16 pixels end at 15 / 6 = 2.5), so
                // clamp before the cast.
                v = std::min(std::max(v, 0.0f), maxValue);
                dst = static_cast<T>(v);
            } else if (std::is_same<T, double>::value) {
                dst = static_cast<T>(static_cast<double>(o) * static_cast<double>(maxValue));
            } else {
                dst = static_cast<T>(o * maxValue);
            }
        }
    std::copy(result.begin(), result.end(), out);
    return 1;
}

} // namespace ref
