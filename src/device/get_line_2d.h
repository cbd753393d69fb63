#pragma once

#if defined(_WIN32)
#  define KESTRIX_DS_EXPORT __declspec(dllexport)
#else
#  define KESTRIX_DS_EXPORT __attribute__((visibility("default")))
#endif

// A·x + B·y + C = 0 through (x1, y1) and (x2, y2) with A² + B² = 1; all 0 for coincident points.
// Null outputs are skipped.
extern "C" KESTRIX_DS_EXPORT void GetLine2D(float x1, float y1, float x2, float y2, float* A, float* B, float* C);
