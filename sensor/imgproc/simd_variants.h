// Compiles the kernel header named by MIRELO_KERNELS twice, into mirelo::generic (baseline
// instruction set) and mirelo::avx2, both with loop vectorisation on. Deliberately without an
// include guard: each kernel file includes it once after its own includes. The kernel header
// holds only templates and inline functions and includes nothing itself.
//
// The kernels are plain loops across the pixels of a row; the compiler vectorises them without
// reordering any per-pixel arithmetic, so both copies give the same bits.

#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC push_options
// No implicit contraction of a * b + c: a multiply-add is fused only where a kernel asks for it
// (vfma), so results do not depend on how the compiler schedules the arithmetic.
#  pragma GCC optimize("O3", "fp-contract=off")
#endif
#if defined(__clang__)
#  pragma clang fp contract(off)
#endif
namespace mirelo {
namespace generic {
#define MIRELO_FUSED_MULTIPLY_ADD 0
#include "simd_ops.h"
#undef MIRELO_FUSED_MULTIPLY_ADD
#include MIRELO_KERNELS
} // namespace generic
} // namespace mirelo

#if MIRELO_HAVE_AVX2_PATH
MIRELO_BEGIN_AVX2
namespace mirelo {
namespace avx2 {
#define MIRELO_FUSED_MULTIPLY_ADD 1
#include "simd_ops.h"
#undef MIRELO_FUSED_MULTIPLY_ADD
#include MIRELO_KERNELS
} // namespace avx2
} // namespace mirelo
MIRELO_END_AVX2
#endif
#if defined(MIRELO_WITH_AVX512) && MIRELO_HAVE_AVX2_PATH && defined(__GNUC__) && !defined(__clang__)
#  define MIRELO_AVX512_COPY 1
#  pragma GCC push_options
#  pragma GCC target("avx2,fma,avx512f,avx512bw,avx512vl")
namespace mirelo {
namespace avx512 {
#define MIRELO_FUSED_MULTIPLY_ADD 1
#define MIRELO_WIDE_REGISTERS 1
#include "simd_ops.h"
#include MIRELO_KERNELS
#undef MIRELO_WIDE_REGISTERS
#undef MIRELO_FUSED_MULTIPLY_ADD
} // namespace avx512
} // namespace mirelo
#  pragma GCC pop_options
#else
#  define MIRELO_AVX512_COPY 0
#endif
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC pop_options
#endif
#undef MIRELO_KERNELS
#undef MIRELO_WITH_AVX512

// Calls the AVX-512 copy where there is one and the processor has it, else as MIRELO_SIMD_CALL.
#if MIRELO_AVX512_COPY
#  define MIRELO_SIMD_CALL3(fn, ...) \
      (::mirelo::useAvx512() ? ::mirelo::avx512::fn(__VA_ARGS__) : MIRELO_SIMD_CALL(fn, __VA_ARGS__))
#else
#  define MIRELO_SIMD_CALL3(fn, ...) MIRELO_SIMD_CALL(fn, __VA_ARGS__)
#endif

#ifndef MIRELO_SIMD_CALL
#  if MIRELO_HAVE_AVX2_PATH
#    define MIRELO_SIMD_CALL(fn, ...) \
        (::mirelo::useAvx2() ? ::mirelo::avx2::fn(__VA_ARGS__) : ::mirelo::generic::fn(__VA_ARGS__))
#  else
#    define MIRELO_SIMD_CALL(fn, ...) (::mirelo::generic::fn(__VA_ARGS__))
#  endif
#endif
