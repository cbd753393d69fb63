// Kernels of the bilateral filter (compiled per instruction set by simd_variants.h).

// exp(x) for the weights, eight lanes at a time: x = n ln 2 + r with |r| <= ln2 / 2, a degree-7
// polynomial for exp(r), 2^n put into the exponent. Relative error below 2e-7 on [-87, 88];
// arguments below -87 give about 1.6e-38 instead of a denormal or 0, which no sum of weights
// that includes the centre weight 1 can tell apart.
inline vec_t<float> bilateralExp(vec_t<float> x)
{
    typedef vec_t<float> V;
    typedef vec_t<std::int32_t> VI;
    x = vmin(vmax(x, vsplat(-87.0f)), vsplat(88.0f));
    const V n = (x * vsplat(1.44269504088896341f) + vsplat(12582912.0f)) - vsplat(12582912.0f);
    V r = vfma(n, vsplat(-0.693359375f), x);
    r = vfma(n, vsplat(2.12194440e-4f), r);
    V p = vsplat(1.9875691500e-4f);
    p = vfma(p, r, vsplat(1.3981999507e-3f));
    p = vfma(p, r, vsplat(8.3334519073e-3f));
    p = vfma(p, r, vsplat(4.1665795894e-2f));
    p = vfma(p, r, vsplat(1.6666665459e-1f));
    p = vfma(p, r, vsplat(5.0000001201e-1f));
    p = vfma(p, r * r, r + vsplat(1.0f));
    const VI bits = (__builtin_convertvector(n, VI) + 127) << 23;
    return p * (V)bits;
}

// One output row. For each pixel with value c and each window element (i, j) with value v:
// weight = exp(-((v - c)^2 b + spatial[i * kw + j])), spatial being (dx^2 + dy^2) a; the output
// is the sum of weight * v over the sum of the weights. rows[i] is the padded input row of window
// row i, so element (i, j) of pixel x is rows[i][x + j].
inline void bilateralRow(const float* const* rows, const float* centre, const float* spatial,
                         int kw, int kh, float b, float* out, int n)
{
    typedef vec_t<float> V;
    const V nb = vsplat(-b);
    const auto pixels = [&](V c, const auto& load) {
        V ws = {}, vs = {};
        for (int i = 0; i < kh; ++i)
            for (int j = 0; j < kw; ++j) {
                const V v = load(i, j);
                const V d = v - c;
                const V w = bilateralExp(vfma(d * d, nb, vsplat(-spatial[i * kw + j])));
                ws += w;
                vs = vfma(w, v, vs);
            }
        return vs / ws;
    };
    int x = 0;
    // Two blocks of eight side by side, so that the exponentials of both overlap.
    for (; x + 16 <= n; x += 16) {
        const V c0 = vload(centre + x), c1 = vload(centre + x + 8);
        V ws0 = {}, vs0 = {}, ws1 = {}, vs1 = {};
        for (int i = 0; i < kh; ++i) {
            const float* row = rows[i] + x;
            for (int j = 0; j < kw; ++j) {
                const V sp = vsplat(-spatial[i * kw + j]);
                const V v0 = vload(row + j), v1 = vload(row + j + 8);
                const V d0 = v0 - c0, d1 = v1 - c1;
                const V w0 = bilateralExp(vfma(d0 * d0, nb, sp));
                const V w1 = bilateralExp(vfma(d1 * d1, nb, sp));
                ws0 += w0;
                ws1 += w1;
                vs0 = vfma(w0, v0, vs0);
                vs1 = vfma(w1, v1, vs1);
            }
        }
        vstore(out + x, vs0 / ws0);
        vstore(out + x + 8, vs1 / ws1);
    }
    for (; x + 8 <= n; x += 8)
        vstore(out + x, pixels(vload(centre + x), [&](int i, int j) { return vload(rows[i] + x + j); }));
    for (; x < n; ++x)
        out[x] = pixels(vsplat(centre[x]), [&](int i, int j) { return vsplat(rows[i][x + j]); })[0];
}
