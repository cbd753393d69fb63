// GammaCorrect: power-law tone curve.
//
// Integer pixels use the type's range: out = max · (v / max)^gamma, rounded. A negative signed
// value with a fractional gamma has no real power; it is mapped point-symmetrically,
// −round(max · (|v| / max)^gamma), so the curve stays monotone through 0. Integer pixels go
// through a value table; the most recent 16-bit tables are kept, since a pipeline calls this
// with the same gamma for every image.
// Float pixels map the data range [m, n] onto itself; a constant image is copied (its range is
// 0 and the formula would divide by it). Their power is taken in vector lanes where that gives
// the very float the C library's pow gives (imgproc/tone/gamma_kernels.h).

#include "mirelo/tone.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/saturate.h"
#include "imgproc/base/simd.h"
#include "imgproc/tone/lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#define MIRELO_KERNELS "imgproc/tone/gamma_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace mirelo {

template <typename T>
T gammaValue(T v, double gamma)
{
    const double max = static_cast<double>(std::numeric_limits<T>::max());
    if (v < 0 && gamma != std::floor(gamma)) {
        const double t = max * std::pow(-static_cast<double>(v) / max, gamma) + 0.5;
        return saturateTrunc<T>(-std::trunc(t));
    }
    return saturateTrunc<T>(max * std::pow(static_cast<double>(v) / max, gamma) + 0.5);
}

} // namespace mirelo

namespace {

template <typename T>
std::shared_ptr<const std::vector<T>> gammaLut(float gamma)
{
    struct Entry {
        float gamma;
        std::shared_ptr<const std::vector<T>> lut;
    };
    static std::mutex lock;
    static Entry recent[4];
    static int next = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Entry& e : recent)
            if (e.lut && std::memcmp(&e.gamma, &gamma, sizeof gamma) == 0)
                return e.lut;
    }
    auto lut = std::make_shared<const std::vector<T>>(
        mirelo::buildLut<T>([g = static_cast<double>(gamma)](T v) { return mirelo::gammaValue(v, g); }));
    std::lock_guard<std::mutex> guard(lock);
    recent[next] = Entry{gamma, lut};
    next = (next + 1) % 4;
    return lut;
}

void gammaFloat(const float* in, float* out, std::size_t count, double gamma)
{
    using T = float;
    T lo = std::numeric_limits<T>::infinity(), hi = -std::numeric_limits<T>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        lo = std::min(lo, in[i]);
        hi = std::max(hi, in[i]);
    }
    const double m = lo, n = hi, range = n - m;
    if (!(range > 0.0) || !std::isfinite(range)) {
        if (out != in)
            std::memmove(out, in, count * sizeof(T));
        return;
    }
    // pow per pixel is costly: bands of 8192 pixels pay for threads. The kernel settles almost
    // every pixel; the few it marks are computed with pow here.
    constexpr std::ptrdiff_t kBand = 8192;
    mirelo::forEachBand(static_cast<std::ptrdiff_t>(count), 5.0, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        unsigned char redo[kBand];
        for (std::ptrdiff_t r0 = b; r0 < e; r0 += kBand) {
            const std::ptrdiff_t r1 = std::min(e, r0 + kBand);
            MIRELO_SIMD_CALL(gammaRun, in + r0, out + r0, redo, r1 - r0, m, n, range, gamma);
            const auto* end = redo + (r1 - r0);
            for (auto* r = redo; (r = static_cast<unsigned char*>(std::memchr(r, 1, end - r))) != nullptr; ++r) {
                const std::ptrdiff_t i = r0 + (r - redo);
                const double o = std::pow((out[i] - m) / range, gamma) * range + m;
                out[i] = static_cast<T>(mirelo::clampNan(o, m, n));
            }
        }
    }, kBand);
}

} // namespace

MIRELO_FUNC int GammaCorrect(const void* input, void* output, int width, int height, float gamma,
                             int type)
{
    if (const int rc = mirelo::checkImages(input, output).result(); rc != MIRELO_OK)
        return rc;
    const std::size_t count = mirelo::pixelCount(width, height);
    return mirelo::dispatchGreyOnly<mirelo::kAcceptGrey4>(type, [&](auto tag) {
        using T = decltype(tag);
        const T* in = static_cast<const T*>(input);
        T* out = static_cast<T*>(output);
        if constexpr (std::is_floating_point<T>::value) {
            gammaFloat(in, out, count, gamma);
        } else if constexpr (sizeof(T) == 1) {
            const std::vector<T> lut = mirelo::buildLut<T>(
                [g = static_cast<double>(gamma)](T v) { return mirelo::gammaValue(v, g); });
            mirelo::applyLut(in, out, count, lut.data());
        } else {
            const auto lut = gammaLut<T>(gamma);
            mirelo::applyLut(in, out, count, lut->data());
        }
        return MIRELO_OK;
    });
}
