#pragma once

// Tone and point operations on grey images: adaptive contrast enhancement (with gamma), gamma,
// brightness and contrast, histogram equalisation, logarithm, square, inversion, min–max
// normalisation, window stretch, conversion between the grey pixel types and thresholding.
//
// Images are one plane, row by row without padding; input and output may be the same buffer.
// Pixel types: 3 = 8-bit, 4 = 16-bit unsigned, 5 = 16-bit signed, 6 = 32-bit float,
// 8 = 32-bit signed, 11 = 64-bit float (see image_types.h). Integer results are clamped to the
// full range of the type and truncated toward zero unless a function says it rounds.
// Results: 1 = done, -1 = first pointer null, -2 = second pointer null, -3 = pixel type not
// supported, unless a function says otherwise.

#include "mirelo/export.h"
#include "mirelo/params.h"

// Adaptive contrast enhancement with gamma, as the image pipeline uses it. A non-empty `path`
// first replaces *param by a struAceGammaParam read from that file (section
// "Post_Process_Param_0"). Then: param5 ≠ 0 selects AdaptiveContrastEnhancement, 0 the Quick
// variant (radius param1, gain factor param2, gain limit param3); param4 ≠ 1 applies
// GammaCorrect with gamma param4 to the result; param6 = 1 adds EquHist for types 3 and 4.
// Returns 1 whatever the steps return (a type no step supports leaves the output unwritten);
// -1 / -2 input or output null, -4 record null.
MIRELO_FUNC int Ace_Gamma(const void* input, void* output, int width, int height, int type,
                          struAceGammaParam* param, const char* path);

// Local contrast stretch around the mean M of the (2·radius + 1)² window (mirror borders;
// radius below 1 counts as 1), with local deviation D:
//   out = M + min(G / D · gainFactor, gainLimit) · (v − M), G the mean of the whole image,
// or M where D is 0. Double precision. Types 3, 4, 5 and 6 (float results are not clamped);
// other types return 1 and leave the output unwritten.
MIRELO_FUNC int AdaptiveContrastEnhancement(const void* input, void* output, int width, int height,
                                            int type, int radius, float gainFactor, float gainLimit);

// The same in single precision with the global standard deviation S in place of the mean and
// the limit applied before the gain factor:
//   out = M + min(S / D, gainLimit) · gainFactor · (v − M).
MIRELO_FUNC int AdaptiveContrastEnhancementQuick(const void* input, void* output, int width,
                                                 int height, int type, int radius, float gainFactor,
                                                 float gainLimit);

// Integer types (3, 4, 5): out = max · (v / max)^gamma rounded, max being the largest value of
// the type (not of the data); a negative 16-bit signed value with a fractional gamma is mapped
// point-symmetrically, −(max · (|v| / max)^gamma) rounded. Float (6): the data range [m, n] is
// mapped onto itself, out = ((v − m) / (n − m))^gamma · (n − m) + m; a constant float image is
// copied. Other types -3.
MIRELO_FUNC int GammaCorrect(const void* input, void* output, int width, int height, float gamma,
                             int type);

// 16-bit only (type 4; others -3): out = v · contrast + brightness, clamped and truncated.
MIRELO_FUNC int BrigntAndContrast(const void* input, void* output, int width, int height, int type,
                                  float brightness, float contrast);

// Types 3 and 4 (others -3): out = v · C(v) rounded, C the cumulative share of the pixels at or
// below v. It darkens rather than spreads. A pixel count of 0 or less processes nothing.
MIRELO_FUNC int EquHist(const void* input, void* output, int pixelCount, int type);

// out = ln(max(v, 20)), or its negative when `negate` is 1. NaN counts as below 20, +inf gives
// +inf. Within one unit in the last place of the correctly rounded logarithm.
MIRELO_FUNC int Image_Log(const float* input, float* output, int width, int height, int negate);

// out = v² as double for types 3, 4, 5, 6 and 8; other types -3.
MIRELO_FUNC int Image_Square_NoTrunc(const void* input, double* output, int width, int height,
                                     int type);

// 16-bit only (type 4; others -3): out = 65535 − v.
MIRELO_FUNC int Inverse(const void* input, void* output, int width, int height, int type);

// Linear stretch of the data range [m, n] onto [lower, upper] (exchanged when given in the wrong
// order; the integer members take them as values of their pixel type). A constant image, or one
// whose range already is [lower, upper], is copied. Integer members round to nearest.
// -1 for a null input or output.
MIRELO_FUNC int normalize_8U(const unsigned char* input, unsigned char* output, int width,
                             int height, int lower, int upper);
MIRELO_FUNC int normalize_16U(const unsigned short* input, unsigned short* output, int width,
                              int height, int lower, int upper);
MIRELO_FUNC int normalize_32F(const float* input, float* output, int width, int height,
                              float lower, float upper);
MIRELO_FUNC int normalize_64F(const double* input, double* output, int width, int height,
                              double lower, double upper);

// Truncating normalisation: values are clamped to [low, high] (exchanged when given in the
// wrong order) and that band is stretched onto the full range of the type (0..255, 0..65535,
// -32768..32767; 0..1 for float), rounded for integers. When low equals high the result is the
// type's minimum at or below it and its maximum above. Types 3, 4, 5 and 6; others -3.
MIRELO_FUNC int Normalize_TruncMinMax(const void* input, void* output, int pixelCount, double low,
                                      double high, int type);

// A grey image to another grey pixel type (3, 4, 5, 6 each way; others -3), value by value:
// clamped to the output type's range and truncated toward zero, without scaling (float to
// 16-bit maps 65535.9 to 65535 and -3 to 0; a not-a-number becomes 0). Input and output may be
// the same buffer also when the output type is narrower: it is then written in place.
MIRELO_FUNC int Convert_Grey(const void* input, int inputType, void* output, int outputType, int width,
                             int height);

// Linear stretch of the data range [m, M] onto low … high: out = (v − m) · (high − low) / (M − m)
// in double precision, clamped to low … high and truncated for integers; an image whose values
// are all equal becomes high everywhere. Types 3, 4 and 6 (others -3).
MIRELO_FUNC int Normalize_Range(const void* input, void* output, int width, int height, int type,
                                double low, double high);

// The window stretch: a lookup table T averaging max(steps, 1) linear ramps whose input window
// moves in equal steps from the image's own range [g, f] to inLow … inHigh. Ramp j (1 … n) with
// t = g + j (inLow − g) / n and u = f + j (inHigh − f) / n gives outLow below t, outHigh above
// u and the straight line between, or (outLow + outHigh) / 2 (clamped to the type's range)
// everywhere when |t − u| < 1e-6; each entry is truncated and clamped to the type's range, and
// out = T[v]. When |inLow − outLow| and |inHigh − outHigh| are both below 1e-6 the image is
// copied. Types 3 (256 entries) and 4 (65536); others -3.
MIRELO_FUNC int Window_Stretch(const void* input, void* output, int width, int height, int type,
                               int steps, double inLow, double inHigh, double outLow, double outHigh);

// Types 3 and 4: for v > threshold / otherwise, mode 0 writes max / 0, mode 1 writes 0 / max,
// mode 2 writes v / 0, mode 3 writes 0 / v. Other modes and other types return 1 and leave the
// output unwritten.
MIRELO_FUNC int ThresholdBinary(const void* input, void* output, int type, int width, int height,
                                double threshold, int mode);
