// Compiles the kernel header named by MIRELO_KERNELS into mirelo::generic (the baseline
// instruction set) and mirelo::avx2, and into mirelo::avx512 as well when the file defines
// MIRELO_WITH_AVX512 first; then defines MIRELO_SIMD_CALL for them. Deliberately without an
// include guard: each kernel file includes it once after its own includes. The kernel header
// holds only templates and inline functions and includes nothing itself.
//
// The kernels are plain loops across the pixels of a row; the compiler vectorises them without
// reordering any per-pixel arithmetic, and no product is ever fused with an addition (the
// library is built with floating-point contraction off, and the pragmas below say so again for
// these copies), so every copy gives the same bits.

#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC push_options
#  pragma GCC optimize("O3", "fp-contract=off")
#endif
#if defined(__clang__)
#  pragma clang fp contract(off)
#endif
namespace mirelo {
namespace generic {
#include "imgproc/base/simd_ops.h"
#include MIRELO_KERNELS
} // namespace generic
} // namespace mirelo

#if MIRELO_HAVE_AVX2_PATH
MIRELO_BEGIN_AVX2
namespace mirelo {
namespace avx2 {
#define MIRELO_WIDE_VECTORS 1
#include "imgproc/base/simd_ops.h"
#include MIRELO_KERNELS
#undef MIRELO_WIDE_VECTORS
} // namespace avx2
} // namespace mirelo
MIRELO_END_AVX2
#endif

#if defined(MIRELO_WITH_AVX512) && MIRELO_HAVE_AVX2_PATH && defined(__GNUC__) && !defined(__clang__)
#  define MIRELO_AVX512_COPY 1
#  pragma GCC push_options
#  pragma GCC target("avx2,avx512f,avx512bw,avx512vl")
namespace mirelo {
namespace avx512 {
#define MIRELO_WIDE_VECTORS 1
#define MIRELO_WIDE_REGISTERS 1
#include "imgproc/base/simd_ops.h"
#include MIRELO_KERNELS
#undef MIRELO_WIDE_REGISTERS
#undef MIRELO_WIDE_VECTORS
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

// MIRELO_SIMD_CALL(fn, args...) calls the copy of fn for the process's vector path; a file
// without an AVX-512 copy runs its AVX2 copy on that path.
#if MIRELO_AVX512_COPY
#  define MIRELO_SIMD_CALL(fn, ...)                                                           \
      (::mirelo::vectorPath() == ::mirelo::VectorPath::Avx512 ? ::mirelo::avx512::fn(__VA_ARGS__) \
       : ::mirelo::vectorPath() == ::mirelo::VectorPath::Avx2 ? ::mirelo::avx2::fn(__VA_ARGS__)   \
                                                             : ::mirelo::generic::fn(__VA_ARGS__))
#elif MIRELO_HAVE_AVX2_PATH
#  define MIRELO_SIMD_CALL(fn, ...)                                                    \
      (::mirelo::vectorPath() != ::mirelo::VectorPath::Baseline ? ::mirelo::avx2::fn(__VA_ARGS__) \
                                                               : ::mirelo::generic::fn(__VA_ARGS__))
#else
#  define MIRELO_SIMD_CALL(fn, ...) (::mirelo::generic::fn(__VA_ARGS__))
#endif
