#pragma once

// The post-processing chain: a text file of step blocks applied in order to a 16-bit image.
//
// A block is a header line naming the step in brackets ("[CLAHE]"), one line per parameter
// (the value stands between the first '=' and the next ';') and a closing line that begins
// with "end". Steps: "ACE", "CLAHE", "WLN", "USM", "BC", "Smooth_Med", "Smooth_Box", "FastNLM",
// "Inverse". A block with the wrong number of lines is skipped; a block whose value is empty or
// not a number is skipped too, with a line on standard output; an unknown step name ends the
// chain.
//
// Results: 0 when at least one block was read (the source is copied to the destination and the
// steps applied there), -1 when the file cannot be opened, -2 when it holds no complete block;
// for -1 and -2 the destination is not written. `chainText` (may be null) receives every line
// of the file joined without separators, also for -2.

#include "mirelo/export.h"

// Results of Img_Post_Process_Chain (unlike the image functions, success is 0).
enum MireloChainResult {
    MIRELO_CHAIN_APPLIED = 0,     // blocks read and applied
    MIRELO_CHAIN_NO_FILE = -1,    // the chain file cannot be opened
    MIRELO_CHAIN_NO_BLOCK = -2    // the file holds no complete block
};

#ifdef __cplusplus
#include <string>

MIRELO_FUNC int Img_Post_Process_Chain(const unsigned short* source, unsigned short* destination,
                                       int width, int height, const char* chainFile,
                                       std::string* chainText);
#endif
