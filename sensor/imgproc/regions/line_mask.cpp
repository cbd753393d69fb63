// GetLine2D and MakeMaskByLine: the line through two points and the mask of one of its sides.

#include "mirelo/regions.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/regions/line.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace {

// Which pixels a line mask fills: with `side` set those where s = A·column + B·row + C ≥ 0,
// with it clear the others, s evaluated in single precision in this order.
struct LineSide {
    mirelo::Line2D line;
    bool side;

    float rowTerm(int row) const { return static_cast<float>(row) * line.b; }
    bool fills(int column, float rowTerm) const
    {
        const float s = static_cast<float>(column) * line.a + rowTerm + line.c;
        return side ? (s >= 0.0f) : !(s >= 0.0f);
    }
};

// The rule applied to every pixel; for lines whose coefficients are not all finite, where s
// may be not-a-number.
void maskEveryPixel(const LineSide& test, const unsigned short* input, unsigned short* output,
                    int width, int height, unsigned short fill)
{
    for (int i = 0; i < height; ++i) {
        const std::size_t base = static_cast<std::size_t>(i) * width;
        const float rowTerm = test.rowTerm(i);
        for (int j = 0; j < width; ++j)
            output[base + j] = test.fills(j, rowTerm) ? fill : input[base + j];
    }
}

// With finite coefficients s never is not-a-number, and rounding keeps order: along a row s
// never falls when A ≥ 0 and never rises when A < 0, and down a column likewise with B. So
// each row fills one span at one end, [k, width) or [0, k); the rows whose span is not empty
// are one run of rows; and k moves one way from row to row. Each row's k is found by walking
// from the previous row's with the rule itself, so the pixels are exactly the rule's and the
// work is that of the rows and columns the filled region spans, and of its pixels.
void maskSpans(const LineSide& test, unsigned short* output, int width, int height, unsigned short fill)
{
    // `atEnd`: spans [k, width), where filling starts at k; otherwise spans [0, k), where it
    // stops at k. reached(j) is false before k and true from k on.
    const bool atEnd = (test.line.a >= 0.0f) == test.side;
    const auto reached = [&](int j, float rowTerm) { return test.fills(j, rowTerm) == atEnd; };
    const auto rowFills = [&](int i) {
        const float rowTerm = test.rowTerm(i);
        return atEnd ? reached(width - 1, rowTerm) : !reached(0, rowTerm);
    };

    // The run of rows that fill anything: [first, last).
    int first = 0, last = height;
    const bool top = rowFills(0), bottom = rowFills(height - 1);
    if (!top && !bottom)
        return;
    if (top != bottom) {
        // The row where filling starts (top clear) or stops (top set).
        int lo = 0, hi = height - 1; // rowFills(lo) == top, rowFills(hi) != top
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (rowFills(mid) == top ? lo : hi) = mid;
        }
        (top ? last : first) = hi;
    }

    // First guess: where s = 0 on the first row, then each row walks from the last one's k.
    const float rowTerm0 = test.rowTerm(first);
    int k = 0;
    if (test.line.a != 0.0f) {
        const double cross = -(static_cast<double>(rowTerm0) + test.line.c) / test.line.a;
        k = static_cast<int>(std::clamp(cross, 0.0, static_cast<double>(width)));
    }
    for (int i = first; i < last; ++i) {
        const float rowTerm = test.rowTerm(i);
        while (k > 0 && reached(k - 1, rowTerm))
            --k;
        while (k < width && !reached(k, rowTerm))
            ++k;
        unsigned short* row = output + static_cast<std::size_t>(i) * width;
        if (atEnd)
            std::fill(row + k, row + width, fill);
        else
            std::fill(row, row + k, fill);
    }
}

} // namespace

MIRELO_FUNC int MakeMaskByLine(const unsigned short* input, unsigned short* output, int width,
                               int height, float x1, float y1, float x2, float y2, bool side,
                               unsigned short fill)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const mirelo::Line2D line = mirelo::lineThroughPoints(x1, y1, x2, y2);
    if (!line.valid || (line.a == 0.0f && line.b == 0.0f && line.c == 0.0f))
        return MIRELO_OK;
    if (width <= 0 || height <= 0)
        return MIRELO_OK;
    const LineSide test{line, side};
    if (!std::isfinite(line.a) || !std::isfinite(line.b) || !std::isfinite(line.c)) {
        maskEveryPixel(test, input, output, width, height, fill);
        return MIRELO_OK;
    }
    // The pixels outside the filled region are the input's.
    if (output != input)
        std::memmove(output, input, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof *output);
    maskSpans(test, output, width, height, fill);
    return MIRELO_OK;
}
