#pragma once

// The one correlation of the image functions (ImageConv, the filter2D family, the Gaussian
// filters): output(y, x) = sum of k[u * kw + v] * E(y - kh/2 + u, x - kw/2 + v), E the input
// converted to float and mirror-extended (folded where the kernel is wider than the image).
// Each pixel's products are summed in kernel order in single precision, so the result does not
// depend on the instruction set or the number of threads. Input and output may overlap.
// With a mask, pixels whose mask byte is 0 receive their input value.

#include <cstdint>

namespace mirelo {

template <typename T>
void correlate(const T* in, T* out, int w, int h, const float* k, int kw, int kh,
               const std::uint8_t* mask);

} // namespace mirelo
