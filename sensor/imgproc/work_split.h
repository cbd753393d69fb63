#pragma once

// When the image functions of this family use threads: only for images large enough that
// starting the OpenMP team costs less than it saves. Small images run on the calling thread.

#include "imgproc/parallel.h"

#include <cstddef>

namespace mirelo {

constexpr std::size_t kMinParallelPixels = std::size_t(1) << 17;

template <typename F>
void forEachBandIfLarge(int rows, std::size_t pixelsPerRow, F&& f)
{
    if (rows <= 0)
        return;
    if (static_cast<std::size_t>(rows) * pixelsPerRow < kMinParallelPixels)
        f(0, rows);
    else
        forEachBand(rows, f);
}

} // namespace mirelo
