// Kernels of the bilateral filter (compiled per instruction set by simd_variants.h).

// 2^t for the weights, eight lanes at a time: t = n + f with n a whole number and |f| <= 1/2,
// a degree-6 polynomial for 2^f, 2^n put into the exponent. Relative error below 1.5e-7 on
// [-126, 127]; arguments below -126 give 2^-126 (about 1.2e-38) instead of a denormal or 0,
// which no sum of weights that includes the centre weight 1 can tell apart. The callers pass
// their exponents in base 2 (scaled by log2 e once, outside the loops), so that the range
// reduction is a rounding and one exact subtraction.
inline vec_t<float> bilateralExp2(vec_t<float> t)
{
    typedef vec_t<float> V;
    typedef vec_t<std::int32_t> VI;
    t = vminf(vmaxf(t, vsplat(-126.0f)), vsplat(127.0f));
    const V n = (t + vsplat(12582912.0f)) - vsplat(12582912.0f);
    const V f = t - n;
    // Horner's scheme in f^2 over pairs of coefficients: half the chain of dependent steps,
    // which bounds the speed here, for one product more.
    const V f2 = f * f;
    const V p01 = vsplat(6.9314718246e-1f) * f + vsplat(1.0f);
    const V p23 = vsplat(5.5503286421e-2f) * f + vsplat(2.4022646248e-1f);
    const V p45 = vsplat(1.3399930904e-3f) * f + vsplat(9.6184890717e-3f);
    const V p46 = vsplat(1.5345812426e-4f) * f2 + p45;
    const V p = ((p46 * f2 + p23) * f2) + p01;
    const VI bits = (__builtin_convertvector(n, VI) + 127) << 23;
    return p * (V)bits;
}

// Weights of one window offset along a row: W[x] = 2^((b[x] - a[x])^2 nb + nsp), nb and nsp the
// grey-value and spatial terms of the weight's exponent in base 2 (nb = -b log2 e, nsp =
// -spatial log2 e), a the row of the pixels, b the row of their partners at that offset.
inline void bilateralPairWeights(const float* a, const float* b, float nb, float nsp, float* W, int n)
{
    typedef vec_t<float> V;
    const V vnb = vsplat(nb), vnsp = vsplat(nsp);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        V e[4];
        for (int q = 0; q < 4; ++q) {
            const V d = vload(b + x + 8 * q) - vload(a + x + 8 * q);
            e[q] = d * d * vnb + vnsp;
        }
        for (int q = 0; q < 4; ++q)
            vstore(W + x + 8 * q, bilateralExp2(e[q]));
    }
    for (; x + 8 <= n; x += 8) {
        const V d = vload(b + x) - vload(a + x);
        vstore(W + x, bilateralExp2(d * d * vnb + vnsp));
    }
    for (; x < n; ++x) {
        const V d = vsplat(b[x] - a[x]);
        W[x] = bilateralExp2(d * d * vnb + vnsp)[0];
    }
}

// One output row from precomputed weights: out[x] = (c + sum W_k v_k) / (1 + sum W_k) over the
// given weight rows W[k] and value rows Vk[k] (the centre weighs 1), plus the offsets without a
// partner (rows D[k], spatial term nsp[k] in base 2 as above), whose weights are computed here.
inline void bilateralCombine(int pairs, const float* const* W, const float* const* Vk, int direct,
                             const float* const* D, const float* nsp, float nb, const float* centre,
                             float* out, int n)
{
    typedef vec_t<float> V;
    const V vnb = vsplat(nb);
    const auto pixels = [&](V c, const auto& load) {
        V ws = vsplat(1.0f), vs = c;
        for (int k = 0; k < pairs; ++k) {
            const V wk = load(W[k]);
            ws += wk;
            vs = wk * load(Vk[k]) + vs;
        }
        for (int k = 0; k < direct; ++k) {
            const V v = load(D[k]);
            const V d = v - c;
            const V wk = bilateralExp2(d * d * vnb + vsplat(nsp[k]));
            ws += wk;
            vs = wk * v + vs;
        }
        return vs / ws;
    };
    int x = 0;
    for (; x + 8 <= n; x += 8)
        vstore(out + x, pixels(vload(centre + x), [&](const float* p) { return vload(p + x); }));
    for (; x < n; ++x)
        out[x] = pixels(vsplat(centre[x]), [&](const float* p) { return vsplat(p[x]); })[0];
}
