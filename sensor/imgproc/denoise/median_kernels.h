// Kernels of Median_Blur (compiled per instruction set by simd_variants.h).
//
// 3 x 3 and 5 x 5 windows use selection networks vectorised across the pixels of a row: the
// columns of the window are sorted first (one sorting network per column, shared by the
// neighbouring pixels), then a network of min/max exchanges leaves the median of the window in
// a known position. The networks were derived from Batcher's odd-even merge sort by dropping
// every exchange that cannot swap once the columns are sorted and every exchange that does not
// reach the median (checked exhaustively on all 0/1 inputs by the tests). Every exchange is exact, so the
// result is the element of rank n/2, as a partial sort by partitioning would select it.

template <typename T> inline T medMin(T a, T b)
{
    if constexpr (std::is_arithmetic<T>::value)
        return b < a ? b : a;
    else
        return vmin(a, b);
}
template <typename T> inline T medMax(T a, T b)
{
    if constexpr (std::is_arithmetic<T>::value)
        return b < a ? a : b;
    else
        return vmax(a, b);
}

#define MIRELO_MED_CMP(a, b)             \
    {                                    \
        const auto lo_ = medMin(a, b);   \
        b = medMax(a, b);                \
        a = lo_;                         \
    }

// Sorts the 3 rows of each column: s[u][x] ascending in u.
template <typename T> void medianSortColumns3(const T* const* rows, T* const* s, int n)
{
    const auto sort = [](auto& c0, auto& c1, auto& c2) {
        MIRELO_MED_CMP(c0, c1)
        MIRELO_MED_CMP(c1, c2)
        MIRELO_MED_CMP(c0, c1)
    };
    constexpr int L = lanes_v<T>;
    int x = 0;
    for (; x + L <= n; x += L) {
        vec_t<T> v0 = vload(rows[0] + x);
        vec_t<T> v1 = vload(rows[1] + x);
        vec_t<T> v2 = vload(rows[2] + x);
        sort(v0, v1, v2);
        vstore(s[0] + x, v0);
        vstore(s[1] + x, v1);
        vstore(s[2] + x, v2);
    }
    for (; x < n; ++x) {
        T c0 = rows[0][x];
        T c1 = rows[1][x];
        T c2 = rows[2][x];
        sort(c0, c1, c2);
        s[0][x] = c0;
        s[1][x] = c1;
        s[2][x] = c2;
    }
}

// Median of each 3 x 3 window from the sorted columns s[0..2] (window of out[x] starts at column
// x). Integer pixels: the median of the largest of the three minima, the median of the three
// middles and the smallest of the three maxima, 12 minimum or maximum operations instead of the
// network's 14 exchanges (28). Float pixels keep the network: it decides which of two equal
// zeros, or where a NaN, ends up in the middle.
template <typename T, typename V> inline V median3x3(V p0, V p1, V p2, V p3, V p4, V p5, V p6, V p7, V p8)
{
    if constexpr (std::is_integral<T>::value) {
        const V lows = medMax(medMax(p0, p1), p2);
        const V highs = medMin(medMin(p6, p7), p8);
        const V mids = medMax(medMin(p3, p4), medMin(medMax(p3, p4), p5));
        return medMax(medMin(lows, mids), medMin(medMax(lows, mids), highs));
    } else {
        MIRELO_MED_CMP(p0, p1) MIRELO_MED_CMP(p3, p4) MIRELO_MED_CMP(p6, p7)
        MIRELO_MED_CMP(p6, p1) MIRELO_MED_CMP(p3, p6) MIRELO_MED_CMP(p4, p1)
        MIRELO_MED_CMP(p0, p2) MIRELO_MED_CMP(p3, p5) MIRELO_MED_CMP(p6, p8)
        MIRELO_MED_CMP(p1, p2) MIRELO_MED_CMP(p7, p5) MIRELO_MED_CMP(p6, p1)
        MIRELO_MED_CMP(p4, p7) MIRELO_MED_CMP(p4, p1)
        return p1;
    }
}

