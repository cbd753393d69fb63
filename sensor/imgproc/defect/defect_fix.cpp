// ImgFix: fills defective pixels from the good pixels around them, growing inwards pass by pass.
//
// State: a mark byte per pixel (1 defective, 0 good) and the list of defects still open.
// A pass visits only the open defects. A defect is filled once one of its four neighbours is
// good, with the mean of the good output pixels of its window. Pixels fixed in a pass are
// marked good only after the pass, so within a pass every source is a pixel that was good when
// the pass began, and the order of the list does not matter: a cluster loses one ring per pass.

#include "mirelo/defect.h"

#include "imgproc/base/arg_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A map value marks a defect when its truncated, clamped value (0..255) is not 0: 1 or more.
// Values below 1, negatives and NaN are good.
inline bool marksDefect(float m)
{
    return m >= 1.0f;
}

struct Window {
    int x0, x1, y0, y1;
};

// Mean of the good pixels of the window, single precision; false when there is none.
inline bool meanOfGood(const float* out, const std::uint8_t* mark, int width, const Window& w,
                       float& mean)
{
    float sum = 0.0f;
    int count = 0;
    for (int y = w.y0; y <= w.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (int x = w.x0; x <= w.x1; ++x) {
            if (mark[row + x] == 0) {
                sum += out[row + x];
                ++count;
            }
        }
    }
    if (count == 0)
        return false;
    mean = sum / static_cast<float>(count);
    return true;
}

} // namespace

int ImgFix(const float* input, float* output, const float* map, int width, int height,
           int radius, int type, int passes)
{
    if (const int rc = mirelo::checkImages(input, output)
                           .pointer(map, MIRELO_FIX_NULL_MAP)
                           .require(type == MIRELO_32F, MIRELO_FIX_BAD_TYPE)
                           .result();
        rc != MIRELO_OK)
        return rc;
    if (width <= 0 || height <= 0)
        return MIRELO_OK;

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // One streaming pass copies the input, marks the defects and lists them, in blocks that
    // the compiler vectorises; a block without defects costs little more than its copy.
    std::unique_ptr<std::uint8_t[]> mark(new std::uint8_t[count]);
    std::uint8_t* marks = mark.get();
    std::vector<std::size_t> open;
    constexpr std::size_t kBlock = 32;
    const std::size_t whole = count - count % kBlock;
    const bool copy = input != output;
    for (std::size_t b = 0; b < whole; b += kBlock) {
        if (copy)
            std::memcpy(output + b, input + b, kBlock * sizeof(float));
        unsigned any = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            const std::uint8_t m = marksDefect(map[b + k]) ? 1 : 0;
            marks[b + k] = m;
            any |= m;
        }
        if (any != 0) {
            for (std::size_t k = 0; k < kBlock; ++k)
                if (marks[b + k] != 0)
                    open.push_back(b + k);
        }
    }
    for (std::size_t i = whole; i < count; ++i) {
        if (copy)
            output[i] = input[i];
        marks[i] = marksDefect(map[i]) ? 1 : 0;
        if (marks[i] != 0)
            open.push_back(i);
    }
    if (open.empty())
        return MIRELO_OK;

    // A radius beyond the image reaches no further pixel; a negative one leaves only the
    // pixel itself, which is defective.
    const int r = std::clamp(radius, 0, std::max(width, height));
    const int maxPasses = std::max(passes, 1);

    std::vector<std::size_t> fixed;
    std::vector<std::size_t> still;
    for (int pass = 0; pass < maxPasses && !open.empty(); ++pass) {
        fixed.clear();
        still.clear();
        for (const std::size_t i : open) {
            const int x = static_cast<int>(i % static_cast<std::size_t>(width));
            const int y = static_cast<int>(i / static_cast<std::size_t>(width));
            const std::size_t up = static_cast<std::size_t>(std::max(y - 1, 0)) * width + x;
            const std::size_t down = static_cast<std::size_t>(std::min(y + 1, height - 1)) * width + x;
            const std::size_t left = static_cast<std::size_t>(y) * width + std::max(x - 1, 0);
            const std::size_t right = static_cast<std::size_t>(y) * width + std::min(x + 1, width - 1);
            const bool reachable =
                mark[up] == 0 || mark[down] == 0 || mark[left] == 0 || mark[right] == 0;
            float mean = 0.0f;
            if (reachable) {
                const Window w{std::max(x - r, 0), std::min(x + r, width - 1),
                               std::max(y - r, 0), std::min(y + r, height - 1)};
                if (meanOfGood(output, marks, width, w, mean)) {
                    output[i] = mean;
                    fixed.push_back(i);
                    continue;
                }
            }
            still.push_back(i);
        }
        for (const std::size_t i : fixed)
            mark[i] = 0;
        open.swap(still);
    }
    return MIRELO_OK;
}
