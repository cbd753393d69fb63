#pragma once

// How the image functions of this family use threads. Only images large enough that waking
// the band threads costs less than it saves are split; small ones run on the calling thread.
// The work is cut into many small chunks handed out to whichever thread is free, so that a
// busy machine, where some threads of the team get no processor for a while, is not held up
// by them. Every chunk computes its part completely, so results never depend on the number of
// threads (omp_set_num_threads / OMP_NUM_THREADS).

#include "parallel.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace mirelo {

constexpr std::size_t kMinParallelPixels = std::size_t(1) << 17;
constexpr std::size_t kPixelsPerThread = std::size_t(1) << 19;

// Calls f(begin, end) over [0, count) in chunks of `chunk` (the last may be shorter); in
// parallel when count · costPerItem reaches kMinParallelPixels.
template <typename F>
void forEachChunk(std::ptrdiff_t count, std::ptrdiff_t chunk, std::size_t costPerItem, F&& f)
{
    if (count <= 0)
        return;
    chunk = std::max<std::ptrdiff_t>(chunk, 1);
    const std::ptrdiff_t chunks = (count + chunk - 1) / chunk;
    const std::size_t work = static_cast<std::size_t>(count) * costPerItem;
    if (chunks == 1 || work < kMinParallelPixels) {
        f(std::ptrdiff_t(0), count);
        return;
    }
    // One thread per kPixelsPerThread of work at most: on a busy machine every further thread
    // of the team is one more that must get a processor before the work is done.
    const std::ptrdiff_t byWork = static_cast<std::ptrdiff_t>((work + kPixelsPerThread - 1) / kPixelsPerThread);
    const int team = static_cast<int>(std::min<std::ptrdiff_t>({omp_get_max_threads(), chunks, byWork}));
    if (team <= 1) {
        f(std::ptrdiff_t(0), count);
        return;
    }
    // The chunks go to Mirelo's band threads, handed out one at a time as threads become free.
    struct Context {
        std::remove_reference_t<F>* f;
        std::ptrdiff_t count, chunk;
    } context{&f, count, chunk};
    runBands(static_cast<int>(chunks), team, [](void* p, int c) {
        const Context& x = *static_cast<Context*>(p);
        (*x.f)(c * x.chunk, std::min(x.count, (c + 1) * x.chunk));
    }, &context);
}

// Rows of an image in chunks of `chunkRows` rows.
template <typename F>
void forEachRowChunk(int rows, std::size_t pixelsPerRow, int chunkRows, F&& f)
{
    forEachChunk(rows, chunkRows, pixelsPerRow, [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
        f(static_cast<int>(y0), static_cast<int>(y1));
    });
}

} // namespace mirelo
