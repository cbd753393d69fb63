// AddWaterMask: blends an overlay image into an image with a given opacity.
//
// Only overlay pixels that are not 0 are blended, so an overlay drawn on black leaves the rest
// of the image alone. The blend is computed in double precision and clamped to the sample range;
// for float samples the range is the whole finite range, negative values included.

#include "mirelo/regions.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>

#define MIRELO_KERNELS "imgproc/regions/water_mask_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

using mirelo::generic::blendSample;

template <typename S>
void blend(S* out, const S* overlay, int width, int height, int ow, int oh, int x, int y,
           int channels, double alpha)
{
    const int lastRow = static_cast<int>(std::min<long long>(height, static_cast<long long>(oh) + y));
    const int lastCol = static_cast<int>(std::min<long long>(width, static_cast<long long>(ow) + x));
    const double keep = 1.0 - alpha;
    for (int row = y; row < lastRow; ++row) {
        const S* o = overlay + static_cast<std::size_t>(row - y) * ow * channels;
        S* p = out + (static_cast<std::size_t>(row) * width + x) * channels;
        if (channels == 1) {
            MIRELO_SIMD_CALL(blendGreyRow<S>, p, o, lastCol - x, alpha, keep);
            continue;
        }
        for (int col = x; col < lastCol; ++col, o += channels, p += channels) {
            if (o[0] != 0 || o[1] != 0 || o[2] != 0) {
                for (int c = 0; c < 3; ++c)
                    p[c] = blendSample<S>(o[c] * alpha + p[c] * keep);
            }
        }
    }
}

} // namespace

MIRELO_FUNC int AddWaterMask(const void* input, void* output, const void* overlay, int width,
                             int height, int overlayWidth, int overlayHeight, int x, int y,
                             int type, float alpha)
{
    if (const int rc = mirelo::checkImages(input, output).pointer(overlay).result(); rc != MIRELO_OK)
        return rc;

    int channels = 1;
    if (type == 1 || type == 9)
        channels = 3;
    else if (type == 2 || type == 7)
        channels = 4;
    int sampleBytes = 0;
    switch (type) {
    case 1: case 2: case 3: case 7: sampleBytes = 1; break;
    case 4: case 9: sampleBytes = 2; break;
    case 6: sampleBytes = 4; break;
    default: return MIRELO_OK; // not a blendable type: the output is left as it is
    }

    if (output != input && width > 0 && height > 0)
        std::memmove(output, input, static_cast<std::size_t>(width) * height * channels * sampleBytes);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (width <= 0 || height <= 0 || overlayWidth <= 0 || overlayHeight <= 0)
        return MIRELO_OK;

    switch (sampleBytes) {
    case 1:
        blend(static_cast<std::uint8_t*>(output), static_cast<const std::uint8_t*>(overlay), width,
              height, overlayWidth, overlayHeight, x, y, channels, alpha);
        break;
    case 2:
        blend(static_cast<std::uint16_t*>(output), static_cast<const std::uint16_t*>(overlay), width,
              height, overlayWidth, overlayHeight, x, y, channels, alpha);
        break;
    default:
        blend(static_cast<float*>(output), static_cast<const float*>(overlay), width, height,
              overlayWidth, overlayHeight, x, y, channels, alpha);
        break;
    }
    return MIRELO_OK;
}
