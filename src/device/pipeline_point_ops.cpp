#include "device/image_pipeline.h"
#include "mirelo/tone.h"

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

bool preparePipelineOutput(const ImageAccessor& in, ImageAccessor& out)
{
    if (&in == &out)
        return true;
    if (out.empty() || out.width != in.width || out.height != in.height || out.type != in.type)
        return out.copyFrom(in) == 1;
    return true;
}

namespace {

std::size_t pixelCount(const ImageAccessor& image)
{
    return std::size_t(image.width) * std::size_t(image.height);
}

// Smallest and largest value: sixteen running pairs combined at the end, in vector registers
// (floats with the processor's minimum and maximum, which are these very selects; 16-bit
// values with its signed minimum and maximum).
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
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        // Unsigned order is the signed order of the values with the top bit flipped.
        const __m128i flip = _mm_set1_epi16(std::int16_t(-32768));
        const __m128i first = _mm_xor_si128(_mm_set1_epi16(std::int16_t(src[0])), flip);
        __m128i lo[2] = {first, first}, hi[2] = {first, first};
        for (; i + kLanes <= n; i += kLanes)
            for (int k = 0; k < 2; ++k) {
                const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8 * k)), flip);
                lo[k] = _mm_min_epi16(v, lo[k]);
                hi[k] = _mm_max_epi16(v, hi[k]);
            }
        for (int k = 0; k < 2; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(least + 8 * k), _mm_xor_si128(lo[k], flip));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(most + 8 * k), _mm_xor_si128(hi[k], flip));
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
    // Eight values are read before their eight results are written: a result written just
    // before the next value is read can stall that read when the two images lie a multiple of
    // 4 KiB apart, as large buffers do.
    const T* entry = lookup.data();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        T v[8], r[8];
        std::memcpy(v, src + i, sizeof v);
        for (int k = 0; k < 8; ++k)
            r[k] = entry[v[k]];
        std::memcpy(dst + i, r, sizeof r);
    }
    for (; i < n; ++i)
        dst[i] = entry[src[i]];
}

// Quarter turns of an h × w block of pixels (rows `pitch` apart) into the turned image (rows
// `turnedPitch` apart): kind 1 clockwise, (row i, column j) → (row j, column h − 1 − i) of an
// h-wide image; kind 3 counter-clockwise, → (row w − 1 − j, column i). Tile by tile: a tile
// reads kTile rows and writes kTile rows of the turned image, which all stay in the cache.
template <typename T, typename D = T>
void turnScalar(const T* src, std::size_t pitch, int h, int w, D* turned, std::size_t turnedPitch, int kind,
                int rowBegin, int rowEnd, int colBegin, int colEnd)
{
    constexpr int kTile = 64 / int(sizeof(T)) < 16 ? 16 : 64 / int(sizeof(T));
    for (int i0 = rowBegin; i0 < rowEnd; i0 += kTile) {
        const int i1 = std::min(i0 + kTile, rowEnd);
        for (int j0 = colBegin; j0 < colEnd; j0 += kTile) {
            const int j1 = std::min(j0 + kTile, colEnd);
            for (int j = j0; j < j1; ++j) {
                const T* column = src + std::size_t(i0) * pitch + j;
                if (kind == 1) {
                    D* d = turned + std::size_t(j) * turnedPitch + (h - 1 - i0);
                    for (int i = i0; i < i1; ++i, column += pitch, --d)
                        *d = D(*column);
                } else {
                    D* d = turned + std::size_t(w - 1 - j) * turnedPitch + i0;
                    for (int i = i0; i < i1; ++i, column += pitch, ++d)
                        *d = D(*column);
                }
            }
        }
    }
}

#if defined(__SSE2__)
// Transposes eight rows of eight 16-bit pixels: r[c] becomes column c.
inline void transpose8x8(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}
#endif

