// Kernels of Normalize_Range and Window_Stretch (compiled per instruction set by
// simd_variants.h).

// 16-byte vectors on every path: the selects of floats on 32-byte vectors are split into
// single lanes on the baseline path, and the range scan keeps pace with memory on the wider
// paths with these too.
typedef float RangeFloats __attribute__((vector_size(16)));
typedef float RangeFloatsUnaligned __attribute__((vector_size(16), aligned(1), may_alias));
typedef std::int16_t RangeShorts __attribute__((vector_size(16)));
typedef std::uint16_t RangeSixteen __attribute__((vector_size(16)));
typedef std::uint16_t RangeSixteenUnaligned __attribute__((vector_size(16), aligned(1), may_alias));
typedef std::uint8_t RangeBytes __attribute__((vector_size(16)));
typedef std::uint8_t RangeBytesUnaligned __attribute__((vector_size(16), aligned(1), may_alias));

// v < m ? v : m and v > m ? v : m lane by lane: the processor's own minimum and maximum.
__attribute__((always_inline)) inline RangeFloats rangeMin(RangeFloats v, RangeFloats m)
{
#if defined(__SSE__)
    return __builtin_ia32_minps(v, m);
#else
    return v < m ? v : m;
#endif
}

__attribute__((always_inline)) inline RangeFloats rangeMax(RangeFloats v, RangeFloats m)
{
#if defined(__SSE__)
    return __builtin_ia32_maxps(v, m);
#else
    return v > m ? v : m;
#endif
}

// Smallest and largest value, as one running pair from src[0] on finds them (n at least 1):
// sixteen running pairs in vector lanes, each started from src[0], combined at the end. The
// comparisons are strict, so a not-a-number is never taken unless it is the first value; and of
// two equal extremes only zeros can differ (+0 and −0), for which the first zero of the image
// is taken, as one pass would. 16-bit values are compared as signed ones with the top bit
// flipped (the same order), which every instruction set has an instruction for.
template <typename T>
void valueRange(const T* src, std::ptrdiff_t n, T& mn, T& mx)
{
    constexpr int kLanes = 16;
    T least[kLanes], most[kLanes];
    std::ptrdiff_t i = 0;
    if constexpr (std::is_same<T, float>::value) {
        const RangeFloats first = {src[0], src[0], src[0], src[0]};
        RangeFloats lo[4] = {first, first, first, first}, hi[4] = {first, first, first, first};
        for (; i + kLanes <= n; i += kLanes)
            for (int k = 0; k < 4; ++k) {
                const RangeFloats v = *reinterpret_cast<const RangeFloatsUnaligned*>(src + i + 4 * k);
                lo[k] = rangeMin(v, lo[k]);
                hi[k] = rangeMax(v, hi[k]);
            }
        std::memcpy(least, lo, sizeof lo);
        std::memcpy(most, hi, sizeof hi);
    } else if constexpr (std::is_same<T, std::uint16_t>::value) {
        const RangeShorts flip = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
        const RangeShorts first = (RangeShorts)(RangeSixteen{src[0], src[0], src[0], src[0], src[0], src[0], src[0], src[0]}) ^ flip;
        RangeShorts lo[2] = {first, first}, hi[2] = {first, first};
        for (; i + kLanes <= n; i += kLanes)
            for (int k = 0; k < 2; ++k) {
                const RangeShorts v = (RangeShorts)(*reinterpret_cast<const RangeSixteenUnaligned*>(src + i + 8 * k)) ^ flip;
                lo[k] = v < lo[k] ? v : lo[k];
                hi[k] = v > hi[k] ? v : hi[k];
            }
        for (int k = 0; k < 2; ++k) {
            lo[k] ^= flip;
            hi[k] ^= flip;
        }
        std::memcpy(least, lo, sizeof lo);
        std::memcpy(most, hi, sizeof hi);
    } else {
        static_assert(std::is_same<T, std::uint8_t>::value, "8-bit, 16-bit or float pixels");
        RangeBytes lo, hi;
        for (int k = 0; k < kLanes; ++k)
            lo[k] = hi[k] = src[0];
        for (; i + kLanes <= n; i += kLanes) {
            const RangeBytes v = *reinterpret_cast<const RangeBytesUnaligned*>(src + i);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        std::memcpy(least, &lo, sizeof lo);
        std::memcpy(most, &hi, sizeof hi);
    }
    mn = least[0];
    mx = most[0];
    for (int k = 1; k < kLanes; ++k) {
        mn = least[k] < mn ? least[k] : mn;
        mx = most[k] > mx ? most[k] : mx;
    }
    for (; i < n; ++i) {
        mn = src[i] < mn ? src[i] : mn;
        mx = src[i] > mx ? src[i] : mx;
    }
    if constexpr (std::is_floating_point<T>::value) {
        if (mn == 0 || mx == 0) {
            std::ptrdiff_t z = 0;
            while (src[z] != 0)
                ++z;
            mn = mn == 0 ? src[z] : mn;
            mx = mx == 0 ? src[z] : mx;
        }
    }
}

// (v − m) · scale in double precision, clamped to low … high, truncated for integers.
template <typename T>
void normalizeRun(const T* src, T* dst, std::ptrdiff_t n, double m, double scale, double low, double high)
{
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double v = (static_cast<double>(src[i]) - m) * scale;
        v = v < low ? low : v;
        v = v > high ? high : v;
        dst[i] = static_cast<T>(v);
    }
}

// out = entry[v]. Eight values are read before their eight results are written: a result
// written just before the next value is read can stall that read when the two images lie a
// multiple of 4 KiB apart, as large buffers do.
template <typename T>
void lookupRun(const T* src, T* dst, std::ptrdiff_t n, const T* entry)
{
    std::ptrdiff_t i = 0;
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
