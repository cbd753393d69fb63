// Kernels of FastNLM (compiled per instruction set by simd_variants.h).

// col[j] += (ref[j] - shifted[j])^2
template <typename A> void nlmAddSquares(A* col, const std::uint8_t* ref, const std::uint8_t* shifted, int n)
{
    for (int j = 0; j < n; ++j) {
        const int d = static_cast<int>(ref[j]) - static_cast<int>(shifted[j]);
        col[j] += static_cast<A>(d * d);
    }
}

// Moves the column sums one row down: adds the squares of the entering row, removes those of the
// leaving row.
template <typename A>
void nlmMoveSquares(A* col, const std::uint8_t* refIn, const std::uint8_t* shiftedIn,
                    const std::uint8_t* refOut, const std::uint8_t* shiftedOut, int n)
{
    for (int j = 0; j < n; ++j) {
        const int a = static_cast<int>(refIn[j]) - static_cast<int>(shiftedIn[j]);
        const int b = static_cast<int>(refOut[j]) - static_cast<int>(shiftedOut[j]);
        col[j] += static_cast<A>(a * a) - static_cast<A>(b * b);
    }
}

// Patch distances: dist[x] = col[x] + ... + col[x + k - 1].
template <typename A> void nlmPatchDistance(const A* col, A* dist, int n, int k)
{
    constexpr int L = lanes_v<A>;
    int x = 0;
    for (; x + 2 * L <= n; x += 2 * L) {
        vec_t<A> s0 = vload(col + x), s1 = vload(col + x + L);
        for (int b = 1; b < k; ++b) {
            s0 += vload(col + x + b);
            s1 += vload(col + x + L + b);
        }
        vstore(dist + x, s0);
        vstore(dist + x + L, s1);
    }
    for (; x < n; ++x) {
        A s = 0;
        for (int b = 0; b < k; ++b)
            s += col[x + b];
        dist[x] = s;
    }
}

// Adds one offset's weights from the table (distances up to 65535; larger ones add 0 here and
// are added by the caller where they can be non-zero) and weighted values.
template <typename A>
void nlmAccumulate(const A* dist, const float* table, const std::uint8_t* value, float* weightSum,
                   float* valueSum, int n)
{
    for (int x = 0; x < n; ++x) {
        const A d = dist[x];
        const float w = d <= 65535 ? table[d <= 65535 ? d : 0] : 0.0f;
        weightSum[x] += w;
        valueSum[x] += w * static_cast<float>(value[x]);
    }
}

// value sum / weight sum + 0.5, clamped to 0..255, truncated.
inline void nlmStore(const float* weightSum, const float* valueSum, std::uint8_t* out, int n)
{
    for (int x = 0; x < n; ++x) {
        const float v = valueSum[x] / weightSum[x] + 0.5f;
        out[x] = static_cast<std::uint8_t>(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
    }
}
