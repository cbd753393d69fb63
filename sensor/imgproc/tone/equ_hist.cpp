// EquHist: multiplies every value by the share of pixels at or below it,
// out = v · C(v) rounded. C is formed from the exact cumulative count, so C of the largest
// occurring value is exactly 1 and that value maps to itself.

#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/saturate.h"
#include "imgproc/tone/lut.h"

#include <vector>

namespace {

template <typename T>
void equalise(const T* in, T* out, std::size_t count)
{
    // Complete histogram before any output is written: in-place calls are safe.
    std::vector<std::uint64_t> hist(mirelo::kLutSize<T>, 0);
    if constexpr (sizeof(T) == 1) {
        // Four partial histograms: runs of equal values would otherwise wait on one counter.
        // A count below 2^31 pixels fits each of them.
        std::vector<std::uint32_t> part(4 * 256, 0);
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            ++part[in[i]];
            ++part[256 + in[i + 1]];
            ++part[512 + in[i + 2]];
            ++part[768 + in[i + 3]];
        }
        for (; i < count; ++i)
            ++part[in[i]];
        for (std::size_t v = 0; v < 256; ++v)
            hist[v] = std::uint64_t(part[v]) + part[256 + v] + part[512 + v] + part[768 + v];
    } else {
        for (std::size_t i = 0; i < count; ++i)
            ++hist[in[i]];
    }
    std::vector<T> lut(hist.size());
    const float n = static_cast<float>(count);
    std::uint64_t cumulative = 0;
    for (std::size_t v = 0; v < hist.size(); ++v) {
        cumulative += hist[v];
        const float share = static_cast<float>(cumulative) / n;
        lut[v] = mirelo::saturateTrunc<T>(static_cast<float>(v) * share + 0.5f);
    }
    mirelo::applyLut(in, out, count, lut.data());
}

} // namespace

MIRELO_FUNC int EquHist(const void* input, void* output, int pixelCount, int type)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    return mirelo::dispatchGreyOnly<mirelo::kAccept8U | mirelo::kAccept16U>(type, [&](auto tag) {
        using T = decltype(tag);
        if (pixelCount > 0)
            equalise(static_cast<const T*>(input), static_cast<T*>(output),
                     static_cast<std::size_t>(pixelCount));
        return MIRELO_OK;
    });
}
