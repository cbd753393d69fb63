// Kernels of CLAHE (compiled per instruction set by simd_variants.h).

// Scaled value → bin: the integer part of min(B − 1, s); negative values and NaN go to bin 0.
template <typename F>
inline int binOf(F s, int lastBin)
{
    if (!(s > F(0)))
        return 0;
    if (s >= static_cast<F>(lastBin))
        return lastBin;
    return static_cast<int>(s);
}

// Turns one tile's counts into the steps of its mapping curve (size bins): the curve is their
// running sum (curveSums), bin by bin from the first step. Bins below the first step and every
// bin of a tile without a curve are 0, whose running sum from 0 is the curve's 0 of those bins.
inline void buildCurve(const std::uint32_t* counts, const Grid& g, std::vector<float>& hist,
                       float* steps)
{
    const int B = g.bins;
    const float peak = static_cast<float>(g.peak);
    long long excess = 0;
    for (int k = 0; k < B; ++k) {
        float c = static_cast<float>(counts[k]);
        if (c > peak) {
            excess = static_cast<long long>(c - peak + static_cast<float>(excess));
            c = peak;
        }
        hist[k] = c;
    }
    int k0 = B; // no occupied bin (only after clipping at peak <= 0): the curve stays 0
    for (int k = 0; k < B; ++k) {
        if (std::fabs(hist[k]) >= 1e-16) {
            k0 = k + 1;
            break;
        }
    }
    const float area = static_cast<float>(static_cast<long long>(g.tw) * g.th);
    float d = 0.0f;
    if (k0 < B) {
        const float add = static_cast<float>(excess) / static_cast<float>(std::max(B - k0, 1));
        for (int k = k0; k < B; ++k)
            hist[k] += add;
        d = area - hist[k0];
    }
    if (d == 0.0f)
        k0 = B;
    std::fill(steps, steps + k0, 0.0f);
    // The quotients are independent, so they vectorise.
    for (int k = k0; k < B; ++k)
        steps[k] = hist[k] / d;
}

// The curves of M tiles (steps tile by tile, `stride` apart) as running sums over the bins,
// stored bin by bin among all `tiles` curves. The M sums are independent chains that the
// processor runs side by side; each is the curve's own sum in its own order.
template <int M>
void curveSums(const float* steps, std::size_t stride, int bins, float* curves, std::size_t tiles)
{
    float sum[M] = {};
    for (int k = 0; k < bins; ++k) {
        float* row = curves + static_cast<std::size_t>(k) * tiles;
        for (int t = 0; t < M; ++t) {
            sum[t] = sum[t] + steps[t * stride + static_cast<std::size_t>(k)];
            row[t] = sum[t];
        }
    }
}

// The bin of a pixel value: from the value table for integer pixels, else scaled.
template <typename T>
inline int pixelBin(T v, const PixelBins& bins)
{
    if constexpr (std::is_integral<T>::value)
        return bins.identity ? static_cast<int>(v) : bins.table[v];
    else if constexpr (std::is_same<T, double>::value)
        return binOf(v * static_cast<double>(bins.scale), bins.lastBin);
    else
        return binOf(v * bins.scale, bins.lastBin);
}

// A blended curve value o (0 to 1) as a pixel: integers rounded and clamped, floats scaled.
template <typename T>
inline void storeCurveValue(T& dst, float o, float maxValue)
{
    if constexpr (std::is_integral<T>::value)
        dst = mirelo::saturateTrunc<T>(o * maxValue + 0.5f);
    else if constexpr (std::is_same<T, double>::value)
        dst = static_cast<double>(o) * static_cast<double>(maxValue);
    else
        dst = o * maxValue;
}

