#include "device/image_pipeline.h"

#include <algorithm>
#include <vector>

namespace {

// Mirror without repeating the edge (row −1 is row 1); folds again for windows wider than the
// image, and a single row or column maps onto itself.
int reflect(int i, int n)
{
    if (n <= 1)
        return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

template <typename T>
void medianTyped(const T* src, T* dst, int w, int h, int r)
{
    const int side = 2 * r + 1;
    const int rank = side * side / 2;
    std::vector<int> columns(std::size_t(w) + 2 * std::size_t(r));
    for (int x = -r; x < w + r; ++x)
        columns[std::size_t(x + r)] = reflect(x, w);
    std::vector<T> result(std::size_t(w) * std::size_t(h));
    std::vector<T> window(std::size_t(side) * side);
    std::vector<const T*> rows(side);
    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < side; ++k)
            rows[k] = src + std::size_t(reflect(y + k - r, h)) * w;
        for (int x = 0; x < w; ++x) {
            std::size_t n = 0;
            for (int k = 0; k < side; ++k)
                for (int c = 0; c < side; ++c)
                    window[n++] = rows[k][columns[std::size_t(x + c)]];
            std::nth_element(window.begin(), window.begin() + rank, window.end());
            result[std::size_t(y) * w + x] = window[rank];
        }
    }
    std::copy(result.begin(), result.end(), dst);
}

} // namespace

int medianFilter(const ImageAccessor& in, ImageAccessor& out, int radius)
{
    if (in.empty())
        return -1;
    if (in.type < 3 || in.type > 6)
        return 1;
    preparePipelineOutput(in, out);
    const int r = std::max(radius, 0);
    switch (in.type) {
    case 3: medianTyped(in.as<std::uint8_t>(), out.as<std::uint8_t>(), in.width, in.height, r); break;
    case 4: medianTyped(in.as<std::uint16_t>(), out.as<std::uint16_t>(), in.width, in.height, r); break;
    case 5: medianTyped(in.as<std::int16_t>(), out.as<std::int16_t>(), in.width, in.height, r); break;
    case 6: medianTyped(in.as<float>(), out.as<float>(), in.width, in.height, r); break;
    }
    return 1;
}
