/*
 * Recomputes four image filters in the most direct way: non-local means, bilateral, median, and a
 * clamp to a window followed by a stretch. Images are row-major vectors of w * h elements, and
 * each filter returns a new one and keeps no state between calls. The three neighbourhood filters
 * read past the edges through mirelo::reflectIndex, so no pixel needs special treatment at the
 * border. The median collects a window for each pixel and hands it to selectMiddle.
 */
#pragma once

// Plain versions of the denoising filters, for comparison with the shipped ones.

#include "imgproc/base/border.h"
#include "mirelo/tone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ref {

// Non-local means as described: three extended copies, a 64-bit integral image of squared
// differences per offset, table weights up to 65535, direct exp beyond.
inline std::vector<std::uint8_t> fastNlm(const std::vector<std::uint8_t>& in, int w, int h,
                                         float hh, int rd, int rD)
{
    // Copies the image with e extra pixels on each side, filled by reflection, so the loops below
    // need no border checks.
    const auto ext = [&](int e) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w + 2 * e) * (h + 2 * e));
        for (int y = 0; y < h + 2 * e; ++y)
            for (int x = 0; x < w + 2 * e; ++x)
                out[static_cast<std::size_t>(y) * (w + 2 * e) + x] =
                    in[static_cast<std::size_t>(mirelo::reflectIndex(y - e, h)) * w + mirelo::reflectIndex(x - e, w)];
        return out;
    };
    // Each copy is extended just as far as it is read: by patch and search radius for the shifted
    // patches, by the patch radius for the reference patches, and by the search radius for the
    // averaged values.
    const std::vector<std::uint8_t> shiftedSrc = ext(rd + rD), refSrc = ext(rd), valueSrc = ext(rD);
    // Turns a sum over the patch into its mean divided by hh squared. With rd = 1 and hh = 10 it
    // is 1/900, so a sum of 900 gets the weight exp(-1).
    const float s = 1.0f / (static_cast<float>((2 * rd + 1) * (2 * rd + 1)) * hh * hh);
    std::vector<float> table(65536);
    table[0] = 1.0f;
    for (int k = 1; k < 65536; ++k)
        table[k] = std::exp(-static_cast<float>(k) * s);
    std::vector<float> wsum(in.size(), 0.0f), vsum(in.size(), 0.0f);
    const int iw = w + 2 * rd, ih = h + 2 * rd;
    std::vector<long long> integral(static_cast<std::size_t>(iw + 1) * (ih + 1));
    for (int dy = -rD; dy <= rD; ++dy)
        for (int dx = -rD; dx <= rD; ++dx) {
            // Row 0 and column 0 must be zero for the recurrence below; the other cells are
            // overwritten for each offset.
            std::fill(integral.begin(), integral.end(), 0);
            for (int y = 0; y < ih; ++y)
                for (int x = 0; x < iw; ++x) {
                    const int a = refSrc[static_cast<std::size_t>(y) * iw + x];
                    const int b = shiftedSrc[static_cast<std::size_t>(y + rD + dy) * (w + 2 * (rd + rD)) + x + rD + dx];
                    // Needs 64 bits: one squared difference can be 65025, so about 33,000 such
                    // pixels would overflow a 32-bit int.
                    integral[static_cast<std::size_t>(y + 1) * (iw + 1) + x + 1] =
                        static_cast<long long>(a - b) * (a - b) + integral[static_cast<std::size_t>(y) * (iw + 1) + x + 1] +
                        integral[static_cast<std::size_t>(y + 1) * (iw + 1) + x] - integral[static_cast<std::size_t>(y) * (iw + 1) + x];
                }
            const int k = 2 * rd + 1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const auto I = [&](int yy, int xx) { return integral[static_cast<std::size_t>(yy) * (iw + 1) + xx]; };
                    // Four corners give the sum over the k by k patch. The extension by rd puts
                    // the patch that starts at (y, x) here around pixel (y, x) of the image.
                    const long long d = I(y + k, x + k) - I(y, x + k) - I(y + k, x) + I(y, x);
                    const float wt = d <= 65535 ? table[d] : std::exp(-static_cast<float>(d) * s);
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    // The zero offset compares a patch with itself and adds weight 1, so the
                    // division below never meets a zero sum.
                    wsum[i] += wt;
                    vsum[i] += wt * static_cast<float>(valueSrc[static_cast<std::size_t>(y + rD + dy) * (w + 2 * rD) + x + rD + dx]);
                }
        }
    std::vector<std::uint8_t> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Adding 0.5 makes the cast round to nearest, and the clamp keeps it within a byte.
        const float v = vsum[i] / wsum[i] + 0.5f;
        out[i] = static_cast<std::uint8_t>(std::min(std::max(v, 0.0f), 255.0f));
    }
    return out;
}

