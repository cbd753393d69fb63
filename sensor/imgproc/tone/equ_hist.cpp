// EquHist: multiplies every value by the share of pixels at or below it,
// out = v · C(v) rounded. C is formed from the exact cumulative count, so C of the largest
// occurring value is exactly 1 and that value maps to itself.

#include "mirelo/tone.h"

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
    for (std::size_t i = 0; i < count; ++i)
        ++hist[in[i]];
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
    if (!input)
        return -1;
    if (!output)
        return -2;
    return mirelo::dispatchGreyOnly<mirelo::kAccept8U | mirelo::kAccept16U>(type, [&](auto tag) {
        using T = decltype(tag);
        if (pixelCount > 0)
            equalise(static_cast<const T*>(input), static_cast<T*>(output),
                     static_cast<std::size_t>(pixelCount));
        return 1;
    });
}
