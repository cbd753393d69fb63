// Kernels of the gain map (compiled per instruction set by simd_variants.h).

// Sums of a flat field taken in vector lanes (FlatSums: defect_gain_correct.cpp).
inline FlatSums flatSums(const float* flat, std::size_t count)
{
    double sum = 0.0, absSum = 0.0;
    std::uint32_t minField = 254, maxField = 0;
#pragma omp simd reduction(+ : sum, absSum) reduction(min : minField) reduction(max : maxField)
    for (std::size_t i = 0; i < count; ++i) {
        const float v = flat[i];
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const std::uint32_t field = (bits >> 23) & 0xffu;
        sum += v;
        absSum += v < 0.0f ? -static_cast<double>(v) : static_cast<double>(v);
        minField = std::min(minField, v == 0.0f ? 254u : field);
        maxField = std::max(maxField, field);
    }
    return FlatSums{sum, absSum, minField, maxField};
}

// gain = mean / max(flat, 0.001); flat and gain may be one buffer.
inline void gainOf(const float* flat, float* gain, std::size_t count, float mean)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const float v = flat[i];
        gain[i] = mean / (v < 0.001f ? 0.001f : v);  // std::max(v, 0.001f)
    }
}
