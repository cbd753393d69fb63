#pragma once

// The one correlation of the image functions (ImageConv, the filter2D family, the Gaussian
// filters): output(y, x) = sum of k[u * kw + v] * E(y - kh/2 + u, x - kw/2 + v), E the input
// converted to float and mirror-extended (folded where the kernel is wider than the image).
// Each pixel's products are summed in kernel order in single precision, so the result does not
// depend on the instruction set or the number of threads. Input and output may overlap.
// With a mask, pixels whose mask byte is 0 receive their input value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelo {

// The rank-one test of ImageConv: true when the kernel (both sizes at least 2) is the product
// of a column factor and a row factor, which it then returns (every row a multiple of the
// first row that is not all zero, within a relative 1e-5; zero entries facing zero entries).
bool splitRankOne(const float* k, int kw, int kh, std::vector<float>& column, std::vector<float>& row);

// The input rows of a window of n rows moving down a band, kept in n slots of `stride` floats
// and reused while they stay in the window, so that each input row is filled about once per band.
class RowRing {
public:
    RowRing(float* storage, std::size_t stride, int slots)
        : storage_(storage), stride_(stride), tag_(slots, -1)
    {
    }

    // rows[u] = the slot holding input row need[u]; fill(index, slot) writes the rows not held.
    template <typename Fill>
    void fetch(const std::vector<int>& need, std::vector<const float*>& rows, Fill&& fill)
    {
        const std::size_t n = need.size();
        for (std::size_t u = 0; u < n; ++u) {
            const auto held = std::find(tag_.begin(), tag_.end(), need[u]);
            rows[u] = held != tag_.end() ? storage_ + (held - tag_.begin()) * stride_ : nullptr;
        }
        for (std::size_t u = 0; u < n; ++u) {
            if (rows[u])
                continue;
            // A slot whose row this window does not need; one exists for every missing row.
            std::size_t slot = 0;
            while (std::find(need.begin(), need.end(), tag_[slot]) != need.end())
                ++slot;
            tag_[slot] = need[u];
            float* row = storage_ + slot * stride_;
            fill(need[u], row);
            for (std::size_t v = u; v < n; ++v)
                if (need[v] == need[u])
                    rows[v] = row;
        }
    }

private:
    float* storage_;
    std::size_t stride_;
    std::vector<int> tag_;
};

// The rank-one correlation: the column factor (kh values) then the row factor (kw values), the
// result of correlate with the column factor followed by correlate with the row factor, computed
// band by band without an intermediate image. Input and output may overlap.
void correlateSeparable(const float* in, float* out, int w, int h, const float* column, int kh,
                        const float* row, int kw);

template <typename T>
void correlate(const T* in, T* out, int w, int h, const float* k, int kw, int kh,
               const std::uint8_t* mask);

} // namespace mirelo
