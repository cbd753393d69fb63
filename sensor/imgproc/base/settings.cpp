// The run-time settings of the image functions: the thread count and the vector path.

#include "mirelo/settings.h"
#include "mirelo/image_types.h"

#include "imgproc/base/bands.h"
#include "imgproc/base/simd.h"

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace mirelo {
namespace {

// Holds the thread count and the vector path for the whole process. A count set by the caller
// takes precedence and can change at any time, while the default count and the vector path are
// worked out on first use and then kept, so later changes to the environment have no effect.
constexpr int kMaxConcurrency = 256;

// MIRELO_CONCURRENCY when it holds a whole number of at least 1, else one per processor.
int defaultConcurrency()
{
    static const int threads = [] {
        const std::string text = platform::environment("MIRELO_CONCURRENCY");
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "8" gives 8, "1000" gives 256, while "8x" and "0" fall
        // through to the processor count.
        if (!text.empty() && end && *end == '\0' && n >= 1)
            return static_cast<int>(std::min<long>(n, kMaxConcurrency));
        const unsigned processors = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into
        // 1.
        return std::clamp(static_cast<int>(processors), 1, kMaxConcurrency);
    }();
    return threads;
}

std::atomic<int> chosenConcurrency{0};  // 0: the default

bool processorHas(VectorPath path)
{
#if MIRELO_HAVE_AVX2_PATH
    __builtin_cpu_init();
    switch (path) {
    case VectorPath::Baseline: return true;
    case VectorPath::Avx2: return __builtin_cpu_supports("avx2");
    case VectorPath::Avx512:
        // All four features are required; a processor with avx512f but without avx512vl gets the
        // Avx2 path if it has avx2.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return path == VectorPath::Baseline;
#endif
}

} // namespace

int concurrency()
{
    const int chosen = chosenConcurrency.load(std::memory_order_relaxed);
    return chosen > 0 ? chosen : defaultConcurrency();
}

VectorPath vectorPath()
{
    static const VectorPath path = [] {
        const std::string off = platform::environment("MIRELO_NOVECTOR");
        // Unset, empty or "0" leaves the vector paths on; any other text, even "no", selects
        // Baseline.
        if (!off.empty() && off != "0")
            return VectorPath::Baseline;
        if (processorHas(VectorPath::Avx512))
            return VectorPath::Avx512;
        return processorHas(VectorPath::Avx2) ? VectorPath::Avx2 : VectorPath::Baseline;
    }();
    return path;
}

} // namespace mirelo

MIRELO_FUNC int Mirelo_SetConcurrency(int threads)
{
    // Zero or a negative count restores the default.
    mirelo::chosenConcurrency.store(threads > 0 ? std::min(threads, mirelo::kMaxConcurrency) : 0,
                                    std::memory_order_relaxed);
    return MIRELO_OK;
}

MIRELO_FUNC int Mirelo_GetConcurrency(void)
{
    return mirelo::concurrency();
}