// Bilateral filter as described, in double precision (the shipped filter is compared with a
// tolerance).
inline std::vector<float> bilateral(const std::vector<float>& in, int w, int h, int kw, int kh,
                                    float scx, float scy, float ssx, float ssy)
{
    // a weighs distance in the image and b difference in value; the product of the two sigmas
    // stands where one squared sigma would be.
    const double a = 1.0 / (2.0 * scx * scy), b = 1.0 / (2.0 * ssx * ssy);
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = in[static_cast<std::size_t>(y) * w + x];
            double ws = 0, vs = 0;
            for (int i = 0; i < kh; ++i)
                for (int j = 0; j < kw; ++j) {
                    // An even size reaches one further up or left: kh = 4 covers -2 to 1.
                    const int dy = i - kh / 2, dx = j - kw / 2;
                    const double v = in[static_cast<std::size_t>(mirelo::reflectIndex(y + dy, h)) * w + mirelo::reflectIndex(x + dx, w)];
                    const double wt = std::exp(-((v - c) * (v - c) * b + (dx * dx + dy * dy) * a));
                    ws += wt;
                    vs += wt * v;
                }
            out[static_cast<std::size_t>(y) * w + x] = static_cast<float>(vs / ws);
        }
    return out;
}

// Select the element of rank n/2 by repeated partitioning around the first element of the
// current range.
template <typename T> T selectMiddle(std::vector<T> a)
{
    // For an even count this is the upper of the two middle elements: rank 2 of 0 to 3. The vector
    // must not be empty. It is taken by value because partitioning reorders it.
    const int target = static_cast<int>(a.size()) / 2;
    int lo = 0, hi = static_cast<int>(a.size()) - 1;
    for (;;) {
        const T pivot = a[lo];
        int store = lo;
        for (int i = lo + 1; i <= hi; ++i)
            if (a[i] < pivot)
                std::swap(a[++store], a[i]);
        // The pivot now has its final rank. For 3, 1, 2 the first pass puts 3 at index 2, past the
        // target 1; the second puts 2 at index 1 and returns it.
        std::swap(a[lo], a[store]);
        if (store == target)
            return a[store];
        if (store < target)
            lo = store + 1;
        else
            hi = store - 1;
    }
}

// The window has (2r + 1) squared elements, an odd number, so rank n/2 is the true median: rank 4
// of 9 for r = 1.
template <typename T> std::vector<T> median(const std::vector<T>& in, int w, int h, int r)
{
    std::vector<T> out(in.size()), window;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            window.clear();
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    window.push_back(in[static_cast<std::size_t>(mirelo::reflectIndex(y + dy, h)) * w + mirelo::reflectIndex(x + dx, w)]);
            out[static_cast<std::size_t>(y) * w + x] = selectMiddle(window);
        }
    return out;
}

// Clamp to the window, then the 16-bit min-max stretch.
inline std::vector<unsigned short> wln(std::vector<unsigned short> img, int w, int h, int wl,
                                       int wr, int smin, int smax)
{
    // The casts keep the low 16 bits, so 65536 becomes 0. The order is compared afterwards, on the
    // reduced values.
    unsigned short lo = static_cast<unsigned short>(wl), hi = static_cast<unsigned short>(wr);
    if (hi < lo)
        std::swap(lo, hi);
    for (auto& v : img)
        v = std::min(std::max(v, lo), hi);
    normalize_16U(img.data(), img.data(), w, h, std::min(smin, smax), std::max(smin, smax));
    return img;
}

} // namespace ref
