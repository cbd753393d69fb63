// Kernels of imgmat's element-wise operators (compiled per instruction set by
// simd_variants.h). Each value depends on its own inputs alone, so `other` may be the image
// itself ("omp simd" tells the compiler so).

inline void fillValues(float* data, std::size_t n, float v)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        data[i] = v;
}

inline void scaleValues(float* data, std::size_t n, float v)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        data[i] *= v;
}

inline void offsetValues(float* data, std::size_t n, float v)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        data[i] += v;
}

inline void addValues(float* data, const float* other, std::size_t n)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        data[i] += other[i];
}

inline void multiplyValues(float* data, const float* other, std::size_t n)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        data[i] *= other[i];
}
