// edgeClip_8U, edgeClip_16U, edgeClip_32F: crop fixed margins off an image.

#include "mirelo/regions.h"

#include "imgproc/base/arg_check.h"

#include <algorithm>
#include <cstring>

namespace {

// Output rows are packed at the reduced width, not at the input's stride: with width 10, up 1,
// left 2 and right 3, row 1 copies 5 samples from input + 22 to output + 5.
template <typename T>
int edgeClip(const T* input, T* output, int height, int width, clipParam* margins, const char* path)
{
    // Runs before the argument checks, hence its own null test; the caller's struct is overwritten
    // even if an image check then fails.
    if (margins && path && *path)
        *margins = clipParam(path);
    if (const int rc = mirelo::ArgCheck().inputAndOutput(input, output).pointer(margins, MIRELO_NULL_FIRST).result();
        rc != MIRELO_OK)
        return rc;
    // Negative margins count as 0. The 64-bit type keeps the subtractions below from overflowing
    // with huge margins; margins that leave no row or column return MIRELO_OK with output
    // unwritten.
    const long long up = std::max(margins->up, 0), down = std::max(margins->down, 0);
    const long long left = std::max(margins->left, 0), right = std::max(margins->right, 0);
    const long long outHeight = height - up - down;
    const long long outWidth = width - left - right;
    if (outHeight <= 0 || outWidth <= 0)
        return MIRELO_OK;
    // Each output row starts no later than its source row, so copying forward also works in
    // place.
    for (long long r = 0; r < outHeight; ++r)
        std::memmove(output + r * outWidth, input + (r + up) * width + left,
                     static_cast<std::size_t>(outWidth) * sizeof(T));
    return MIRELO_OK;
}

} // namespace

// Height comes before width here, unlike in MakeMaskByLine.
MIRELO_FUNC int edgeClip_8U(const unsigned char* input, unsigned char* output, int height,
                            int width, clipParam* margins, const char* path)
{
    return edgeClip(input, output, height, width, margins, path);
}

MIRELO_FUNC int edgeClip_16U(const unsigned short* input, unsigned short* output, int height,
                             int width, clipParam* margins, const char* path)
{
    return edgeClip(input, output, height, width, margins, path);
}

// Samples are moved as raw bytes, so NaN values pass through unchanged.
MIRELO_FUNC int edgeClip_32F(const float* input, float* output, int height, int width,
                             clipParam* margins, const char* path)
{
    return edgeClip(input, output, height, width, margins, path);
}
