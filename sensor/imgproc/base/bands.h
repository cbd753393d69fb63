#pragma once

// How the image functions use threads: the one way work is split.
//
// A function describes its work as `count` items (rows, tiles, blocks of pixels) that cost
// about nsPerItem nanoseconds each on one core. forEachBand cuts the items into bands and runs
// them on Mirelo's band threads, the calling thread among them. The team has one thread per
// kNsPerThread of work, at most concurrency() threads (Mirelo_SetConcurrency, the environment
// variable MIRELO_CONCURRENCY, by default one per processor): a short job gains little from
// more threads, and on a busy machine every further thread is one more that must get a
// processor before the job is done. Work of kNsPerThread or less runs on the calling thread.
// 0.2 ms: measured against 0.7 ms on 15 cores, the default-thread image benchmarks took 0.33 to
// 1.03 of their time (the quarter turn at 1000 x 1500 1.31, memory-bound jobs of 0.1 ms
// within their noise), and postProcessImage 0.63 to 0.73 quiet and 0.79 to 0.85 with every
// core busy with other work.
//
// Bands are either as long as the function says (a length that suits its per-band set-up or
// its use of the caches: a chunk of pixels, a few windows of rows, one tile; the last band is
// shorter), or, when it gives none, kBandsPerThread per thread. Either way they are handed out
// as threads become free, which keeps all threads busy when some of them are slowed down (a
// loaded machine, bands of unequal cost). A band computes its items completely and never
// writes outside them, so the result does not depend on the number of threads or on where the
// bands are cut.
//
// The band threads wait on a condition variable between jobs instead of spinning, so a filter
// does not lose its threads' time slices to idle spinning when the machine is busy.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace mirelo {

constexpr double kNsPerThread = 200000.0;
constexpr int kBandsPerThread = 4;

// Threads an image function may use (at least 1).
int concurrency();

// Runs job(context, b) for b = 0 .. bands - 1 on up to `threads` threads, the caller among them,
// and returns when all have finished. Called from inside a band, or while another thread's job
// runs, it runs the bands on the calling thread. An exception of a band is rethrown here.
void runBands(int bands, int threads, void (*job)(void*, int), void* context);

// Calls f(begin, end) for bands [begin, end) that together cover [0, count) once; bandLength 0
// cuts kBandsPerThread bands per thread.
template <typename F>
void forEachBand(std::ptrdiff_t count, double nsPerItem, F&& f, std::ptrdiff_t bandLength = 0)
{
    if (count <= 0)
        return;
    constexpr double kMaxBands = 1 << 24;
    const double items = static_cast<double>(count);
    if (bandLength > 0 && items / static_cast<double>(bandLength) > kMaxBands)
        bandLength = static_cast<std::ptrdiff_t>(std::ceil(items / kMaxBands));
    const double byWork = std::ceil(items * std::max(0.0, nsPerItem) / kNsPerThread);
    const double byLength =
        bandLength > 0 ? std::ceil(items / static_cast<double>(bandLength)) : items;
    const int threads =
        static_cast<int>(std::min({static_cast<double>(concurrency()), byWork, byLength}));
    if (threads <= 1) {
        f(std::ptrdiff_t(0), count);
        return;
    }
    const double perThread = static_cast<double>(threads) * kBandsPerThread;
    const int bands = static_cast<int>(bandLength > 0 ? byLength : std::min(items, perThread));
    struct Context {
        std::remove_reference_t<F>* f;
        std::ptrdiff_t count, length;
        int bands;
    } context{&f, count, bandLength, bands};
    runBands(bands, threads, [](void* p, int b) {
        const Context& c = *static_cast<Context*>(p);
        if (c.length > 0) {
            const std::ptrdiff_t begin = c.length * b;
            (*c.f)(begin, std::min(c.count, begin + c.length));
            return;
        }
        const long long n = c.count;
        (*c.f)(static_cast<std::ptrdiff_t>(n * b / c.bands),
               static_cast<std::ptrdiff_t>(n * (b + 1) / c.bands));
    }, &context);
}

} // namespace mirelo
