// The filter2D family: correlation of an 8-bit, 16-bit or float image with a kernel.

#include "mirelo/filters.h"
#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/filters/correlate.h"

namespace {

template <typename T>
int filter2D(const T* input, T* output, int width, int height, const float* kernel, int kw, int kh)
{
    if (const int rc = mirelo::ArgCheck().inputAndOutput(input, output).pointer(kernel).size(width, height)
                           .size(kw, kh).result();
        rc != MIRELO_OK)
        return rc;
    mirelo::correlate(input, output, width, height, kernel, kw, kh, nullptr);
    return MIRELO_OK;
}

} // namespace

// Border as ImageConv. Results: 1; -1 null input or output; -3 null kernel; -4 width, height or a
// kernel size below 1.
MIRELO_FUNC int filter2D_8U(const unsigned char* input, unsigned char* output, int width,
                            int height, const float* kernel, int kernelWidth, int kernelHeight)
{
    return filter2D(input, output, width, height, kernel, kernelWidth, kernelHeight);
}

MIRELO_FUNC int filter2D_16U(const unsigned short* input, unsigned short* output, int width,
                             int height, const float* kernel, int kernelWidth, int kernelHeight)
{
    return filter2D(input, output, width, height, kernel, kernelWidth, kernelHeight);
}

MIRELO_FUNC int filter2D_32F(const float* input, float* output, int width, int height,
                             const float* kernel, int kernelWidth, int kernelHeight)
{
    return filter2D(input, output, width, height, kernel, kernelWidth, kernelHeight);
}
