// Kernels of the bilateral filter (compiled per instruction set by simd_variants.h).

// exp(x) for the weights, eight lanes at a time: x = n ln 2 + r with |r| <= ln2 / 2, a degree-7
// polynomial for exp(r), 2^n put into the exponent. Relative error below 2e-7 on [-87, 88];
// arguments below -87 give about 1.6e-38 instead of a denormal or 0, which no sum of weights
// that includes the centre weight 1 can tell apart.
inline vec_t<float> bilateralExp(vec_t<float> x)
{
    typedef vec_t<float> V;
    typedef vec_t<std::int32_t> VI;
    x = vminf(vmaxf(x, vsplat(-87.0f)), vsplat(88.0f));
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
    // Four blocks of eight side by side, so that their exponentials overlap.
    constexpr int B = 4;
    for (; x + 8 * B <= n; x += 8 * B) {
        V c[B], ws[B] = {}, vs[B] = {};
        for (int q = 0; q < B; ++q)
            c[q] = vload(centre + x + 8 * q);
        for (int i = 0; i < kh; ++i) {
            const float* row = rows[i] + x;
            for (int j = 0; j < kw; ++j) {
                const V sp = vsplat(-spatial[i * kw + j]);
                for (int q = 0; q < B; ++q) {
                    const V v = vload(row + j + 8 * q);
                    const V d = v - c[q];
                    const V w = bilateralExp(vfma(d * d, nb, sp));
                    ws[q] += w;
                    vs[q] = vfma(w, v, vs[q]);
                }
            }
        }
        for (int q = 0; q < B; ++q)
            vstore(out + x + 8 * q, vs[q] / ws[q]);
    }
    for (; x + 8 <= n; x += 8)
        vstore(out + x, pixels(vload(centre + x), [&](int i, int j) { return vload(rows[i] + x + j); }));
    for (; x < n; ++x)
        out[x] = pixels(vsplat(centre[x]), [&](int i, int j) { return vsplat(rows[i][x + j]); })[0];
}

// Weights of one window offset along a row: W[x] = exp(-(b[x] - a[x])^2 b + spatial) (nb = -b,
// nsp = -spatial), a the row of the pixels, b the row of their partners at that offset.
inline void bilateralPairWeights(const float* a, const float* b, float nb, float nsp, float* W, int n)
{
    typedef vec_t<float> V;
    const V vnb = vsplat(nb), vnsp = vsplat(nsp);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        V e[4];
        for (int q = 0; q < 4; ++q) {
            const V d = vload(b + x + 8 * q) - vload(a + x + 8 * q);
            e[q] = vfma(d * d, vnb, vnsp);
        }
        for (int q = 0; q < 4; ++q)
            vstore(W + x + 8 * q, bilateralExp(e[q]));
    }
    for (; x + 8 <= n; x += 8) {
        const V d = vload(b + x) - vload(a + x);
        vstore(W + x, bilateralExp(vfma(d * d, vnb, vnsp)));
    }
    for (; x < n; ++x) {
        const V d = vsplat(b[x] - a[x]);
        W[x] = bilateralExp(vfma(d * d, vnb, vnsp))[0];
    }
}

// One output row from precomputed weights: out[x] = (c + sum W_k v_k) / (1 + sum W_k) over the
// given weight rows W[k] and value rows Vk[k] (the centre weighs 1), plus the offsets without a
// partner (rows D[k], spatial term -nsp[k]), whose weights are computed here.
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
            vs = vfma(wk, load(Vk[k]), vs);
        }
        for (int k = 0; k < direct; ++k) {
            const V v = load(D[k]);
            const V d = v - c;
            const V wk = bilateralExp(vfma(d * d, vnb, vsplat(nsp[k])));
            ws += wk;
            vs = vfma(wk, v, vs);
        }
        return vs / ws;
    };
    int x = 0;
    for (; x + 8 <= n; x += 8)
        vstore(out + x, pixels(vload(centre + x), [&](const float* p) { return vload(p + x); }));
    for (; x < n; ++x)
        out[x] = pixels(vsplat(centre[x]), [&](const float* p) { return vsplat(p[x]); })[0];
}