// The quarter turn of a 16-bit image into `turned` (16-bit, or float for the pipeline's last
// step), eight by eight pixels at a time where the processor has 16-byte vectors; the edges
// that do not fill a block of eight, and other processors, go pixel by pixel. Clockwise, the
// eight rows are read bottom up, so that each column of the block is already in the order of
// the turned row.
template <typename D>
void turn16(const std::uint16_t* src, int w, int h, D* turned, int kind)
{
    int blockRows = 0, blockCols = 0;
#if defined(__SSE2__)
    blockRows = h / 8 * 8;
    blockCols = w / 8 * 8;
    for (int i0 = 0; i0 < blockRows; i0 += 8)
        for (int j0 = 0; j0 < blockCols; j0 += 8) {
            __m128i r[8];
            for (int k = 0; k < 8; ++k) {
                const int row = kind == 1 ? i0 + 7 - k : i0 + k;
                r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t(row) * w + j0));
            }
            transpose8x8(r);
            for (int c = 0; c < 8; ++c) {
                // Column j0 + c of rows i0 … i0 + 7 goes to turned row j0 + c from column
                // h − 8 − i0 (clockwise), or to turned row w − 1 − j0 − c from column i0.
                D* d = kind == 1 ? turned + std::size_t(j0 + c) * h + (h - 8 - i0)
                                 : turned + std::size_t(w - 1 - j0 - c) * h + i0;
                if constexpr (std::is_same_v<D, float>) {
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_ps(d, _mm_cvtepi32_ps(_mm_unpacklo_epi16(r[c], zero)));
                    _mm_storeu_ps(d + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(r[c], zero)));
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), r[c]);
                }
            }
        }
#endif
    // The right edge of the block rows, then the rows below them.
    turnScalar(src, std::size_t(w), h, w, turned, std::size_t(h), kind, 0, blockRows, blockCols, w);
    turnScalar(src, std::size_t(w), h, w, turned, std::size_t(h), kind, blockRows, h, 0, w);
}

// Quarter turns go into a buffer of their own, which then replaces the image's. The half turn
// reverses the pixels in place.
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
    if constexpr (std::is_same_v<T, std::uint16_t>)
        turn16(src, w, h, rotated, kind);
    else
        turnScalar(src, std::size_t(w), h, w, rotated, std::size_t(h), kind, 0, h, 0, w);
    image.replacePixels(fresh);
    image.width = h;
    image.height = w;
    image.stride = h * int(sizeof(T));
}

} // namespace

int logTransform(const ImageAccessor& in, ImageAccessor& out, bool negate)
{
    if (in.empty())
        return -1;
    if (in.type != 6)
        return -2;
    if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
    // The sensor library's logarithm: ln(max(v, 20)) in vector lanes of every instruction set
    // the processor has, on the library's threads.
    return Image_Log(in.as<float>(), out.as<float>(), in.width, in.height, negate ? 1 : 0) == 1 ? 1 : -1;
}

int normalizeRange(const ImageAccessor& in, ImageAccessor& out, std::optional<double> low,
                   std::optional<double> high)
{
    if (in.empty())
        return -1;
    const double top = in.type == 3 ? 255.0 : 65535.0;
    const double lo = low.value_or(0.0), hi = high.value_or(top);
    switch (in.type) {
    case 3:
    case 4:
    case 6:
        break;
    default:
        return -3;
    }
    if (!preparePipelineOutput(in, out))
        return kPipelineNoMemory;
    switch (in.type) {
    case 3: normalizeTyped(in.as<std::uint8_t>(), out.as<std::uint8_t>(), pixelCount(in), lo, hi); return 1;
    case 4: normalizeTyped(in.as<std::uint16_t>(), out.as<std::uint16_t>(), pixelCount(in), lo, hi); return 1;
    case 6: normalizeTyped(in.as<float>(), out.as<float>(), pixelCount(in), lo, hi); return 1;
    default: return -3;
    }
}

void rotateClockwiseToFloat(const ImageAccessor& b, float* out)
{
    turn16(b.as<std::uint16_t>(), b.width, b.height, out, 1);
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
        if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
        stretchTyped<std::uint8_t, 256>(in.as<std::uint8_t>(), out.as<std::uint8_t>(), pixelCount(in), p);
        return 1;
    }
    if (in.type == 4) {
        if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
        stretchTyped<std::uint16_t, 65536>(in.as<std::uint16_t>(), out.as<std::uint16_t>(), pixelCount(in), p);
        return 1;
    }
    return -3;
}
