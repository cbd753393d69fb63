// GetLine2D and MakeMaskByLine: the line through two points and the mask of one of its sides.

#include "mirelo/regions.h"

#include "imgproc/regions/line.h"

#include <cstddef>
#include <cstdint>

MIRELO_FUNC void GetLine2D(float x1, float y1, float x2, float y2, float* A, float* B, float* C)
{
    const mirelo::Line2D line = mirelo::lineThroughPoints(x1, y1, x2, y2);
    if (A)
        *A = line.a;
    if (B)
        *B = line.b;
    if (C)
        *C = line.c;
}

MIRELO_FUNC int MakeMaskByLine(const unsigned short* input, unsigned short* output, int width,
                               int height, float x1, float y1, float x2, float y2, bool side,
                               unsigned short fill)
{
    if (!input)
        return -1;
    if (!output)
        return -2;
    const mirelo::Line2D line = mirelo::lineThroughPoints(x1, y1, x2, y2);
    if (!line.valid || (line.a == 0.0f && line.b == 0.0f && line.c == 0.0f))
        return 1;
    // side set: fill where s >= 0; side clear: fill where s < 0.
    for (int i = 0; i < height; ++i) {
        const std::size_t base = static_cast<std::size_t>(i) * width;
        const float rowTerm = static_cast<float>(i) * line.b;
        for (int j = 0; j < width; ++j) {
            const float s = static_cast<float>(j) * line.a + rowTerm + line.c;
            const bool fillHere = side ? (s >= 0.0f) : !(s >= 0.0f);
            output[base + j] = fillHere ? fill : input[base + j];
        }
    }
    return 1;
}