// Maps rows [y0, y1) of `in` into `out`.
template <typename T>
void mapRows(const T* in, T* out, const Grid& g, const PixelBins& bins,
             const float* curves, int y0, int y1, const std::vector<int>& colTile,
             const std::vector<float>& colU)
{
    // Everything the loops read, in locals: a store through an 8-bit output could otherwise
    // change anything reached through a reference, and would force it to be read again.
    const PixelBins pb = bins;
    const int width = g.width;
    const float* const curveData = curves;
    const int* const tileOf = colTile.data();
    const float* const weightOf = colU.data();
    // The curves' offset of a pixel's bin (the tiles' values of a bin lie side by side).
    const std::size_t tiles = static_cast<std::size_t>(g.cols) * g.rows;
    const auto binOfValue = [&](T v) { return static_cast<std::size_t>(pixelBin(v, pb)) * tiles; };
    T* dst = out;
    const auto store = [&](float o, int x) { storeCurveValue(dst[x], o, pb.maxValue); };
    const int hx = g.tw / 2, hy = g.th / 2;
    const int W = g.cols, H = g.rows;
    const long long rightStart = hx + static_cast<long long>(g.tw) * (W - 1);
    const long long bottomStart = hy + static_cast<long long>(g.th) * (H - 1);
    // Left columns: x <= hx; right columns: x >= rightStart (left is tested first).
    const int leftEnd = static_cast<int>(std::min<long long>(g.width, hx + 1LL));
    const int rightBegin = static_cast<int>(std::clamp<long long>(rightStart, leftEnd, g.width));
    auto curve = [&](int i, int j) { return curveData + static_cast<std::size_t>(j) * W + i; };

    for (int y = y0; y < y1; ++y) {
        const T* src = in + static_cast<std::size_t>(y) * width;
        dst = out + static_cast<std::size_t>(y) * width;
        const bool top = y <= hy;
        const bool bottom = !top && y >= bottomStart;
        if (top || bottom) {
            const int jr = top ? 0 : H - 1;
            const float* cl = curve(0, jr);
            const float* cr = curve(W - 1, jr);
            for (int x = 0; x < leftEnd; ++x)
                store(cl[binOfValue(src[x])], x);
            for (int x = leftEnd; x < rightBegin; ++x) {
                const int ci = tileOf[x];
                const float u = weightOf[x];
                const std::size_t b = binOfValue(src[x]);
                store((1.0f - u) * curve(ci, jr)[b] + u * curve(ci + 1, jr)[b], x);
            }
            for (int x = rightBegin; x < width; ++x)
                store(cr[binOfValue(src[x])], x);
        } else {
            const int rj = static_cast<int>((y - hy) / g.th);
            const float w = static_cast<float>((y - hy) - rj * g.th) / static_cast<float>(g.th);
            const float w1 = 1.0f - w;
            const float* l0 = curve(0, rj);
            const float* l1 = curve(0, rj + 1);
            const float* r0 = curve(W - 1, rj);
            const float* r1 = curve(W - 1, rj + 1);
            for (int x = 0; x < leftEnd; ++x) {
                const std::size_t b = binOfValue(src[x]);
                store(w1 * l0[b] + w * l1[b], x);
            }
            int x = leftEnd;
            while (x < rightBegin) {
                // One span of columns between the same two tile columns.
                const int ci = tileOf[x];
                int end = x;
                while (end < rightBegin && tileOf[end] == ci)
                    ++end;
                const float* c00 = curve(ci, rj);
                const float* c10 = curve(ci + 1, rj);
                const float* c01 = curve(ci, rj + 1);
                const float* c11 = curve(ci + 1, rj + 1);
                for (; x < end; ++x) {
                    const float u = weightOf[x];
                    const float u1 = 1.0f - u;
                    const std::size_t b = binOfValue(src[x]);
                    store(u1 * w1 * c00[b] + u * w1 * c10[b] + u1 * w * c01[b] + u * w * c11[b], x);
                }
            }
            for (x = rightBegin; x < width; ++x) {
                const std::size_t b = binOfValue(src[x]);
                store(w1 * r0[b] + w * r1[b], x);
            }
        }
    }
}


// Maps rows [y0, y1) of `in` into `out` as mapRows does, with each curve read between bin
// centres: a value at the centre of its bin takes that bin's value, one between two centres the
// linear blend of both (below the first centre the first bin's, above the last the last bin's).
// The tone curve then keeps the precision of the values instead of the bins' steps. Integer
// pixels whose bins are not their own values only.
template <typename T>
void mapRowsBetweenBins(const T* in, T* out, const Grid& g, const PixelBins& bins,
                        const float* curves, int y0, int y1, const std::vector<int>& colTile,
                        const std::vector<float>& colU)
{
    const PixelBins pb = bins;
    const int width = g.width;
    const float* const curveData = curves;
    const std::size_t tiles = static_cast<std::size_t>(g.cols) * g.rows;
    const int hx = g.tw / 2, hy = g.th / 2;
    const int W = g.cols, H = g.rows;
    const long long rightStart = hx + static_cast<long long>(g.tw) * (W - 1);
    const long long bottomStart = hy + static_cast<long long>(g.th) * (H - 1);
    const int leftEnd = static_cast<int>(std::min<long long>(g.width, hx + 1LL));
    const int rightBegin = static_cast<int>(std::clamp<long long>(rightStart, leftEnd, g.width));
    auto curve = [&](int i, int j) { return curveData + static_cast<std::size_t>(j) * W + i; };

    for (int y = y0; y < y1; ++y) {
        const T* src = in + static_cast<std::size_t>(y) * width;
        T* dst = out + static_cast<std::size_t>(y) * width;
        const bool top = y <= hy;
        const bool bottom = !top && y >= bottomStart;
        int j0, j1;
        float w;
        if (top || bottom) {
            j0 = j1 = top ? 0 : H - 1;
            w = 0.0f;
        } else {
            j0 = static_cast<int>((y - hy) / g.th);
            j1 = j0 + 1;
            w = static_cast<float>((y - hy) - j0 * g.th) / static_cast<float>(g.th);
        }
        for (int x = 0; x < width; ++x) {
            int i0, i1;
            float u;
            if (x < leftEnd) {
                i0 = i1 = 0;
                u = 0.0f;
            } else if (x >= rightBegin) {
                i0 = i1 = W - 1;
                u = 0.0f;
            } else {
                i0 = colTile[static_cast<std::size_t>(x)];
                i1 = i0 + 1;
                u = colU[static_cast<std::size_t>(x)];
            }
            const float s = static_cast<float>(src[x]) * pb.scale - 0.5f;
            int b0 = 0;
            float t = 0.0f;
            if (s >= static_cast<float>(pb.lastBin)) {
                b0 = pb.lastBin;
            } else if (s > 0.0f) {
                b0 = static_cast<int>(s);
                t = s - static_cast<float>(b0);
            }
            const int b1 = std::min(b0 + 1, pb.lastBin);
            const std::size_t o0 = static_cast<std::size_t>(b0) * tiles, o1 = static_cast<std::size_t>(b1) * tiles;
            const auto at = [&](const float* c) { return c[o0] + t * (c[o1] - c[o0]); };
            const float a0 = (1.0f - u) * at(curve(i0, j0)) + u * at(curve(i1, j0));
            const float a1 = (1.0f - u) * at(curve(i0, j1)) + u * at(curve(i1, j1));
            storeCurveValue(dst[x], (1.0f - w) * a0 + w * a1, pb.maxValue);
        }
    }
}
