#pragma once

// Marks what Mirelo exports; everything else in the library stays hidden.
#if defined(_WIN32)
#  if defined(MIRELO_BUILD)
#    define MIRELO_API __declspec(dllexport)
#  else
#    define MIRELO_API __declspec(dllimport)
#  endif
#else
#  define MIRELO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define MIRELO_EXTERN_C extern "C"
#else
#  define MIRELO_EXTERN_C
#endif

// The image functions have C linkage and return int codes.
#define MIRELO_FUNC MIRELO_EXTERN_C MIRELO_API
