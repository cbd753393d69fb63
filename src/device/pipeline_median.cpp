#include "device/image_pipeline.h"

#include "mirelo/denoise.h"

#include <algorithm>

// The exact median of the sensor library, which uses the same mirror border (row −1 is row 1)
// and selects without sorting each window.
int medianFilter(const ImageAccessor& in, ImageAccessor& out, int radius)
{
    if (in.empty())
        return -1;
    if (in.type < 3 || in.type > 6)
        return 1;
    if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
    Median_Blur(in.pixels, out.pixels, in.width, in.height, std::max(radius, 0), in.type);
    return 1;
}
