// Kernels of the correlation (compiled per instruction set by simd_variants.h).

// One mirror-extended row as floats: dst[i] = src[reflect(i - left)] for i < n + extra.
template <typename T> void corrPadRow(const T* src, float* dst, int n, int left, int extra)
{
    for (int i = 0; i < left; ++i)
        dst[i] = static_cast<float>(src[reflectIndex(i - left, n)]);
    int x = 0;
    if constexpr (std::is_same<T, float>::value) {
        std::memcpy(dst + left, src, sizeof(float) * static_cast<size_t>(n));
        x = n;
    } else {
        // Widened to 32-bit integers first, then converted (an exact value either way): the
        // compiler turns that into two instructions, the direct conversion into one per pixel.
        typedef T Eight __attribute__((vector_size(8 * sizeof(T)), aligned(1), may_alias));
        typedef std::int32_t Ints __attribute__((vector_size(32)));
        for (; x + 8 <= n; x += 8)
            vstore(dst + left + x, __builtin_convertvector(__builtin_convertvector(*reinterpret_cast<const Eight*>(src + x), Ints), vec_t<float>));
    }
    for (; x < n; ++x)
        dst[left + x] = static_cast<float>(src[x]);
    for (int i = left + n; i < n + extra; ++i)
        dst[i] = static_cast<float>(src[reflectIndex(i - left, n)]);
}

// acc[x] = sum over u < kh, v < kw of k[u * kw + v] * rows[u][x + v], accumulated from 0 in
// exactly that order (row by row of the kernel), in single precision, each step a product and
// a sum, each rounded (never fused). The vector loops keep that order per pixel; they only compute 8 to 32 pixels side by
// side, and the remaining pixels go through the same vector step one lane at a time.
inline void corrRow(const float* const* rows, const float* k, int kw, int kh, float* acc, int n)
{
    typedef vec_t<float> V;
    int x = 0;
    // Eight independent sums keep the multiply and add units busy despite their latency.
    for (; x + 64 <= n; x += 64) {
        V a[8] = {};
        for (int u = 0; u < kh; ++u) {
            const float* row = rows[u] + x;
            const float* ku = k + static_cast<size_t>(u) * kw;
            for (int v = 0; v < kw; ++v) {
                const V kk = vsplat(ku[v]);
                for (int b = 0; b < 8; ++b)
                    a[b] = kk * vload(row + v + 8 * b) + a[b];
            }
        }
        for (int b = 0; b < 8; ++b)
            vstore(acc + x + 8 * b, a[b]);
    }
    for (; x + 8 <= n; x += 8) {
        V a0 = {};
        for (int u = 0; u < kh; ++u) {
            const float* row = rows[u] + x;
            const float* ku = k + static_cast<size_t>(u) * kw;
            for (int v = 0; v < kw; ++v)
                a0 = vsplat(ku[v]) * vload(row + v) + a0;
        }
        vstore(acc + x, a0);
    }
    for (; x < n; ++x) {
        V s = {};
        for (int u = 0; u < kh; ++u) {
            const float* ku = k + static_cast<size_t>(u) * kw;
            for (int v = 0; v < kw; ++v)
                s = vsplat(ku[v]) * vsplat(rows[u][x + v]) + s;
        }
        acc[x] = s[0];
    }
}

// corrRow for a kernel of KW x KH known when compiled: the same sums in the same order, with
// the kernel's loops unrolled and B independent vectors of sums (B · 8 pixels side by side), the
// rest by corrRow.
template <int KW, int KH, int B>
void corrRowFixed(const float* const* rows, const float* k, float* acc, int n)
{
    typedef vec_t<float> V;
    constexpr int L = lanes_v<float>;
    const auto block = [&](int x) {
        V a[B] = {};
        for (int u = 0; u < KH; ++u) {
            const float* row = rows[u] + x;
            for (int v = 0; v < KW; ++v) {
                const V kk = vsplat(k[u * KW + v]);
                for (int b = 0; b < B; ++b)
                    a[b] = kk * vload(row + v + L * b) + a[b];
            }
        }
        for (int b = 0; b < B; ++b)
            vstore(acc + x + L * b, a[b]);
    };
    int x = 0;
    for (; x + B * L <= n; x += B * L)
        block(x);
    if (x < n) {
        const float* shifted[KH];
        for (int u = 0; u < KH; ++u)
            shifted[u] = rows[u] + x;
        corrRow(shifted, k, KW, KH, acc + x, n - x);
    }
}

// The 5 x 5 kernel: as many vectors of sums as the registers hold beside the coefficient and a
// product (sixteen AVX2 registers, thirty-two with AVX-512; a vector is two registers on the
// baseline path).
inline void corrRow5x5(const float* const* rows, const float* k, float* acc, int n)
{
#if defined(MIRELO_WIDE_REGISTERS)
    corrRowFixed<5, 5, 24>(rows, k, acc, n);
#elif defined(MIRELO_WIDE_VECTORS)
    corrRowFixed<5, 5, 12>(rows, k, acc, n);
#else
    corrRowFixed<5, 5, 6>(rows, k, acc, n);
#endif
}

