// WLN: window-level clamp followed by a linear stretch.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/image_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The limits wl and wr are taken as 16-bit values (exchanged when wr < wl); the stretch is
// normalize_16U onto [min(specifymin, specifymax), max(...)], which leaves a constant image as
// it is. Results: 1; -1 / -2 null input / output; -4 null record, width or height below 1.
MIRELO_FUNC int WLN(const unsigned short* input, unsigned short* output, int width, int height,
                    const struWLNParam* param, const char* /*paramFile*/)
{
    if (const int rc = mirelo::checkImages(input, output).record(param).size(width, height).result();
        rc != MIRELO_OK)
        return rc;
    std::uint16_t lo = static_cast<std::uint16_t>(param->wl);
    std::uint16_t hi = static_cast<std::uint16_t>(param->wr);
    if (hi < lo)
        std::swap(lo, hi);
    const std::size_t count = mirelo::pixelCount(width, height);
    // A vector loop: each value depends on its own input alone (in place too).
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t v = input[i];
        output[i] = v < lo ? lo : (hi < v ? hi : v);  // std::min(std::max(v, lo), hi)
    }
    normalize_16U(output, output, width, height, std::min(param->specifymin, param->specifymax),
                  std::max(param->specifymin, param->specifymax));
    return MIRELO_OK;
}
