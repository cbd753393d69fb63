#pragma once

// Regions, overlays and line masks: cropping fixed margins, pasting a rectangle, mirroring a
// square across a diagonal, blending a watermark and masking one side of a line.
//
// Images are one plane, row by row without padding; a pixel occupies the byte size of its type
// code (1 → 3, 2 → 4, 3 → 1, 4 → 2, 5 → 2, 6 → 4, 7 → 4, 8 → 4, 9 → 6, 12 → 1, 13 → 4, any
// other code → 8). Results: 1 = done, negative = a null pointer (the argument says which).

#include "mirelo/export.h"
#include "mirelo/params.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

// Crop fixed margins: the output (height − up − down rows of width − left − right pixels,
// packed) receives the input from row `up`, column `left` on. Note the order: height before
// width. A non-empty `path` first replaces *margins by a clipParam read from that file (section
// "clipParam"; keys missing there keep the defaults 20, 20, 200, 200). Negative margins count as
// 0; when nothing is left, nothing is written. The record is only read: it is neither released
// nor shared. Input and output may be the same buffer. -1: input, output or margins null.
MIRELO_FUNC int edgeClip_8U(const unsigned char* input, unsigned char* output, int height,
                            int width, clipParam* margins, const char* path);
MIRELO_FUNC int edgeClip_16U(const unsigned short* input, unsigned short* output, int height,
                             int width, clipParam* margins, const char* path);
MIRELO_FUNC int edgeClip_32F(const float* input, float* output, int height, int width,
                             clipParam* margins, const char* path);

// Pastes `region` (roiWidth × roiHeight pixels, rows of roiWidth pixels) into `output` with its
// top-left corner at column x, row y. When output is not `image`, the whole image is copied into
// it first. Negative x or y count as 0 without shifting the region; the parts of the region
// beyond the image are skipped. -1 / -2 / -3: image, output or region null.
MIRELO_FUNC int CopyRoiTo(const void* image, void* output, const void* region, int type,
                          int width, int height, int roiWidth, int roiHeight, int x, int y);

// Mirror an n × n square at (x, y) across one of its diagonals; the rest of the image is copied
// unchanged. x and y are clamped into the image and n reduced until the square fits; a square of
// one pixel or less leaves the image as it is.
//   Copy_LeftDown_To_RightUp: the lower-left triangle (diagonal included) is reflected onto the
//   upper-right across the main diagonal.
//   Copy_RightDown_To_LeftUp: the lower-right triangle is reflected onto the upper-left across
//   the anti-diagonal.
// -1 / -2: input or output null.
MIRELO_FUNC int Copy_LeftDown_To_RightUp(const void* input, void* output, int width, int height,
                                         int type, int x, int y, int size);
MIRELO_FUNC int Copy_RightDown_To_LeftUp(const void* input, void* output, int width, int height,
                                         int type, int x, int y, int size);

// Blends `overlay` (overlayWidth × overlayHeight pixels of the image's type) into the image at
// column x, row y with opacity alpha: out = out·(1 − alpha) + overlay·alpha wherever the overlay
// pixel is not 0 (for three and four channels: any of its first three samples; a fourth channel
// is kept). Types 1, 2, 3, 7 (8-bit samples), 4, 9 (16-bit) and 6 (float) are blended; other
// types leave the output untouched. Results are clamped to the sample range and truncated.
// -1 / -2 / -3: input, output or overlay null.
MIRELO_FUNC int AddWaterMask(const void* input, void* output, const void* overlay, int width,
                             int height, int overlayWidth, int overlayHeight, int x, int y,
                             int type, float alpha);

// The normalised line A·x + B·y + C = 0 through (x1, y1) and (x2, y2), with A² + B² = 1; all
// three are 0 when the points coincide (closer than 1e-9). Null outputs are skipped.
MIRELO_FUNC void GetLine2D(float x1, float y1, float x2, float y2, float* A, float* B, float* C);

// Writes `fill` on one side of the line through (x1, y1)–(x2, y2) and the input elsewhere:
// with `side` set, where s = A·column + B·row + C ≥ 0; with it clear, where s < 0. Coinciding
// points write nothing. 16-bit images; -1 / -2: input or output null.
MIRELO_FUNC int MakeMaskByLine(const unsigned short* input, unsigned short* output, int width,
                               int height, float x1, float y1, float x2, float y2, bool side,
                               unsigned short fill);
