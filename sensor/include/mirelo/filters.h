#pragma once

// Linear neighbourhood filters of Mirelo: box mean, unsharp masking, correlation with a kernel,
// Gaussian smoothing and Gaussian kernels.
//
// Images are one plane, row by row without padding (image_types.h). Borders are extended by
// mirroring without repeating the edge pixel; an extension wider than the image folds back
// again and again, so small images (down to 1 x 1) are filtered without reading outside them.
// Filtering is a correlation: the kernel is not flipped, and its anchor is (kw/2, kh/2), so an
// even size reaches one element further to the top and left. Input and output may be the same
// buffer. Results: MIRELO_OK (1), -1 first pointer null, -2 second pointer null, further codes
// per function.

#include "mirelo/export.h"
#include "mirelo/results.h"

// Result code of the kernel functions beyond the shared ones.
enum MireloKernelResult {
    MIRELO_KERNEL_BAD_SIZE = -2  // getGaussker_*: width and height both 0 or less
};

class struUSMParam;

// Mean over a (2r+1) x (2r+1) window. Pixel types 8U, 16U, 16S, 32F, 64F (else -3); a radius
// below 1 counts as 1. Integer results are rounded (+0.5, truncated toward zero, clamped to the
// type); float results are clamped to [smallest positive normal value, largest value].
MIRELO_FUNC int Box_Filter(const void* input, void* output, int width, int height, int type,
                           int radius);

// Unsharp masking with a box window on 16-bit images: v + amount * (2r+1)^2 * (v - mean).
// With `normalise` the result is first stretched to 0..65535. A negative radius counts as 0
// (the window is the pixel itself). Results are clamped to 0..65535 and truncated.
MIRELO_FUNC int USM_BOX(const unsigned short* input, unsigned short* output, int width,
                        int height, int radius, float amount, bool normalise);

// USM_BOX with the radius, amount and normalise flag of `param`. Pixel type must be 16U
// (else -3, output untouched); a null `param` gives -4. A non-empty `paramFile` replaces the
// record by one built from that file first.
MIRELO_FUNC int USM_EX(const void* input, void* output, int width, int height, int type,
                       struUSMParam* param, const char* paramFile);

// Unsharp masking with a (2r+1) x (2r+1) Gaussian of `sigma` on 16-bit images. When `mask` is
// given it receives 1 where threshold <= |v - blurred| and 0 elsewhere. -4 when width, height
// or radius is below 1.
MIRELO_FUNC int USM_Gaussian(const unsigned short* input, unsigned short* output, int width,
                             int height, int radius, float amount, int threshold, float sigma,
                             unsigned char* mask);

// Correlation of a float image with a kernelWidth x kernelHeight kernel. A rank-one kernel
// (both sizes at least 2) is applied as a column pass then a row pass and ignores the mask;
// otherwise pixels whose mask byte is 0 keep their input value. -3 null kernel, -4 a size
// below 1.
MIRELO_FUNC int ImageConv(const float* input, float* output, const float* kernel, int width,
                          int height, int kernelWidth, int kernelHeight,
                          const unsigned char* mask);

// Correlation with a kernel (ImageConv without the rank-one split and the mask), single-precision
// sums. Integer inputs are converted to float first; integer results are clamped to the type and
// truncated. -1 when input or output is null, -3 null kernel, -4 width, height or a kernel size
// below 1.
MIRELO_FUNC int filter2D_8U(const unsigned char* input, unsigned char* output, int width,
                            int height, const float* kernel, int kernelWidth, int kernelHeight);
MIRELO_FUNC int filter2D_16U(const unsigned short* input, unsigned short* output, int width,
                             int height, const float* kernel, int kernelWidth,
                             int kernelHeight);
MIRELO_FUNC int filter2D_32F(const float* input, float* output, int width, int height,
                             const float* kernel, int kernelWidth, int kernelHeight);

// Gaussian smoothing: the kernel of getGaussker_32F applied with the filter2D member of the
// same type. Returns the filter's result or the kernel function's error; -4 for a kernel too
// large to allocate.
MIRELO_FUNC int gaussFilter_8U(const unsigned char* input, unsigned char* output, int width,
                               int height, unsigned kernelWidth, unsigned kernelHeight,
                               double sigma1, double sigma2);
MIRELO_FUNC int gaussFilter_16U(const unsigned short* input, unsigned short* output, int width,
                                int height, unsigned kernelWidth, unsigned kernelHeight,
                                double sigma1, double sigma2);
MIRELO_FUNC int gaussFilter_32F(const float* input, float* output, int width, int height,
                                unsigned kernelWidth, unsigned kernelHeight, double sigma1,
                                double sigma2);

// Gaussian kernel exp(-(dx^2 + dy^2) / (2 sigma1 sigma2)) normalised to sum 1, offsets counted
// from (width/2, height/2). A sigma of 0 or less counts as 1. -1 null kernel, -2 when width and
// height are both 0 or less.
MIRELO_FUNC int getGaussker_32F(float* kernel, int width, int height, double sigma1,
                                double sigma2);
MIRELO_FUNC int getGaussker_64F(double* kernel, int width, int height, double sigma1,
                                double sigma2);
