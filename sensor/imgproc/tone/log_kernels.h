// The library's logarithm (compiled per instruction set by simd_variants.h).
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
