// Convert_Grey: a grey image to another grey pixel type, value by value, clamped and truncated.
//
// The kernels go block by block through a buffer of the output type, so that an output that
// is the input's own storage and no wider is written in place; float to 16-bit (the
// enhancement's conversion) goes eight pixels at a time in vector registers. Separate buffers
// are converted in runs on the band threads; in place the conversion runs in one pass, as a
// band could otherwise overwrite pixels that another has yet to read.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#define MIRELO_KERNELS "imgproc/tone/convert_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

constexpr std::ptrdiff_t kConvertRun = std::ptrdiff_t(1) << 16; // pixels per band

template <typename D, typename S>
void convert(const S* in, void* output, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(output);
    const auto n = static_cast<std::ptrdiff_t>(count);
    if (static_cast<const void*>(in) == output && sizeof(D) <= sizeof(S)) {
        MIRELO_SIMD_CALL(convertRun<D>, in, out, n);
        return;
    }
    // Any other overlap of the two images: the input is read from a copy.
    const std::size_t bytes = count * (sizeof(D) > sizeof(S) ? sizeof(D) : sizeof(S));
    std::vector<S> copy;
    const S* src = in;
    if (mirelo::buffersOverlap(in, output, bytes)) {
        copy.assign(in, in + count);
        src = copy.data();
    }
    mirelo::forEachBand(n, 0.25, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        MIRELO_SIMD_CALL(convertRun<D>, src + b, out + b * std::ptrdiff_t(sizeof(D)), e - b);
    }, kConvertRun);
}

} // namespace

MIRELO_FUNC int Convert_Grey(const void* input, int inputType, void* output, int outputType, int width,
                             int height)
{
    constexpr unsigned kGrey = mirelo::kAcceptGrey4;
    if (const int rc = mirelo::checkImages(input, output).type(outputType, kGrey).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    return mirelo::dispatchGreyOnly<kGrey>(inputType, [&](auto from) {
        using S = decltype(from);
        const S* in = static_cast<const S*>(input);
        return mirelo::dispatchGreyOnly<kGrey>(outputType, [&](auto to) {
            convert<decltype(to)>(in, output, count);
            return MIRELO_OK;
        });
    });
}
