// ImgGainCorrect: gain map from a flat-field image.

#include "mirelo/defect.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Sums of a flat field taken in any order, and what decides whether they are exact: the smallest
// exponent field of a non-zero value and the largest of all (255: not finite).
struct FlatSums {
    double sum, absSum;
    std::uint32_t minField, maxField;
};

} // namespace

#define MIRELO_KERNELS "imgproc/defect/gain_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

// The sum of the flat field in double precision, value by value in order. When every partial
// sum of that order is exact, any order gives the same bits, and the sum is taken in vector
// lanes: that holds when all values are finite multiples of 2^k (k from the smallest exponent of
// a non-zero value) and their absolute sum stays below 2^(51 + k), one bit short of the double
// mantissa. Flat fields of counts or of averaged counts always qualify.
double flatSum(const float* flat, std::size_t count)
{
    const FlatSums s = MIRELO_SIMD_CALL(flatSums, flat, count);
    const int k = static_cast<int>(std::max(s.minField, 1u)) - 150;  // values are multiples of 2^k
    if (s.maxField < 255 && s.absSum < std::ldexp(1.0, 51 + k))
        return s.sum;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += flat[i];
    return sum;
}

} // namespace

int ImgGainCorrect(const float* flat, float* gain, int width, int height)
{
    if (const int rc = mirelo::checkImages(flat, gain).result(); rc != MIRELO_OK)
        return rc;
    if (width <= 0 || height <= 0)
        return MIRELO_OK;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // The mean is taken before any gain is written, so flat and gain may be one buffer.
    const float mean = static_cast<float>(flatSum(flat, count) / static_cast<double>(count));

    // Dark or dead pixels (0 or below) get the largest gain, mean / 0.001, instead of a
    // division by zero.
    // About 0.25 ns a pixel on one core; each band divides its own pixels.
    mirelo::forEachBand(static_cast<std::ptrdiff_t>(count), 0.25, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(gainOf, flat + b, gain + b, static_cast<std::size_t>(e - b), mean);
    }, std::ptrdiff_t(1) << 16);
    return MIRELO_OK;
}
