#pragma once

// Vector support of the image kernels.
//
// Kernels that profit from wide vectors are written once with the GCC/Clang vector extensions
// and compiled twice: for the baseline instruction set and, inside MIRELO_BEGIN_AVX2 /
// MIRELO_END_AVX2, for AVX2 with FMA. useAvx2() tells at run time which copy to call. Both
// copies do the same operations in the same order and give the same bits, except where a kernel
// uses vfma (multiply-add): fused with one rounding on AVX2, two roundings on the baseline.

#include <cstdint>
#include <cstring>
#include <utility>

// The baseline copies pass 32-byte vectors only to their own inline helpers, never across a
// library boundary, so GCC's note on the AVX calling convention does not concern these files.
#if defined(__clang__)
#  pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#  pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#  define MIRELO_HAVE_AVX2_PATH 1
#else
#  define MIRELO_HAVE_AVX2_PATH 0
#endif

#if MIRELO_HAVE_AVX2_PATH && defined(__clang__)
#  define MIRELO_BEGIN_AVX2 _Pragma("clang attribute push (__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#  define MIRELO_END_AVX2 _Pragma("clang attribute pop")
#elif MIRELO_HAVE_AVX2_PATH
#  define MIRELO_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#  define MIRELO_END_AVX2 _Pragma("GCC pop_options")
#else
#  define MIRELO_BEGIN_AVX2
#  define MIRELO_END_AVX2
#endif

namespace mirelo {

inline bool useAvx2()
{
#if MIRELO_HAVE_AVX2_PATH
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

// AVX-512 (F, BW, VL) on top of AVX2: kernel files that define MIRELO_WITH_AVX512 get a third
// copy for it, with the same 32-byte vectors but twice the registers.
inline bool useAvx512()
{
#if MIRELO_HAVE_AVX2_PATH && defined(__GNUC__) && !defined(__clang__)
    static const bool has = useAvx2() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return has;
#else
    return false;
#endif
}

// 32-byte vectors of each element type (two SSE registers on the baseline path).
template <typename T> struct Vec;
#define MIRELO_VEC(T, N)                                                       \
    template <> struct Vec<T> {                                                \
        typedef T type __attribute__((vector_size(32)));                       \
        typedef T unaligned __attribute__((vector_size(32), aligned(1), may_alias)); \
        static constexpr int lanes = N;                                        \
    };
MIRELO_VEC(std::uint8_t, 32)
MIRELO_VEC(std::int8_t, 32)
MIRELO_VEC(std::uint16_t, 16)
MIRELO_VEC(std::int16_t, 16)
MIRELO_VEC(std::int32_t, 8)
MIRELO_VEC(std::uint32_t, 8)
MIRELO_VEC(long long, 4)
MIRELO_VEC(long, 4)
MIRELO_VEC(float, 8)
MIRELO_VEC(double, 4)
#undef MIRELO_VEC

template <typename T> using vec_t = typename Vec<T>::type;
template <typename T> using vec_unaligned_t = typename Vec<T>::unaligned;
template <typename T> constexpr int lanes_v = Vec<T>::lanes;

// The vector operations themselves (vload, vstore, vsplat, vmin, vmax) live in simd_ops.h, which
// simd_variants.h compiles into each instruction-set namespace, so that they never pass 32-byte
// vectors across a function boundary of another instruction set.

} // namespace mirelo
