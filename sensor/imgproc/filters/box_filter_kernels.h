// Kernels of Box_Filter (compiled per instruction set by simd_variants.h).
//
// A band of output rows keeps the column sums of the 2r+1 input rows around its current row,
// moves them down one row at a time (add the row entering the window, subtract the row leaving
// it) and forms window sums along the mirror-extended column sums. Integer pixels are summed in
// exact integers; the float types in double precision.

template <typename T, typename A> void boxColumnAdd(A* col, const T* row, int n)
{
    for (int x = 0; x < n; ++x)
        col[x] += static_cast<A>(row[x]);
}

template <typename T, typename A> void boxColumnMove(A* col, const T* enter, const T* leave, int n)
{
    for (int x = 0; x < n; ++x)
        col[x] += static_cast<A>(enter[x]) - static_cast<A>(leave[x]);
}

// out[x] = ext[x] + ... + ext[x + 2r]. Small windows are summed directly (vectorised across x),
// wide ones with a running sum, so the cost per pixel stays bounded.
template <typename A> void boxRowWindow(const A* ext, A* out, int n, int r)
{
    const int k = 2 * r + 1;
    if (r <= 8) {
        constexpr int L = lanes_v<A>;
        int x = 0;
        for (; x + 2 * L <= n; x += 2 * L) {
            vec_t<A> s0 = vload(ext + x), s1 = vload(ext + x + L);
            for (int i = 1; i < k; ++i) {
                s0 += vload(ext + x + i);
                s1 += vload(ext + x + L + i);
            }
            vstore(out + x, s0);
            vstore(out + x + L, s1);
        }
        for (; x < n; ++x) {
            A s = 0;
            for (int i = 0; i < k; ++i)
                s += ext[x + i];
            out[x] = s;
        }
        return;
    }
    A s = 0;
    for (int i = 0; i < k; ++i)
        s += ext[i];
    out[0] = s;
    for (int x = 1; x < n; ++x) {
        s += ext[x + k - 1] - ext[x - 1];
        out[x] = s;
    }
}

// Integer pixels: round (+0.5), truncate toward zero. inv = 1 / count, count = (2r+1)^2; the product differs
// from the quotient by far less than the distance of an odd-divisor quotient from the next
// half-integer, so the rounded result is that of the division. The mean of values of the type
// lies in its range, and so does the rounded mean: no clamping is needed.
//
// 16-bit sums (8-bit pixels, windows of at most 15 x 15) are rounded in single precision as
// (2s + c) * (1 / 2c) for the odd window size c: the quotient of these integers is never an
// integer and lies at least 1 / 2c from every integer, far more than the product's rounding
// error (below 256 * 2^-23), so truncating it gives the rounded mean exactly.
template <typename T, typename A> void boxStoreInt(const A* sum, T* out, int n, double count)
{
    const double inv = 1.0 / count;
    int x = 0;
    if constexpr (std::is_same<A, std::uint16_t>::value) {
        const float c = static_cast<float>(count);
        const float inv2 = 1.0f / (2.0f * c);
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<T>(static_cast<int>((2.0f * static_cast<float>(sum[i]) + c) * inv2));
        return;
    } else if constexpr (std::is_same<A, std::int32_t>::value) {
        typedef double D4 __attribute__((vector_size(32)));
        typedef std::int32_t I4 __attribute__((vector_size(16)));
        typedef T T8 __attribute__((vector_size(8 * sizeof(T)), aligned(1), may_alias));
        const D4 vinv = {inv, inv, inv, inv}, half = {0.5, 0.5, 0.5, 0.5};
        for (; x + 8 <= n; x += 8) {
            const vec_t<std::int32_t> s = vload(sum + x);
            const I4 lo = {s[0], s[1], s[2], s[3]}, hi = {s[4], s[5], s[6], s[7]};
            const I4 qlo = __builtin_convertvector(__builtin_convertvector(lo, D4) * vinv + half, I4);
            const I4 qhi = __builtin_convertvector(__builtin_convertvector(hi, D4) * vinv + half, I4);
            const vec_t<std::int32_t> q = {qlo[0], qlo[1], qlo[2], qlo[3], qhi[0], qhi[1], qhi[2], qhi[3]};
            *reinterpret_cast<T8*>(out + x) = __builtin_convertvector(q, T8);
        }
    }
    for (; x < n; ++x)
        out[x] = static_cast<T>(static_cast<int>(static_cast<double>(sum[x]) * inv + 0.5));
}

template <typename T> void boxStoreFloat(const double* sum, T* out, int n, double count, double lo, double hi)
{
    for (int x = 0; x < n; ++x) {
        double q = sum[x] / count;
        q = q < lo ? lo : (q > hi ? hi : q);
        out[x] = static_cast<T>(q);
    }
}

template <typename T, typename A>
void boxBand(const T* in, T* out, int w, int h, int r, int y0, int y1, A)
{
    std::vector<A> col(static_cast<size_t>(w), A(0));
    std::vector<A> ext(static_cast<size_t>(w) + 2 * static_cast<size_t>(r));
    std::vector<A> sum(static_cast<size_t>(w));
    const double count = static_cast<double>(2 * r + 1) * static_cast<double>(2 * r + 1);
    for (int dy = -r; dy <= r; ++dy)
        boxColumnAdd(col.data(), in + static_cast<size_t>(reflectIndex(y0 + dy, h)) * w, w);
    for (int y = y0; y < y1; ++y) {
        for (int i = 0; i < r; ++i) {
            ext[i] = col[reflectIndex(i - r, w)];
            ext[w + r + i] = col[reflectIndex(w + i, w)];
        }
        std::copy(col.begin(), col.end(), ext.begin() + r);
        boxRowWindow(ext.data(), sum.data(), w, r);
        T* dst = out + static_cast<size_t>(y) * w;
        if constexpr (std::is_integral<T>::value)
            boxStoreInt(sum.data(), dst, w, count);
        else
            boxStoreFloat(sum.data(), dst, w, count,
                          static_cast<double>(std::numeric_limits<T>::min()),
                          static_cast<double>(std::numeric_limits<T>::max()));
        if (y + 1 < y1)
            boxColumnMove(col.data(), in + static_cast<size_t>(reflectIndex(y + 1 + r, h)) * w,
                          in + static_cast<size_t>(reflectIndex(y - r, h)) * w, w);
    }
}
