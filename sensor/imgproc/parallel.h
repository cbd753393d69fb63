#pragma once

// Row bands of the two-dimensional filters. The rows are cut into bands that run in parallel on
// Mirelo's band threads; as many threads take part as omp_get_max_threads() allows (so
// OMP_NUM_THREADS and omp_set_num_threads apply; 1 runs everything on the calling thread). A
// band never writes outside its own output rows, so the result does not depend on the number of
// threads.
//
// minRowsPerThread limits the team to rows / minRowsPerThread threads: a short job gains little
// from more threads, and on a busy machine every further thread is one more that must get a
// processor before the job is done.
//
// With bandsPerThread above 1 the rows are cut finer and the bands handed out as threads become
// free, which keeps all threads busy when some of them are slowed down (a loaded machine, bands
// of unequal cost).
//
// The band threads wait on a condition variable between jobs instead of spinning, so a filter
// does not lose its threads' time slices to idle spinning when the machine is busy.

#include <algorithm>
#include <type_traits>

#include <omp.h>

namespace mirelo {

// The finer cut used by the filters whose bands have little set-up cost.
constexpr int kBandsPerThread = 4;

// Rows per thread that give each thread about 0.7 ms of work, for rows of `width` pixels that
// cost about nsPerPixel nanoseconds each on one core.
inline int rowsPerThread(int width, double nsPerPixel)
{
    const double rowNs = std::max(1.0, static_cast<double>(width) * nsPerPixel);
    return std::max(1, static_cast<int>(700000.0 / rowNs));
}

// Runs job(context, b) for b = 0 .. bands - 1 on up to `threads` threads, the caller among them,
// and returns when all have finished. Called from inside a band, or while another thread's job
// runs, it runs the bands on the calling thread. An exception of a band is rethrown here.
void runBands(int bands, int threads, void (*job)(void*, int), void* context);

template <typename F>
void forEachBand(int rows, F&& f, int bandsPerThread = 1, int minRowsPerThread = 1)
{
    if (rows <= 0)
        return;
    const int byRows = rows / std::max(1, minRowsPerThread);
    const int threads = std::max(1, std::min(byRows, omp_get_max_threads()));
    if (threads == 1) {
        f(0, rows);
        return;
    }
    const int bands = std::min(rows, threads * std::max(1, bandsPerThread));
    struct Context {
        std::remove_reference_t<F>* f;
        int rows, bands;
    } context{&f, rows, bands};
    runBands(bands, threads, [](void* p, int b) {
        const Context& c = *static_cast<Context*>(p);
        const int y0 = static_cast<int>(static_cast<long long>(c.rows) * b / c.bands);
        const int y1 = static_cast<int>(static_cast<long long>(c.rows) * (b + 1) / c.bands);
        (*c.f)(y0, y1);
    }, &context);
}

} // namespace mirelo