template <typename T> void medianSelect3(const T* const* s, T* out, int n)
{
    constexpr int L = lanes_v<T>;
    int x = 0;
    for (; x + L <= n; x += L)
        vstore(out + x, median3x3<T>(vload(s[0] + x), vload(s[0] + x + 1), vload(s[0] + x + 2),
                                     vload(s[1] + x), vload(s[1] + x + 1), vload(s[1] + x + 2),
                                     vload(s[2] + x), vload(s[2] + x + 1), vload(s[2] + x + 2)));
    for (; x < n; ++x)
        out[x] = median3x3<T>(s[0][x], s[0][x + 1], s[0][x + 2], s[1][x], s[1][x + 1], s[1][x + 2],
                              s[2][x], s[2][x + 1], s[2][x + 2]);
}

// Sorts the 5 rows of each column: s[u][x] ascending in u.
template <typename T> void medianSortColumns5(const T* const* rows, T* const* s, int n)
{
    const auto sort = [](auto& c0, auto& c1, auto& c2, auto& c3, auto& c4) {
        MIRELO_MED_CMP(c0, c1)
        MIRELO_MED_CMP(c3, c4)
        MIRELO_MED_CMP(c2, c4)
        MIRELO_MED_CMP(c2, c3)
        MIRELO_MED_CMP(c0, c3)
        MIRELO_MED_CMP(c0, c2)
        MIRELO_MED_CMP(c1, c4)
        MIRELO_MED_CMP(c1, c3)
        MIRELO_MED_CMP(c1, c2)
    };
    constexpr int L = lanes_v<T>;
    int x = 0;
    for (; x + L <= n; x += L) {
        vec_t<T> v0 = vload(rows[0] + x);
        vec_t<T> v1 = vload(rows[1] + x);
        vec_t<T> v2 = vload(rows[2] + x);
        vec_t<T> v3 = vload(rows[3] + x);
        vec_t<T> v4 = vload(rows[4] + x);
        sort(v0, v1, v2, v3, v4);
        vstore(s[0] + x, v0);
        vstore(s[1] + x, v1);
        vstore(s[2] + x, v2);
        vstore(s[3] + x, v3);
        vstore(s[4] + x, v4);
    }
    for (; x < n; ++x) {
        T c0 = rows[0][x];
        T c1 = rows[1][x];
        T c2 = rows[2][x];
        T c3 = rows[3][x];
        T c4 = rows[4][x];
        sort(c0, c1, c2, c3, c4);
        s[0][x] = c0;
        s[1][x] = c1;
        s[2][x] = c2;
        s[3][x] = c3;
        s[4][x] = c4;
    }
}

