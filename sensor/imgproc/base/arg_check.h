#pragma once

// The argument check the image functions open with, written once.
//
// Each step runs only while the steps before it passed, so the first argument that fails, in
// the order the steps are written, gives the result; the order is part of each function's
// contract (a null output is reported before a bad type, or after it, as the function says).
//
//   const int rc = mirelo::checkImages(in, out).type(type, kAccept16U).size(width, height).result();
//   if (rc != MIRELO_OK)
//       return rc;
//
// Nothing is written and nothing is allocated: a failing call leaves the output untouched.

#include "imgproc/base/dispatch.h"
#include "mirelo/imgmat.h"
#include "mirelo/results.h"

namespace mirelo {

class ArgCheck {
public:
    // -1 when the input (the first pointer) is null.
    ArgCheck& input(const void* p) { return require(p != nullptr, MIRELO_NULL_FIRST); }
    // -2 when the output (the second pointer) is null.
    ArgCheck& output(const void* p) { return require(p != nullptr, MIRELO_NULL_SECOND); }
    // -1 when either is null, for the functions that do not tell the two apart.
    ArgCheck& inputAndOutput(const void* in, const void* out)
    {
        return require(in != nullptr && out != nullptr, MIRELO_NULL_FIRST);
    }
    // A further pointer (kernel, region, overlay, map) with the code its function gives.
    ArgCheck& pointer(const void* p, int code = MIRELO_NULL_THIRD) { return require(p != nullptr, code); }
    // -4 when the parameter record is null.
    ArgCheck& record(const void* p) { return require(p != nullptr, MIRELO_NULL_RECORD); }
    // -3 when the pixel type is not among the accepted grey types (dispatch.h's masks).
    ArgCheck& type(int pixelType, unsigned accept)
    {
        return require(dispatchGrey(pixelType, accept, [](auto) { return MIRELO_OK; }) == MIRELO_OK,
                       MIRELO_BAD_TYPE);
    }
    // -4 when width or height is below 1.
    ArgCheck& size(int width, int height) { return require(width >= 1 && height >= 1, MIRELO_BAD_SIZE); }
    // -4 when a radius or kernel dimension is below 1.
    ArgCheck& atLeastOne(int value) { return require(value >= 1, MIRELO_BAD_SIZE); }
    // imgmat arguments: `code` when the image has no data; -3 when two images differ in cols or
    // rows.
    ArgCheck& image(const imgmat& m, int code) { return require(m.data != nullptr, code); }
    ArgCheck& sameSize(const imgmat& a, const imgmat& b)
    {
        return require(a.cols == b.cols && a.rows == b.rows, MIRELO_SIZE_MISMATCH);
    }
    // Any other condition with its function's own code.
    ArgCheck& require(bool holds, int code)
    {
        if (rc_ == MIRELO_OK && !holds)
            rc_ = code;
        return *this;
    }

    int result() const { return rc_; }
    bool passed() const { return rc_ == MIRELO_OK; }

private:
    int rc_ = MIRELO_OK;
};

// The usual opening: -1 for a null input, then -2 for a null output.
inline ArgCheck checkImages(const void* input, const void* output)
{
    return ArgCheck().input(input).output(output);
}

} // namespace mirelo
