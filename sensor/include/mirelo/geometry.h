#pragma once

// Geometry of grey images: the quarter and half turns.
//
// Images are one plane, row by row without padding; input and output may be the same buffer.
// Results: 1 = done, -1 = input null, -2 = output null, -3 = pixel type not supported, -4 = no
// such kind of turn.

#include "mirelo/export.h"
#include "mirelo/results.h"

// Result code of the turns beyond the shared ones.
enum MireloGeometryResult {
    MIRELO_ROTATE_BAD_KIND = -4  // no such kind of turn
};

// Turns a width × height image: kind 1 = 90° clockwise, pixel (row i, column j) goes to
// (row j, column height − 1 − i) of the height-wide output; kind 2 = 180°; kind 3 = 90°
// counter-clockwise, to (row width − 1 − j, column i). Kinds 1 and 3 leave a height × width
// image (height pixels per row). Types 3, 4, 5, 6 and 8 (any pixel of 1, 2 or 4 bytes); the
// pixels are moved, not looked at. An image with no pixels is done at once.
MIRELO_FUNC int Rotate_Image(const void* input, void* output, int width, int height, int type, int kind);

// The same quarter turns (kinds 1 and 3) of a 16-bit image written as floats, exactly: the
// values of a turn followed by the conversion to float, in one pass. Input and output must not
// overlap.
MIRELO_FUNC int Rotate_Image_16U_To_32F(const unsigned short* input, float* output, int width, int height,
                                        int kind);