// The 5 x 5 network: p[5u + c] is row u of the window's sorted column c; the median ends in
// p22. One network for the vectors and for the single pixels of a row's end.
template <typename V> __attribute__((always_inline)) inline V median5x5(V (&p)[25])
{
    V p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3], p4 = p[4], p5 = p[5], p6 = p[6], p7 = p[7],
      p8 = p[8], p9 = p[9], p10 = p[10], p11 = p[11], p12 = p[12], p13 = p[13], p14 = p[14],
      p15 = p[15], p16 = p[16], p17 = p[17], p18 = p[18], p19 = p[19], p20 = p[20],
      p21 = p[21], p22 = p[22], p23 = p[23], p24 = p[24];
    MIRELO_MED_CMP(p0, p1) MIRELO_MED_CMP(p5, p6) MIRELO_MED_CMP(p10, p11)
    MIRELO_MED_CMP(p15, p16) MIRELO_MED_CMP(p20, p21) MIRELO_MED_CMP(p2, p3)
    MIRELO_MED_CMP(p7, p8) MIRELO_MED_CMP(p12, p13) MIRELO_MED_CMP(p17, p18)
    MIRELO_MED_CMP(p22, p23) MIRELO_MED_CMP(p20, p1) MIRELO_MED_CMP(p22, p3)
    MIRELO_MED_CMP(p10, p20) MIRELO_MED_CMP(p15, p6) MIRELO_MED_CMP(p11, p1)
    MIRELO_MED_CMP(p12, p22) MIRELO_MED_CMP(p17, p8) MIRELO_MED_CMP(p13, p3)
    MIRELO_MED_CMP(p5, p10) MIRELO_MED_CMP(p15, p20) MIRELO_MED_CMP(p6, p11)
    MIRELO_MED_CMP(p16, p1) MIRELO_MED_CMP(p7, p12) MIRELO_MED_CMP(p17, p22)
    MIRELO_MED_CMP(p8, p13) MIRELO_MED_CMP(p18, p3) MIRELO_MED_CMP(p0, p2)
    MIRELO_MED_CMP(p5, p7) MIRELO_MED_CMP(p10, p12) MIRELO_MED_CMP(p15, p17)
    MIRELO_MED_CMP(p20, p22) MIRELO_MED_CMP(p6, p8) MIRELO_MED_CMP(p11, p13)
    MIRELO_MED_CMP(p16, p18) MIRELO_MED_CMP(p1, p3) MIRELO_MED_CMP(p21, p23)
    MIRELO_MED_CMP(p1, p2) MIRELO_MED_CMP(p21, p7) MIRELO_MED_CMP(p20, p1)
    MIRELO_MED_CMP(p6, p21) MIRELO_MED_CMP(p11, p12) MIRELO_MED_CMP(p16, p17)
    MIRELO_MED_CMP(p22, p2) MIRELO_MED_CMP(p8, p7) MIRELO_MED_CMP(p10, p20)
    MIRELO_MED_CMP(p15, p6) MIRELO_MED_CMP(p11, p1) MIRELO_MED_CMP(p16, p21)
    MIRELO_MED_CMP(p12, p22) MIRELO_MED_CMP(p17, p8) MIRELO_MED_CMP(p13, p2)
    MIRELO_MED_CMP(p18, p7) MIRELO_MED_CMP(p5, p10) MIRELO_MED_CMP(p15, p20)
    MIRELO_MED_CMP(p6, p11) MIRELO_MED_CMP(p16, p1) MIRELO_MED_CMP(p21, p12)
    MIRELO_MED_CMP(p17, p22) MIRELO_MED_CMP(p8, p13) MIRELO_MED_CMP(p18, p2)
    MIRELO_MED_CMP(p7, p3) MIRELO_MED_CMP(p0, p4) MIRELO_MED_CMP(p5, p9)
    MIRELO_MED_CMP(p10, p14) MIRELO_MED_CMP(p15, p19) MIRELO_MED_CMP(p20, p24)
    MIRELO_MED_CMP(p2, p4) MIRELO_MED_CMP(p7, p9) MIRELO_MED_CMP(p3, p14)
    MIRELO_MED_CMP(p23, p19) MIRELO_MED_CMP(p1, p2) MIRELO_MED_CMP(p21, p7)
    MIRELO_MED_CMP(p12, p3) MIRELO_MED_CMP(p17, p23) MIRELO_MED_CMP(p22, p24)
    MIRELO_MED_CMP(p11, p12) MIRELO_MED_CMP(p16, p17) MIRELO_MED_CMP(p22, p2)
    MIRELO_MED_CMP(p8, p7) MIRELO_MED_CMP(p12, p22) MIRELO_MED_CMP(p17, p8)
    MIRELO_MED_CMP(p17, p22)
    return p22;
}

// Median of each 5 x 5 window from the sorted columns s[0..4] (window of out[x] starts at column x).
template <typename T> void medianSelect5(const T* const* s, T* out, int n)
{
    constexpr int L = lanes_v<T>;
    int x = 0;
    for (; x + L <= n; x += L) {
        vec_t<T> p[25];
        for (int u = 0; u < 5; ++u)
            for (int c = 0; c < 5; ++c)
                p[5 * u + c] = vload(s[u] + x + c);
        vstore(out + x, median5x5(p));
    }
    for (; x < n; ++x) {
        T p[25];
        for (int u = 0; u < 5; ++u)
            for (int c = 0; c < 5; ++c)
                p[5 * u + c] = s[u][x + c];
        out[x] = median5x5(p);
    }
}

#undef MIRELO_MED_CMP
