#pragma once

// Hot loops marked MIRELO_CPU_VARIANTS are compiled twice, for the baseline instruction set and
// for AVX2, and the copy for the running processor is chosen when the library is loaded. Both
// copies perform the same operations in the same order (no fused multiply-add: the build keeps
// floating-point contraction off), so they give the same bits. Elsewhere (other compilers,
// other processors, clang, which cannot clone templates) the mark does nothing. Under
// ThreadSanitizer it does nothing either: the loader runs the copy chooser before the sanitizer
// is set up, which crashes every program that loads the library. Defining
// MIRELO_NO_CPU_VARIANTS builds the baseline copy alone, to test it on an AVX2 machine.

#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__)) && \
    defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(MIRELO_NO_CPU_VARIANTS)
#  define MIRELO_CPU_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#  define MIRELO_CPU_VARIANTS
#endif
