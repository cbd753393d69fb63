// ImageConv: correlation of a float image with an arbitrary kernel, split into a column pass and
// a row pass when the kernel has rank one.

#include "mirelo/filters.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/filters/correlate.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace mirelo {

// A kernel of rank one is the product of a column factor and a row factor. The row factor is
// the first row that is not all zero (the reference row); each row's column factor is its ratio
// to the reference row, taken at the first non-zero entry, and the other entries' ratios must
// agree with it within a relative 1e-5. Zero entries must face zero entries; an all-zero row
// has factor 0. Kernels narrower or lower than 2 are never split.
bool splitRankOne(const float* k, int kw, int kh, std::vector<float>& column, std::vector<float>& row)
{
    if (kw < 2 || kh < 2)
        return false;
    const auto at = [&](int u, int v) { return k[static_cast<std::size_t>(u) * kw + v]; };
    const auto zeroRow = [&](int u) {
        for (int v = 0; v < kw; ++v)
            if (at(u, v) != 0.0f)
                return false;
        return true;
    };
    int ref = 0;
    while (ref < kh && zeroRow(ref))
        ++ref;
    if (ref == kh)
        return false;
    column.assign(kh, 0.0f);
    for (int u = 0; u < kh; ++u) {
        if (u == ref) {
            column[u] = 1.0f;
            continue;
        }
        if (zeroRow(u))
            continue;
        bool first = true;
        float ratio = 0.0f;
        for (int v = 0; v < kw; ++v) {
            const float a = at(u, v);
            const float b = at(ref, v);
            if (b == 0.0f || a == 0.0f) {
                if (a != b)
                    return false;
                continue;
            }
            const float q = a / b;
            if (first) {
                ratio = q;
                first = false;
            } else if (!(std::fabs(static_cast<double>(q) - ratio) <= 1e-5 * std::fabs(static_cast<double>(ratio)))) {
                return false;
            }
        }
        column[u] = ratio;
    }
    row.assign(k + static_cast<std::size_t>(ref) * kw, k + static_cast<std::size_t>(ref + 1) * kw);
    return true;
}

} // namespace mirelo

// Border: mirror, kh/2 rows above, kh - kh/2 - 1 below, kw/2 columns left, kw - kw/2 - 1 right.
// Results: 1; -1 / -2 / -3 null input / output / kernel; -4 width, height or a kernel size
// below 1.
MIRELO_FUNC int ImageConv(const float* input, float* output, const float* kernel, int width,
                          int height, int kernelWidth, int kernelHeight,
                          const unsigned char* mask)
{
    if (const int rc = mirelo::checkImages(input, output).pointer(kernel).size(width, height)
                           .size(kernelWidth, kernelHeight).result();
        rc != MIRELO_OK)
        return rc;
    std::vector<float> column, row;
    if (mirelo::splitRankOne(kernel, kernelWidth, kernelHeight, column, row)) {
        mirelo::correlateSeparable(input, output, width, height, column.data(), kernelHeight,
                                   row.data(), kernelWidth);
    } else {
        mirelo::correlate(input, output, width, height, kernel, kernelWidth, kernelHeight, mask);
    }
    return MIRELO_OK;
}
