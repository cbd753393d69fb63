#pragma once

// Denoising and levelling filters of Mirelo: non-local means, bilateral filter, median and
// window-level stretch.
//
// Images are one plane, row by row without padding (image_types.h); borders are mirrored
// without repeating the edge pixel and fold back again when the extension is wider than the
// image. Input and output may be the same buffer. Results: MIRELO_OK (1), -1 first pointer
// null, -2 second pointer null, further codes per function.

#include "mirelo/export.h"

class struBilatralParam;
class struWLNParam;

// Non-local means on 8-bit images: patches of (2 patchRadius + 1)^2 pixels compared over a
// (2 searchRadius + 1)^2 search window, weight exp(-D / ((2 patchRadius + 1)^2 h^2)) for the
// sum D of squared patch differences. -4 for a negative radius.
MIRELO_FUNC int FastNLM(const unsigned char* input, unsigned char* output, int width,
                        int height, float h, int patchRadius, int searchRadius);

// Bilateral filter over a k_h x k_w window (anchor k_h/2, k_w/2): weight
// exp(-((v - c)^2 b + (dx^2 + dy^2) a)) with a = 1 / (2 sigColor_x sigColor_y) and
// b = 1 / (2 sigSpace_x sigSpace_y). Mind the names: the sigColor pair scales the spatial
// distance and the sigSpace pair the grey-value difference. A null record means the default
// record; a window size below 1 counts as 1. Null buffers do nothing; the result is always 1.
MIRELO_FUNC int bilateralFilter_32F(const float* input, float* output, int width, int height,
                                    const struBilatralParam* param);

// The same bilateral filter on 16-bit images (computed in single precision, rounded to the
// nearest value and clamped to 0..65535). -1 for a null input or output, -4 when width or
// height is below 1; a null record means the default record.
MIRELO_FUNC int bilateralFilter_16U(const unsigned short* input, unsigned short* output,
                                    int width, int height, const struBilatralParam* param);

// Exact median over a (2r+1) x (2r+1) window. Pixel types 8U, 16U, 16S, 32F (else -3); -4 for
// a negative radius or width or height below 1. A radius above the larger image dimension is
// limited to it.
MIRELO_FUNC int Median_Blur(const void* input, void* output, int width, int height, int radius,
                            int type);

// Window-level clamp to [wl, wr] (16-bit values, exchanged when in the wrong order), then a
// linear stretch to [min(specifymin, specifymax), max(...)]. 16-bit images; a null record gives
// -4. The parameter file is not read.
MIRELO_FUNC int WLN(const unsigned short* input, unsigned short* output, int width, int height,
                    const struWLNParam* param, const char* paramFile);
