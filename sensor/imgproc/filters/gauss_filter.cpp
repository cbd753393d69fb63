// The gaussFilter family: smoothing with the kernel of getGaussker_32F through filter2D.

#include "mirelo/filters.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// Kernels beyond this many elements are refused rather than allocated.
constexpr unsigned long long kMaxKernelElements = 1ull << 26;

// Builds the normalised kernel in a temporary buffer, then hands it to `filter`, the filter2D
// function for the pixel type, which checks the images and does the correlation.
template <typename T, typename Filter>
int gaussFilter(const T* input, T* output, int width, int height, unsigned kw, unsigned kh,
                double sigma1, double sigma2, Filter filter)
{
    // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. 8192 x
    // 8192 is exactly 2^26 and is accepted. The INT_MAX tests keep the casts to int below exact.
    if (kw > INT_MAX || kh > INT_MAX ||
        static_cast<unsigned long long>(kw) * kh > kMaxKernelElements)
        return MIRELO_BAD_SIZE;
    // At least one element, so that a zero size still gives a non-null pointer and is not reported
    // as a null kernel.
    std::vector<float> kernel(std::max<std::size_t>(1, static_cast<std::size_t>(kw) * kh));
    // The sigmas enter only as their product, so 1 and 4 give the same round kernel as 2 and 2.
    const int made = getGaussker_32F(kernel.data(), static_cast<int>(kw), static_cast<int>(kh),
                                     sigma1, sigma2);
    // Reached for 0 x 0; a 0 x 5 kernel passes here and is refused by the filter's size check.
    if (made != MIRELO_OK)
        return made;
    return filter(input, output, width, height, kernel.data(), static_cast<int>(kw),
                  static_cast<int>(kh));
}

} // namespace

// Results: those of filter2D (1, -1 null input or output, -4 a size below 1), -2 when both
// kernel sizes are 0, -4 for a kernel of more than 2^26 elements.
MIRELO_FUNC int gaussFilter_8U(const unsigned char* input, unsigned char* output, int width,
                               int height, unsigned kernelWidth, unsigned kernelHeight,
                               double sigma1, double sigma2)
{
    return gaussFilter(input, output, width, height, kernelWidth, kernelHeight, sigma1, sigma2,
                       filter2D_8U);
}

MIRELO_FUNC int gaussFilter_16U(const unsigned short* input, unsigned short* output, int width,
                                int height, unsigned kernelWidth, unsigned kernelHeight,
                                double sigma1, double sigma2)
{
    return gaussFilter(input, output, width, height, kernelWidth, kernelHeight, sigma1, sigma2,
                       filter2D_16U);
}

MIRELO_FUNC int gaussFilter_32F(const float* input, float* output, int width, int height,
                                unsigned kernelWidth, unsigned kernelHeight, double sigma1,
                                double sigma2)
{
    // Tested ahead of the kernel, so a null image with a 0 x 0 kernel gives -1 here, but -2 in the
    // 8-bit and 16-bit functions.
    if (const int rc = mirelo::ArgCheck().inputAndOutput(input, output).result(); rc != MIRELO_OK)
        return rc;
    return gaussFilter(input, output, width, height, kernelWidth, kernelHeight, sigma1, sigma2,
                       filter2D_32F);
}
