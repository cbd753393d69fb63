#pragma once

// Contrast-limited adaptive histogram equalisation of a grey image.
//
// The image is cut into widthBlockNum × heightBlockNum tiles of width / widthBlockNum by
// height / heightBlockNum pixels (columns and rows beyond the last whole tile are mapped but
// counted in no histogram). Each tile gets a histogram of histBin bins, clipped at `peak` with
// the excess spread over the bins above the first occupied one, and from it a mapping curve;
// every pixel is mapped through the curves of the nearest tiles, blended bilinearly.
//
// The settings record: a non-empty `path` replaces it first by a claheParam built from that path
// (settings 8, 8, 256, 600); histBin is clamped to the member's limit (256 for 8-bit, 65536
// otherwise; below 2 it becomes 1) and written back, and binScale and maxValue are set.
// maxValue is 255 or 65535 for the integer members; for the float members it is the range
// max(1, maximum − minimum) of the input, values are not shifted by the minimum and results are
// o · range, unclamped. Integer results are rounded to nearest. Input and output may be the same
// buffer; a null path counts as empty.
//
// Results: 1 done; 0 input null; -1 a block count outside 1..width or 1..height; -2 the working
// tables could not be allocated (also when they would exceed 1 GiB); -3 settings record null;
// -4 output null.

#include "mirelo/export.h"
#include "mirelo/params.h"
#include "mirelo/results.h"

// Results of the clahe functions beyond MIRELO_OK.
enum MireloClaheResult {
    MIRELO_CLAHE_NULL_INPUT = 0,     // input null
    MIRELO_CLAHE_BAD_BLOCKS = -1,    // a block count outside 1..width or 1..height
    MIRELO_CLAHE_NO_MEMORY = -2,     // the working tables could not be had (or exceed 1 GiB)
    MIRELO_CLAHE_NULL_RECORD = -3,   // settings record null
    MIRELO_CLAHE_NULL_OUTPUT = -4    // output null
};

MIRELO_FUNC int clahe_8U(const unsigned char* input, unsigned char* output, int width, int height,
                         claheParam* param, const char* path);
MIRELO_FUNC int clahe_16U(const unsigned short* input, unsigned short* output, int width,
                          int height, claheParam* param, const char* path);
// As clahe_16U, with each pixel's curves read between the centres of the bins instead of as
// steps: a value at a bin's centre maps as in clahe_16U, a value between two centres to the
// linear blend of both bins' curve values. With fewer bins than values (256 for a 16-bit image)
// the mapping then keeps the precision of the 16-bit input instead of one step per bin. With a
// bin per value it is clahe_16U.
MIRELO_FUNC int clahe_16U_BetweenBins(const unsigned short* input, unsigned short* output, int width,
                                      int height, claheParam* param, const char* path);
MIRELO_FUNC int clahe_32F(const float* input, float* output, int width, int height,
                          claheParam* param, const char* path);
MIRELO_FUNC int clahe_64F(const double* input, double* output, int width, int height,
                          claheParam* param, const char* path);

// The same with the four settings as plain arguments, in a default-built record (a non-empty
// path still replaces them as above).
MIRELO_FUNC int clahe_8U_Manual(const unsigned char* input, unsigned char* output, int width,
                                int height, int widthBlockNum, int heightBlockNum, int histBin,
                                int peak, const char* path);
MIRELO_FUNC int clahe_16U_Manual(const unsigned short* input, unsigned short* output, int width,
                                 int height, int widthBlockNum, int heightBlockNum, int histBin,
                                 int peak, const char* path);
MIRELO_FUNC int clahe_32F_Manual(const float* input, float* output, int width, int height,
                                 int widthBlockNum, int heightBlockNum, int histBin, int peak,
                                 const char* path);
MIRELO_FUNC int clahe_64F_Manual(const double* input, double* output, int width, int height,
                                 int widthBlockNum, int heightBlockNum, int histBin, int peak,
                                 const char* path);
