// ImgGainCorrect: gain map from a flat-field image.

#include "mirelo/defect.h"

#include <algorithm>
#include <cstddef>

int ImgGainCorrect(const float* flat, float* gain, int width, int height)
{
    if (flat == nullptr)
        return MIRELO_NULL_FIRST;
    if (gain == nullptr)
        return MIRELO_NULL_SECOND;
    if (width <= 0 || height <= 0)
        return MIRELO_OK;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // The mean is taken before any gain is written, so flat and gain may be one buffer.
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += flat[i];
    const float mean = static_cast<float>(sum / static_cast<double>(count));

    // Dark or dead pixels (0 or below) get the largest gain, mean / 0.001, instead of a
    // division by zero.
    for (std::size_t i = 0; i < count; ++i)
        gain[i] = mean / std::max(flat[i], 0.001f);
    return MIRELO_OK;
}
