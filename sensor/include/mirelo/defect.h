#pragma once

// Defect-pixel and gain-map operations on 32-bit float images (one plane, row by row, width
// pixels per row). Input and output may be the same buffer.

#include "mirelo/export.h"
#include "mirelo/image_types.h"

// Result codes beyond the shared ones.
enum MireloDefectResult {
    MIRELO_FIX_NULL_MAP = -3,    // ImgFix: defect map null
    MIRELO_FIX_BAD_TYPE = -4     // ImgFix: pixel type other than MIRELO_32F
};

// Fills the pixels marked in `map` (a value of 1 or more; values below 1, NaN included, are
// good) with the mean of the good output pixels in the (2 radius + 1)^2 window clipped to the
// image. A defect is filled only once one of its four neighbours is good, so clusters are eaten
// from their border, one ring per pass; pixels fixed in a pass serve as sources from the next
// pass on. At most max(passes, 1) passes; defects left after them keep their input value.
// Result: 1; -1 input null; -2 output null; -3 map null; -4 type not MIRELO_32F.
MIRELO_FUNC int ImgFix(const float* input, float* output, const float* map, int width, int height,
                       int radius, int type, int passes);

// Single-pass 3 x 3 variant: a pixel is defective when its map value is not below 0.01; it
// becomes the mean of the good input pixels of its clipped 3 x 3 neighbourhood, or 0 when there
// is none. Without a map the output is a copy of the input.
// Result: 1; -1 input null; -2 output null.
MIRELO_FUNC int FixBadPixel(const float* input, float* output, const float* map, int width,
                            int height);

// Gain map from a flat-field image: gain[i] = mean(flat) / max(flat[i], 0.001). Nothing is
// written for an empty size. Result: 1; -1 flat null; -2 gain null.
MIRELO_FUNC int ImgGainCorrect(const float* flat, float* gain, int width, int height);