// Store: float as is; integer types clamped to their range and truncated (NaN gives 0).
template <typename T> void corrStoreRow(const float* acc, T* out, int n)
{
    if constexpr (std::is_same<T, float>::value) {
        for (int x = 0; x < n; ++x)
            out[x] = acc[x];
    } else {
        const float hi = static_cast<float>(std::numeric_limits<T>::max());
        int x = 0;
        // Eight at a time: maxf(v, 0) is v > 0 ? v : 0 (NaN gives 0), then minf(c, hi) is
        // c < hi ? c : hi, the clamp below; the clamped values convert exactly.
        typedef vec_t<float> V;
        typedef std::int32_t Ints __attribute__((vector_size(32)));
        typedef std::uint16_t Sixteen __attribute__((vector_size(16)));
        typedef T Eight __attribute__((vector_size(8 * sizeof(T))));
        const V zero = vsplat(0.0f), top = vsplat(hi);
        for (; x + 8 <= n; x += 8) {
            const Ints i = __builtin_convertvector(vminf(vmaxf(vload(acc + x), zero), top), Ints);
            // Through 16 bits (one pack), then to 8 bits where T is a byte.
            const Eight e = __builtin_convertvector(__builtin_convertvector(i, Sixteen), Eight);
            std::memcpy(out + x, &e, sizeof e);
        }
        for (; x < n; ++x) {
            const float v = acc[x];
            out[x] = static_cast<T>(v > 0.0f ? (v < hi ? v : hi) : 0.0f);
        }
    }
}

// Two output rows at once: rows[0 .. kh] are the input rows of both windows (rows[0 .. kh-1] for
// the first output row, rows[1 .. kh] for the second). Every loaded vector serves both rows;
// each row's sums still run in kernel order, so the result equals two calls of corrRow.
inline void corrRowPair(const float* const* rows, const float* k, int kw, int kh, float* acc0,
                        float* acc1, int n)
{
    typedef vec_t<float> V;
#if defined(MIRELO_WIDE_REGISTERS)
    constexpr int Q = 8;
#else
    constexpr int Q = 4;
#endif
    int x = 0;
    for (; x + 8 * Q <= n; x += 8 * Q) {
        V a[Q] = {}, b[Q] = {};
        for (int r = 0; r <= kh; ++r) {
            const float* row = rows[r] + x;
            const float* k0 = k + static_cast<size_t>(r) * kw;        // row r of the kernel (r < kh)
            const float* k1 = k + static_cast<size_t>(r - 1) * kw;    // row r - 1 (r >= 1)
            for (int v = 0; v < kw; ++v) {
                V e[Q];
                for (int q = 0; q < Q; ++q)
                    e[q] = vload(row + v + 8 * q);
                if (r < kh) {
                    const V kk = vsplat(k0[v]);
                    for (int q = 0; q < Q; ++q)
                        a[q] = kk * e[q] + a[q];
                }
                if (r >= 1) {
                    const V kk = vsplat(k1[v]);
                    for (int q = 0; q < Q; ++q)
                        b[q] = kk * e[q] + b[q];
                }
            }
        }
        for (int q = 0; q < Q; ++q) {
            vstore(acc0 + x + 8 * q, a[q]);
            vstore(acc1 + x + 8 * q, b[q]);
        }
    }
    if (x < n) {
        std::vector<const float*> shifted(static_cast<size_t>(kh) + 1);
        for (int r = 0; r <= kh; ++r)
            shifted[r] = rows[r] + x;
        corrRow(shifted.data(), k, kw, kh, acc0 + x, n - x);
        corrRow(shifted.data() + 1, k, kw, kh, acc1 + x, n - x);
    }
}

// Pixels whose mask byte is 0 keep their input value.
inline void corrApplyMask(float* acc, const float* input, const unsigned char* mask, int n)
{
    for (int x = 0; x < n; ++x)
        acc[x] = mask[x] ? acc[x] : input[x];
}

// One output row of a rank-one correlation: the column factor over rows[0 .. kh-1] into ext
// (w + kw - 1 floats, the column result at ext + kw/2), mirror-extended by kw/2 on the left
// and kw - kw/2 - 1 on the right, then the row factor along it into res. The sums are those of
// corrRow for each factor in turn, so the result is that of the two separate passes.
inline void corrSeparableRow(const float* const* rows, const float* column, int kh,
                             const float* row, int kw, float* ext, float* res, int w)
{
    const int left = kw / 2;
    float* col = ext + left;
    corrRow(rows, column, 1, kh, col, w);
    for (int i = 0; i < left; ++i)
        ext[i] = col[reflectIndex(i - left, w)];
    for (int i = w; i < w + kw - 1 - left; ++i)
        col[i] = col[reflectIndex(i, w)];
    const float* e = ext;
    corrRow(&e, row, kw, 1, res, w);
}
