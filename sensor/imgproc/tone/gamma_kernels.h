// Kernels of the float gamma (compiled per instruction set by simd_variants.h).
//
// The power of a float pixel is defined in double precision with the C library's pow, rounded
// to float at the end. The kernel takes it in vector lanes as exp(gamma · ln x) with its own
// logarithm and exponential, accurate to a few units in the last place of a double, and keeps a
// result only when every value within a generous bound of it (1e-12 relative, grown with the
// exponent) rounds to the same float: then the library's pow, whose result lies within that
// bound too, gives that float as well. The other
// pixels (about one in ten thousand, and those whose power is a special case: x = 0, a
// subnormal, an extreme exponent, NaN) are marked for the library's pow.

__attribute__((always_inline)) inline std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

__attribute__((always_inline)) inline double doubleOf(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Horner's rule, coefficients from the highest power down.
template <std::size_t N>
__attribute__((always_inline)) inline double horner(double x, const double (&c)[N])
{
    double p = c[0];
    for (std::size_t k = 1; k < N; ++k)
        p = p * x + c[k];
    return p;
}

// ln x for a positive normal x: x = 2^e · f with f in [√½, √2), ln f = 2 atanh(s) with
// s = (f − 1) / (f + 1), |s| ≤ 0.1716, summed to s^17 (the rest is below 4e-16).
__attribute__((always_inline)) inline double lnNormal(double x)
{
    const std::uint64_t b = bitsOf(x);
    double f = doubleOf((b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    // The exponent field as a double: 2^52 + field, less 2^52.
    double e = doubleOf(0x4330000000000000ULL | (b >> 52)) - 4503599627370496.0 - 1023.0;
    const bool high = f > 1.4142135623730951;
    f = high ? f * 0.5 : f;
    e = high ? e + 1.0 : e;
    const double s = (f - 1.0) / (f + 1.0);
    const double z = s * s;
    constexpr double series[] = {2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0, 2.0 / 11.0, 2.0 / 9.0,
                                 2.0 / 7.0,  2.0 / 5.0,  2.0 / 3.0,  2.0};
    const double p = horner(z, series);
    // ln 2 in two parts; e · ln2Hi is exact for |e| < 2^11.
    constexpr double ln2Hi = 0.693147180369123816490;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    return e * ln2Hi + (e * ln2Lo + s * p);
}

// e^y for y in [−700, 0]: y = n ln 2 + r with |r| ≤ ½ ln 2, e^r summed to r^11 / 11! (the rest
// is below 1e-14), scaled by 2^n through the exponent bits.
__attribute__((always_inline)) inline double expRange(double y)
{
    constexpr double magic = 6755399441055744.0;  // 1.5 · 2^52: adding it rounds to an integer
    constexpr double ln2Hi = 0.693147180369123816490;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    const double t = y * 1.4426950408889634 + magic;
    const double n = t - magic;
    const double r = (y - n * ln2Hi) - n * ln2Lo;
    constexpr double taylor[] = {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                                 1.0 / 5040.0,     1.0 / 720.0,     1.0 / 120.0,    1.0 / 24.0,
                                 1.0 / 6.0,        0.5,             1.0,            1.0};
    const double p = horner(r, taylor);
    const std::uint64_t k = bitsOf(t) - bitsOf(magic);  // n as a two's-complement integer
    return p * doubleOf((k + 1023u) << 52);
}

// out = ((v − m) / range)^gamma · range + m, clamped to [m, n], as a float; a pixel the kernel
// cannot vouch for keeps its input value in `out` and is marked in `redo`. The base is taken as
// (v − m) · (1 / range), within an ulp of the quotient, which the bound covers.
inline void gammaRun(const float* in, float* out, unsigned char* redo, std::ptrdiff_t count, double m,
                     double n, double range, double gamma)
{
    const double invRange = 1.0 / range;
    const double absGamma = gamma < 0.0 ? -gamma : gamma;
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const float v = in[i];
        const double x = (static_cast<double>(v) - m) * invRange;
        const bool zero = x == 0.0;
        const bool normal = x >= 2.2250738585072014e-308 && x <= 1.0;
        const double y = gamma * lnNormal(normal ? x : 1.0);
        const bool inRange = y >= -700.0 && y <= 0.0;
        double p = expRange(inRange ? y : 0.0);
        p = zero ? 0.0 : p;
        const double o = p * range + m;
        const double ay = y < 0.0 ? -y : y;
        const double ao = o < 0.0 ? -o : o;
        const double bound = zero ? 0.0 : (p * range + ao) * 1e-12 * (2.0 + ay + absGamma);
        double lo = o - bound, hi = o + bound;
        lo = lo >= m ? (lo > n ? n : lo) : m;
        hi = hi >= m ? (hi > n ? n : hi) : m;
        const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
        const bool ok = flo == fhi && ((normal && inRange) || (zero && gamma > 0.0));
        out[i] = ok ? flo : v;
        redo[i] = ok ? 0 : 1;
    }
}
