// Kernels of the bilateral filter (compiled per instruction set by simd_variants.h).

// exp(x) for the weights, in a form the compiler vectorises: x = n ln 2 + r with |r| <= ln2 / 2,
// a degree-7 polynomial for exp(r), 2^n put into the exponent. Relative error below 2e-7 on
// [-87, 88]; arguments below -87 give about 1.6e-38 instead of a denormal or 0, which no sum of
// weights that includes the centre weight 1 can tell apart.
inline float bilateralExp(float x)
{
    x = x < -87.0f ? -87.0f : (x > 88.0f ? 88.0f : x);
    const float t = x * 1.44269504088896341f;
    const float n = (t + 12582912.0f) - 12582912.0f;  // round to nearest
    const float r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const int bits = (static_cast<int>(n) + 127) << 23;
    float scale;
    __builtin_memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// One window element for a row: weight = exp(-((v - c)^2 b + spatial)), where spatial is the
// element's (dx^2 + dy^2) a. An equal grey value adds nothing even when b is infinite.
inline void bilateralTap(const float* centre, const float* values, float b, float spatial,
                         float* weightSum, float* valueSum, int n)
{
    for (int x = 0; x < n; ++x) {
        const float v = values[x];
        const float d = v - centre[x];
        const float dd = d * d;
        const float range = dd > 0.0f ? dd * b : 0.0f;
        const float w = bilateralExp(-(range + spatial));
        weightSum[x] += w;
        valueSum[x] += w * v;
    }
}

inline void bilateralStore(const float* weightSum, const float* valueSum, float* out, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] = valueSum[x] / weightSum[x];
}
