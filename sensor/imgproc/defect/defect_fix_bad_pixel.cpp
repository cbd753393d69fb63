// FixBadPixel: single-pass 3 x 3 defect fill that reads only the input.

#include "mirelo/defect.h"

#include "imgproc/base/arg_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Good when the map value is below 0.01 (NaN is therefore defective).
inline bool isGood(float m)
{
    return m < 0.01f;
}

// Needs in and out to be separate buffers: a defect averages input values from the rows above and
// below, so a mean written into the input would feed later means. No filled value serves as a
// source, so the visiting order does not matter.
void fill(const float* in, float* out, const float* map, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const int y0 = std::max(y - 1, 0);
        const int y1 = std::min(y + 1, height - 1);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (isGood(map[i])) {
                out[i] = in[i];
                continue;
            }
            // The window is cut at the image edge, not mirrored: a corner defect has at most three
            // sources.
            const int x0 = std::max(x - 1, 0);
            const int x1 = std::min(x + 1, width - 1);
            float sum = 0.0f;
            int count = 0;
            for (int yy = y0; yy <= y1; ++yy) {
                const std::size_t row = static_cast<std::size_t>(yy) * width;
                for (int xx = x0; xx <= x1; ++xx) {
                    // The defect itself fails this test, so its own value stays out of the mean.
                    if (isGood(map[row + xx])) {
                        sum += in[row + xx];
                        ++count;
                    }
                }
            }
            // In a 3 x 3 block of defects the centre has no source and becomes 0.
            out[i] = count > 0 ? sum / static_cast<float>(count) : 0.0f;
        }
    }
}

} // namespace

int FixBadPixel(const float* input, float* output, const float* map, int width, int height)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    // Returning here also keeps a negative size from turning into a huge count below.
    if (width <= 0 || height <= 0)
        return MIRELO_OK;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A null map counts as no defects; memcpy must not get the same buffer twice.
    if (map == nullptr) {
        if (input != output)
            std::memcpy(output, input, count * sizeof(float));
        return MIRELO_OK;
    }
    if (input == output) {
        // The fill reads neighbours of the input, so in place it works on a temporary.
        std::vector<float> result(count);
        fill(input, result.data(), map, width, height);
        std::memcpy(output, result.data(), count * sizeof(float));
    } else {
        fill(input, output, map, width, height);
    }
    return MIRELO_OK;
}
