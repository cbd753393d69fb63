#pragma once

// Vector support of the image kernels.
//
// Kernels that profit from wide vectors are written once with the GCC/Clang vector extensions
// and compiled twice: for the baseline instruction set and, inside MIRELO_BEGIN_AVX2 /
// MIRELO_END_AVX2, for AVX2. useAvx2() tells at run time which copy to call. Both copies do the
// same operations in the same order, so they give the same bits.

#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#  define MIRELO_HAVE_AVX2_PATH 1
#else
#  define MIRELO_HAVE_AVX2_PATH 0
#endif

#if MIRELO_HAVE_AVX2_PATH && defined(__clang__)
#  define MIRELO_BEGIN_AVX2 _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#  define MIRELO_END_AVX2 _Pragma("clang attribute pop")
#elif MIRELO_HAVE_AVX2_PATH
#  define MIRELO_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#  define MIRELO_END_AVX2 _Pragma("GCC pop_options")
#else
#  define MIRELO_BEGIN_AVX2
#  define MIRELO_END_AVX2
#endif

namespace mirelo {

inline bool useAvx2()
{
#if MIRELO_HAVE_AVX2_PATH
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// 32-byte vectors of each element type (two SSE registers on the baseline path).
template <typename T> struct Vec;
#define MIRELO_VEC(T, N)                                                       \
    template <> struct Vec<T> {                                                \
        typedef T type __attribute__((vector_size(32), aligned(1)));           \
        static constexpr int lanes = N;                                        \
    };
MIRELO_VEC(std::uint8_t, 32)
MIRELO_VEC(std::int8_t, 32)
MIRELO_VEC(std::uint16_t, 16)
MIRELO_VEC(std::int16_t, 16)
MIRELO_VEC(std::int32_t, 8)
MIRELO_VEC(std::uint32_t, 8)
MIRELO_VEC(float, 8)
MIRELO_VEC(double, 4)
#undef MIRELO_VEC

template <typename T> using vec_t = typename Vec<T>::type;

template <typename T> inline vec_t<T> vload(const T* p)
{
    vec_t<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline void vstore(T* p, vec_t<T> v) { std::memcpy(p, &v, sizeof v); }

template <typename T> inline vec_t<T> vsplat(T x)
{
    vec_t<T> v = {};
    return v + x;
}

} // namespace mirelo
