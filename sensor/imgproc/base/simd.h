#pragma once

// Vector support of the image kernels: the one way the library runs code built for a wider
// instruction set than the baseline.
//
// A kernel is written once, in a kernel header of plain loops and the 32-byte vectors below,
// and compiled by simd_variants.h into one namespace per instruction set: mirelo::generic
// (the baseline of the build), mirelo::avx2 and, where a kernel file asks for it,
// mirelo::avx512 (the same 32-byte vectors with twice the registers). MIRELO_SIMD_CALL calls
// the copy of the path that vectorPath() chose. Every copy performs the same operations in the
// same order: no multiply-add is ever fused (neither written nor contracted by the compiler,
// which the build forbids), nothing is reassociated, and the few operations whose instructions
// differ between instruction sets (minimum and maximum of floats) are defined lane by lane to
// what the widest instruction does. So every copy gives the same bits, on every processor.
//
// Setting the environment variable MIRELO_NOVECTOR (to anything but "" or "0") before the
// library's first image function runs makes every kernel run its baseline copy, so that a
// machine with AVX2 can test that copy too.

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

// The instruction sets the kernels have copies for, from narrowest to widest.
enum class VectorPath { Baseline, Avx2, Avx512 };

// The path of this process: the widest the processor supports (AVX2; AVX-512 F, BW and VL on
// top of it), or Baseline when MIRELO_NOVECTOR is set. Decided at the first call, then fixed.
VectorPath vectorPath();

// 32-byte vectors of each element type (two SSE registers on the baseline path).
template <typename T> struct Vec;
#define MIRELO_VEC(T)                                                          \
    template <> struct Vec<T> {                                                \
        typedef T type __attribute__((vector_size(32)));                       \
        typedef T unaligned __attribute__((vector_size(32), aligned(1), may_alias)); \
        static constexpr int lanes = 32 / sizeof(T);                           \
    };
MIRELO_VEC(std::uint8_t)
MIRELO_VEC(std::int8_t)
MIRELO_VEC(std::uint16_t)
MIRELO_VEC(std::int16_t)
MIRELO_VEC(std::int32_t)
MIRELO_VEC(std::uint32_t)
MIRELO_VEC(long long)
MIRELO_VEC(long)
MIRELO_VEC(float)
MIRELO_VEC(double)
#undef MIRELO_VEC

template <typename T> using vec_t = typename Vec<T>::type;
template <typename T> using vec_unaligned_t = typename Vec<T>::unaligned;
template <typename T> constexpr int lanes_v = Vec<T>::lanes;

// The vector operations themselves (vload, vstore, vsplat, vmin, vmax) live in simd_ops.h, which
// simd_variants.h compiles into each instruction-set namespace, so that they never pass 32-byte
// vectors across a function boundary of another instruction set.

} // namespace mirelo
