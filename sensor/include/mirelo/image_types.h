#pragma once

// Conventions shared by every image function of Mirelo.
//
// Images are one plane, stored row by row without padding: `width` pixels per row, `height`
// rows. Input and output may be the same buffer unless a function says otherwise.

#include "mirelo/results.h"

// Pixel type codes (the `type` argument of the image functions).
enum MireloPixelType {
    MIRELO_8UC3 = 1,   // 8-bit, three channels
    MIRELO_8UC4 = 2,   // 8-bit, four channels
    MIRELO_8U = 3,     // 8-bit unsigned grey
    MIRELO_16U = 4,    // 16-bit unsigned grey
    MIRELO_16S = 5,    // 16-bit signed grey
    MIRELO_32F = 6,    // 32-bit float
    MIRELO_8UC4B = 7,  // 8-bit, four channels (second code)
    MIRELO_32S = 8,    // 32-bit signed integer
    MIRELO_16UC3 = 9,  // 16-bit, three channels
    MIRELO_64F = 11    // 64-bit float
};
