// Kernels of the point operations (compiled per instruction set by simd_variants.h): each a
// plain loop over a run of pixels that the compiler vectorises, with the very arithmetic of the
// per-pixel formula, so every copy gives the same values as the formula. Input and output may
// be the same buffer: each output value depends on its own input value alone, which is what
// "omp simd" promises the compiler.

// Two-level selection: out = v > t ? above : below, where above and below are each either a
// constant or v itself (keepAbove, keepBelow).
template <typename T>
void selectAbove(const T* in, T* out, std::ptrdiff_t n, T t, T above, T below,
                 bool keepAbove, bool keepBelow)
{
    if (keepAbove) {
#pragma omp simd
        for (std::ptrdiff_t i = 0; i < n; ++i)
            out[i] = in[i] > t ? in[i] : below;
    } else if (keepBelow) {
#pragma omp simd
        for (std::ptrdiff_t i = 0; i < n; ++i)
            out[i] = in[i] > t ? above : in[i];
    } else {
#pragma omp simd
        for (std::ptrdiff_t i = 0; i < n; ++i)
            out[i] = in[i] > t ? above : below;
    }
}

// out = 65535 - v.
inline void complement16(const std::uint16_t* in, std::uint16_t* out, std::ptrdiff_t n)
{
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(65535u - in[i]);
}

// A float result to an unsigned pixel: clamped to 0..max (NaN gives 0) and truncated.
template <typename T>
__attribute__((always_inline)) inline T truncToUnsigned(float f)
{
    constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
    float g = f >= top ? top : f;
    g = f >= 0.0f ? g : 0.0f;
    return static_cast<T>(static_cast<int>(g));
}

// out = v · mul + add in single precision, clamped and truncated (unsigned pixels).
//
// 16-bit pixels go a vector of pixel pairs at a time: read as 32-bit lanes (little-endian), the
// low halves are the even pixels and the high halves the odd ones, so that both widen by a mask
// and a shift and the two clamped results (0 … 65535) join by a shift and an or, with no
// shuffle at all. The clamp is maxf(x, 0) then minf(c, 65535): a NaN gives 0, as in
// truncToUnsigned, and every other value the same clamp.
template <typename T>
void affineTrunc(const T* in, T* out, std::ptrdiff_t n, float mul, float add)
{
    std::ptrdiff_t i = 0;
    if constexpr (std::is_same<T, std::uint16_t>::value) {
        typedef vec_t<float> V;
        typedef vec_t<std::int32_t> I;
        constexpr int L = lanes_v<std::int32_t>;
        const V m = vsplat(mul), a = vsplat(add), zero = vsplat(0.0f), top = vsplat(65535.0f);
        const I low = vsplat<std::int32_t>(0xffff);
        auto half = [&](I v) {
            const V x = __builtin_convertvector(v, V) * m + a;
            return __builtin_convertvector(vminf(vmaxf(x, zero), top), I);
        };
        // Single pixels first up to a 32-byte boundary of the input, so that no load straddles
        // two cache lines.
        for (; i < n && (reinterpret_cast<std::uintptr_t>(in + i) & 31) != 0; ++i)
            out[i] = truncToUnsigned<T>(static_cast<float>(in[i]) * mul + add);
        for (; i + 2 * L <= n; i += 2 * L) {
            I pairs;
            std::memcpy(&pairs, in + i, sizeof pairs);
            const I even = half(pairs & low);
            const I odd = half((I)((vec_t<std::uint32_t>)pairs >> 16));
            const I joined = even | (odd << 16);
            std::memcpy(out + i, &joined, sizeof joined);
        }
    }
#pragma omp simd
    for (std::ptrdiff_t k = i; k < n; ++k)
        out[k] = truncToUnsigned<T>(static_cast<float>(in[k]) * mul + add);
}

// Smallest and largest value, as a scan from the first value with lo = min(lo, v) and
// hi = max(hi, v) would find them. Integers: the plain reduction. Floats: one running minimum
// and maximum per vector lane, each started from the first value, then the lanes combined; a NaN
// never wins a comparison, so it is skipped as in the scan (and a NaN first value stays). Which
// of two equal values is kept can matter only for the sign of a zero: when a result is a zero
// the caller scans again in order.
template <typename T>
void minMax(const T* in, std::ptrdiff_t n, T& lo, T& hi)
{
    T l = in[0], h = in[0];
    std::ptrdiff_t i = 0;
    if constexpr (std::is_floating_point<T>::value) {
        constexpr int L = lanes_v<T>;
        vec_t<T> vl = vsplat(in[0]), vh = vl;
        for (; i + L <= n; i += L) {
            const vec_t<T> v = vload(in + i);
            vl = vmin(vl, v);  // v < lo ? v : lo
            vh = vmax(v, vh);  // v > hi ? v : hi
        }
        for (int k = 0; k < L; ++k) {
            l = vl[k] < l ? vl[k] : l;
            h = vh[k] > h ? vh[k] : h;
        }
    }
    for (; i < n; ++i) {
        l = in[i] < l ? in[i] : l;
        h = in[i] > h ? in[i] : h;
    }
    lo = l;
    hi = h;
}

