// Kernels of the unsharp masks (compiled per instruction set by simd_variants.h).

#include "box_filter_kernels.h"
#include "correlate_kernels.h"

// Window sums of a band of rows of a 16-bit image, as floats (exact integer sums converted):
// row y goes to dest(y), then done(y, row) is called.
template <typename A, typename Dest, typename Done>
void usmWindowSums(const std::uint16_t* in, int w, int h, int r, int y0, int y1, A, Dest dest, Done done)
{
    std::vector<A> col(static_cast<size_t>(w), A(0));
    std::vector<A> ext(static_cast<size_t>(w) + 2 * static_cast<size_t>(r));
    std::vector<A> sum(static_cast<size_t>(w));
    for (int dy = -r; dy <= r; ++dy)
        boxColumnAdd(col.data(), in + static_cast<size_t>(reflectIndex(y0 + dy, h)) * w, w);
    for (int y = y0; y < y1; ++y) {
        for (int i = 0; i < r; ++i) {
            ext[i] = col[reflectIndex(i - r, w)];
            ext[w + r + i] = col[reflectIndex(w + i, w)];
        }
        std::copy(col.begin(), col.end(), ext.begin() + r);
        boxRowWindow(ext.data(), sum.data(), w, r);
        float* dst = dest(y);
        for (int x = 0; x < w; ++x)
            dst[x] = static_cast<float>(sum[x]);
        done(y, dst);
        if (y + 1 < y1)
            boxColumnMove(col.data(), in + static_cast<size_t>(reflectIndex(y + 1 + r, h)) * w,
                          in + static_cast<size_t>(reflectIndex(y - r, h)) * w, w);
    }
}

// res = v * gain - amount * s (gain = (2r+1)^2 amount + 1), in place over the sums.
inline void usmBoxCombine(const std::uint16_t* v, float* s, int n, float gain, float amount)
{
    for (int x = 0; x < n; ++x)
        s[x] = static_cast<float>(v[x]) * gain - amount * s[x];
}

// out = v * gain - filtered (gain = S amount + 1), in place over the filtered values.
inline void usmGaussCombine(const float* v, float* filtered, int n, float gain)
{
    for (int x = 0; x < n; ++x)
        filtered[x] = v[x] * gain - filtered[x];
}

// 0..65535, truncated; NaN gives 0.
inline void usmStore(const float* res, std::uint16_t* out, int n)
{
    for (int x = 0; x < n; ++x) {
        const float v = res[x];
        out[x] = static_cast<std::uint16_t>(v > 0.0f ? (v < 65535.0f ? v : 65535.0f) : 0.0f);
    }
}

// A 16-bit row as floats.
inline void usmToFloat(const std::uint16_t* src, float* dst, int n)
{
    for (int x = 0; x < n; ++x)
        dst[x] = static_cast<float>(src[x]);
}

// One output row of the Gaussian mask: v * gain - filtered, stored as usmStore does.
inline void usmGaussStoreRow(const float* v, const float* filtered, std::uint16_t* out, int n, float gain)
{
    for (int x = 0; x < n; ++x) {
        const float res = v[x] * gain - filtered[x];
        out[x] = static_cast<std::uint16_t>(res > 0.0f ? (res < 65535.0f ? res : 65535.0f) : 0.0f);
    }
}

// 1 where t <= |v - blurred|, else 0.
inline void usmGaussMaskRow(const float* v, const float* blurred, std::uint8_t* mask, int n, float t)
{
    for (int x = 0; x < n; ++x) {
        const float d = v[x] - blurred[x];
        mask[x] = t <= (d < 0.0f ? -d : d) ? 1 : 0;
    }
}
