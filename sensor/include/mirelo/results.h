#pragma once

// Result codes of Mirelo's image functions. Every image function returns an int: 1 when done,
// a negative code otherwise. The values are fixed: stored chains, the data source and existing
// callers compare with the numbers, so a name never changes its value.
//
// The codes below are shared; a family whose functions have further codes names them in its
// own header (clahe.h, chain.h, defect.h). One value may carry two names where functions use
// it for different arguments (-3: a refused pixel type, or the third pointer of a function
// that takes no pixel type to refuse).

enum MireloResult {
    MIRELO_OK = 1,
    MIRELO_NULL_FIRST = -1,       // first pointer argument (the input, or the only image) null
    MIRELO_NULL_SECOND = -2,      // second pointer argument (the output) null
    MIRELO_BAD_TYPE = -3,         // pixel type not supported by this function
    MIRELO_NULL_THIRD = -3,       // third pointer argument (kernel, region, overlay) null
    MIRELO_BAD_SIZE = -4,         // width, height, radius or kernel size below what it must be
    MIRELO_NULL_RECORD = -4,      // parameter record null

    // Functions on imgmat images (imgmat::doMul and the like).
    MIRELO_EMPTY_FIRST = -1,      // the argument image has no data
    MIRELO_EMPTY_SECOND = -2,     // the image operated on has no data
    MIRELO_SIZE_MISMATCH = -3     // the two images differ in cols or rows
};
