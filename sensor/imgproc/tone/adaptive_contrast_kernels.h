// Kernels of the adaptive contrast enhancement (compiled per instruction set by simd_variants.h).

// Sum of col over the window [x − r, x + r] of a row, folded at the borders.
inline double windowAt(const double* col, int width, int r, int x)
{
    double sum = 0.0;
    for (int t = x - r; t <= x + r; ++t)
        sum += col[mirelo::reflectIndex(t, width)];
    return sum;
}

// Running window sums along one row: sum[x] = Σ col[x − r .. x + r]. The row is cut into
// segments whose running sums advance side by side (independent additions instead of one long
// chain); each segment starts from a direct sum.
inline void slideRow(const double* col, double* diff, double* sum, int width, int r)
{
    // diff[x] = col[x + r] − col[x − r − 1], folded only where the window leaves the row.
    const int fastBegin = std::min(r + 1, width);
    const int fastEnd = std::max(fastBegin, width - r);
    for (int x = 1; x < fastBegin; ++x)
        diff[x] = col[mirelo::reflectIndex(x + r, width)] - col[mirelo::reflectIndex(x - r - 1, width)];
    for (int x = fastBegin; x < fastEnd; ++x)
        diff[x] = col[x + r] - col[x - r - 1];
    for (int x = std::max(fastEnd, 1); x < width; ++x)
        diff[x] = col[mirelo::reflectIndex(x + r, width)] - col[mirelo::reflectIndex(x - r - 1, width)];

    constexpr int kSegments = 4;
    const int len = width >= 16 * kSegments ? width / kSegments : width;
    const int segments = len == width ? 1 : kSegments;
    for (int k = 0; k < segments; ++k)
        sum[k * len] = windowAt(col, width, r, k * len);
    if (segments == kSegments) {
        // Accumulators in registers: the four chains never wait for a store to be read back.
        double a0 = sum[0], a1 = sum[len], a2 = sum[2 * len], a3 = sum[3 * len];
        for (int i = 1; i < len; ++i) {
            a0 += diff[i];
            a1 += diff[len + i];
            a2 += diff[2 * len + i];
            a3 += diff[3 * len + i];
            sum[i] = a0;
            sum[len + i] = a1;
            sum[2 * len + i] = a2;
            sum[3 * len + i] = a3;
        }
    }
    // The rest of the row after the last segment (or the whole row when it is short).
    double a = sum[segments == 1 ? 0 : segments * len - 1];
    for (int x = segments == 1 ? 1 : segments * len; x < width; ++x) {
        a += diff[x];
        sum[x] = a;
    }
}

// Column sums one row further down: add the entering row, remove the leaving one.
template <typename T>
void advanceColumns(double* __restrict c1, double* __restrict c2, const T* __restrict add,
                    const T* __restrict sub, int width)
{
    for (int x = 0; x < width; ++x) {
        const double a = add[x], b = sub[x];
        c1[x] += a - b;
        c2[x] += a * a - b * b;
    }
}

// Calls rowFn(y, s1, s2) for every row y of [y0, y1), where s1[x] and s2[x] are the window sums
// of v and v² around (x, y).
template <typename T, typename RowFn>
void windowSums(const T* in, int width, int height, int r, int y0, int y1, RowFn&& rowFn)
{
    std::vector<double> col1(width, 0.0), col2(width, 0.0);
    for (int k = y0 - r; k <= y0 + r; ++k) {
        const T* row = in + static_cast<std::size_t>(mirelo::reflectIndex(k, height)) * width;
        for (int x = 0; x < width; ++x) {
            const double v = row[x];
            col1[x] += v;
            col2[x] += v * v;
        }
    }
    std::vector<double> diff(width), s1(width), s2(width);
    for (int y = y0; y < y1; ++y) {
        slideRow(col1.data(), diff.data(), s1.data(), width, r);
        slideRow(col2.data(), diff.data(), s2.data(), width, r);
        rowFn(y, s1.data(), s2.data());

        if (y + 1 < y1) {
            const T* add = in + static_cast<std::size_t>(mirelo::reflectIndex(y + 1 + r, height)) * width;
            const T* sub = in + static_cast<std::size_t>(mirelo::reflectIndex(y - r, height)) * width;
            advanceColumns(col1.data(), col2.data(), add, sub, width);
        }
    }
}

// Float or double result to pixel without branches (so that the row loops vectorise): integers
// clamped to the type's range, NaN to its lowest value, then truncated.
template <typename T, typename F>
inline T toPixel(F o)
{
    if constexpr (std::is_integral<T>::value) {
        constexpr F lo = static_cast<F>(std::numeric_limits<T>::lowest());
        constexpr F hi = static_cast<F>(std::numeric_limits<T>::max());
        o = o > lo ? o : lo;
        o = o < hi ? o : hi;
        return static_cast<T>(static_cast<int>(o));
    } else {
        return static_cast<T>(o);
    }
}

// One row of the double-precision enhancement, computed for every pixel and selected where
// the local variance is positive (so that the loop vectorises).
template <typename T>
void doubleRow(const double* __restrict s1, const double* __restrict s2, const T* __restrict src,
               T* __restrict dst, int width, double invArea, double g, double gainFactor,
               double gainLimit)
{
    for (int x = 0; x < width; ++x) {
        const double m = s1[x] * invArea;
        const double var = s2[x] * invArea - m * m;
        const double d = std::sqrt(var > 0.0 ? var : 0.0);
        const double raw = g / d * gainFactor;
        const double gain = gainLimit < raw ? gainLimit : raw;
        const double enhanced = m + gain * (static_cast<double>(src[x]) - m);
        dst[x] = toPixel<T>(var > 0.0 ? enhanced : m);
    }
}

// One row of the single-precision enhancement. The local variance is tested in single
// precision (for integer pixels it is either exactly 0 or far above the smallest float). Every
// pixel computes the enhanced value and selects afterwards, so that the loop vectorises; the
// value computed where the variance is 0 is discarded.
template <typename T>
void quickRow(const double* __restrict s1, const double* __restrict s2, const T* __restrict src,
              T* __restrict dst, int width, double invArea, float s, float gainFactor,
              float gainLimit)
{
    for (int x = 0; x < width; ++x) {
        const double m = s1[x] * invArea;
        const float var = static_cast<float>(s2[x] * invArea - m * m);
        const float mf = static_cast<float>(m);
        const float d = std::sqrt(var > 0.0f ? var : 0.0f);
        const float ratio = s / d;
        const float gain = (ratio < gainLimit ? ratio : gainLimit) * gainFactor;
        const float enhanced = mf + gain * (static_cast<float>(src[x]) - mf);
        dst[x] = toPixel<T>(var > 0.0f ? enhanced : mf);
    }
}

// The enhancement of rows [y0, y1) into result: in single precision (quickRow) when Quick,
// else in double precision (doubleRow). g is the mean or the deviation of the whole image.
template <bool Quick, typename T, typename G>
void enhanceBand(const T* in, T* result, int width, int height, int r, int y0, int y1,
                 double invArea, G g, G gainFactor, G gainLimit)
{
    windowSums(in, width, height, r, y0, y1, [&](int y, const double* s1, const double* s2) {
        const T* src = in + static_cast<std::size_t>(y) * width;
        T* dst = result + static_cast<std::size_t>(y) * width;
        if constexpr (Quick)
            quickRow(s1, s2, src, dst, width, invArea, g, gainFactor, gainLimit);
        else
            doubleRow(s1, s2, src, dst, width, invArea, g, gainFactor, gainLimit);
    });
}
