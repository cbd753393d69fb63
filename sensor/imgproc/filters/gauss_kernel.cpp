// getGaussker_32F / getGaussker_64F: normalised Gaussian kernels.

#include "mirelo/filters.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"

#include <cmath>
#include <cstddef>

namespace {

// Offsets are counted from the integer halves width/2 and height/2, so an even size has one
// more element on the negative side. The sum is taken in double over the stored values.
template <typename K> int gaussKernel(K* kernel, int width, int height, double sigma1, double sigma2)
{
    if (const int rc = mirelo::ArgCheck().pointer(kernel, MIRELO_NULL_FIRST)
                           .require(width > 0 || height > 0, MIRELO_KERNEL_BAD_SIZE).result();
        rc != MIRELO_OK)
        return rc;
    if (!(sigma1 > 0.0))
        sigma1 = 1.0;
    if (!(sigma2 > 0.0))
        sigma2 = 1.0;
    const double s = 1.0 / (2.0 * sigma1 * sigma2);
    double sum = 0.0;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const double dx = j - width / 2;
            const double dy = i - height / 2;
            const K v = static_cast<K>(std::exp(-(dx * dx + dy * dy) * s));
            kernel[static_cast<std::size_t>(i) * width + j] = v;
            sum += v;
        }
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            K& v = kernel[static_cast<std::size_t>(i) * width + j];
            v = static_cast<K>(v / sum);
        }
    return MIRELO_OK;
}

} // namespace

// Results: 1; -1 null kernel; -2 width and height both 0 or less (a kernel with one size 0 has
// no elements and gives 1). A sigma that is 0, negative or not a number counts as 1.
MIRELO_FUNC int getGaussker_32F(float* kernel, int width, int height, double sigma1, double sigma2)
{
    return gaussKernel(kernel, width, height, sigma1, sigma2);
}

MIRELO_FUNC int getGaussker_64F(double* kernel, int width, int height, double sigma1, double sigma2)
{
    return gaussKernel(kernel, width, height, sigma1, sigma2);
}