// Linear stretch of integer pixels: (v − lo) · scale · span + base + 0.5 in single precision,
// clamped to [flo, fhi] (NaN gives flo) and truncated.
template <typename T>
void stretchInteger(const T* in, T* out, std::ptrdiff_t n, int lo, float scale,
                    float span, float base, float flo, float fhi)
{
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const float o = static_cast<float>(static_cast<int>(in[i]) - lo) * scale * span + base + 0.5f;
        float c = o > fhi ? fhi : o;
        c = o >= flo ? c : flo;
        out[i] = static_cast<T>(static_cast<int>(c));
    }
}

// Linear stretch of float pixels: (v − lo) · scale · span + lower, clamped to [lower, upper]
// (NaN gives lower).
template <typename T>
void stretchFloat(const T* in, T* out, std::ptrdiff_t n, T lo, T scale, T span,
                  T lower, T upper)
{
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const T o = (in[i] - lo) * scale * span + lower;
        T c = o > upper ? upper : o;
        c = o >= lower ? c : lower;
        out[i] = c;
    }
}

// Truncating normalisation of integer pixels, for finite low < high:
//   out = floor(tmin + (clamp(v, low, high) − low) / (high − low) · (tmax − tmin) + 0.5).
// Taken with the reciprocal of high − low, within a few units in the last place of the quotient
// form; a result whose value before the floor lies within 1e-9 of an integer could round the
// other way there, so its pixel keeps its input value and is marked in `redo` for the exact form.
template <typename T>
void truncStretchRun(const T* in, T* out, unsigned char* redo, std::ptrdiff_t n, double low, double high,
                     double tmin, double tmax)
{
    const double inv = 1.0 / (high - low), span = tmax - tmin, base = tmin + 0.5;
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const T v = in[i];
        const double x = static_cast<double>(v);
        const double c = x < low ? low : (x > high ? high : x);
        const double q = (c - low) * inv * span + base;
        const double r = std::floor(q);
        const double f = q - r;
        const bool ok = f > 1e-9 && f < 1.0 - 1e-9;
        const double s = r < tmin ? tmin : (r > tmax ? tmax : r);
        out[i] = ok ? static_cast<T>(static_cast<int>(s)) : v;
        redo[i] = ok ? 0 : 1;
    }
}

// The library's logarithm.
//
// ln x = e ln 2 + ln m for x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m from a polynomial in
// f = m - 1, ln 2 in two parts (355/512 exact, and the rest) so that e ln 2 adds no rounding of
// its own. Eight values side by side in plain vector arithmetic, the same operations in the
// same order on every instruction set, so every copy gives the same bits. From 20 to the
// largest float (every one of them measured) it is within one unit in the last place of the
// correctly rounded logarithm, and equal to it for all but 0.45 % of them.

// ln x of eight positive normal values; +inf gives +inf.
__attribute__((always_inline)) inline vec_t<float> vlogNormal(vec_t<float> x)
{
    typedef vec_t<float> V;
    typedef vec_t<std::int32_t> I;
    const I bits = (I)x;
    const I mantissa = bits & vsplat<std::int32_t>(0x007fffff);
    // -1 where m >= sqrt(2): that m is halved and e counts one more.
    const I high = mantissa > vsplat<std::int32_t>(0x003504f3);
    const I e = (bits >> 23) - vsplat<std::int32_t>(127) - high;
    const V m = (V)(mantissa | ((vsplat<std::int32_t>(127) + high) << 23));
    const V f = m - vsplat(1.0f);
    const V z = f * f;
    V y = vsplat(7.0376836292e-2f);
    y = y * f - vsplat(1.1514610310e-1f);
    y = y * f + vsplat(1.1676998740e-1f);
    y = y * f - vsplat(1.2420140846e-1f);
    y = y * f + vsplat(1.4249322787e-1f);
    y = y * f - vsplat(1.6668057665e-1f);
    y = y * f + vsplat(2.0000714765e-1f);
    y = y * f - vsplat(2.4999993993e-1f);
    y = y * f + vsplat(3.3333331174e-1f);
    y = y * f * z;
    const V fe = __builtin_convertvector(e, V);
    y = y + vsplat(-2.12194440e-4f) * fe;
    y = y - vsplat(0.5f) * z;
    const V result = f + y + vsplat(0.693359375f) * fe;
    // The exponent field of +inf reads as 2^128 of mantissa 1; its logarithm is +inf.
    return x < vsplat(std::numeric_limits<float>::infinity()) ? result : x;
}

// out = sign * ln(max(v, floor)) for a positive normal floor; values below it, NaN and negative
// ones included, give ln floor.
inline void logAtLeast(const float* in, float* out, std::ptrdiff_t n, float floor, float sign)
{
    typedef vec_t<float> V;
    constexpr int L = lanes_v<float>;
    const V lo = vsplat(floor), s = vsplat(sign);
    std::ptrdiff_t i = 0;
    // Four independent vectors keep the units busy through the polynomial's chain of steps.
    for (; i + 4 * L <= n; i += 4 * L) {
        V r[4];
        for (int q = 0; q < 4; ++q)
            r[q] = vlogNormal(vmaxf(vload(in + i + q * L), lo));
        for (int q = 0; q < 4; ++q)
            vstore(out + i + q * L, s * r[q]);
    }
    for (; i < n; i += L) {
        float part[L];
        const std::ptrdiff_t left = n - i < L ? n - i : L;
        for (int j = 0; j < L; ++j)
            part[j] = j < left ? in[i + j] : floor;
        vstore(part, s * vlogNormal(vmaxf(vload(part), lo)));
        for (int j = 0; j < left; ++j)
            out[i + j] = part[j];
    }
}
