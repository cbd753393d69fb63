// Kernels of the watermark blend (compiled per instruction set by simd_variants.h).

// The blended sample, clamped to the sample range (for floats, the finite range) and
// truncated toward zero; not-a-number becomes the lowest value.
template <typename S> inline S blendSample(double v)
{
    if constexpr (std::is_floating_point<S>::value)
        return static_cast<S>(clampNan(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
    else
        return saturateTrunc<S>(v);
}

// One row of a grey image: every pixel is written, the blend where the overlay is not 0 and
// its own value elsewhere, so that the loop vectorises.
template <typename S> void blendGreyRow(S* p, const S* o, int count, double alpha, double keep)
{
    for (int c = 0; c < count; ++c) {
        const S v = p[c];
        const S blended = blendSample<S>(v * keep + o[c] * alpha);
        p[c] = o[c] != 0 ? blended : v;
    }
}
