#pragma once

// Runs `work(begin, end)` over bands of rows on a few threads. Results must not depend on the
// split: callers seed any randomness per band of kBandRows rows, never per thread.

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace sim {

constexpr int kBandRows = 32;

template <class Work>
void parallelRows(int rows, Work work)
{
    const int bands = (rows + kBandRows - 1) / kBandRows;
    const int threads = std::max(1, std::min({int(std::thread::hardware_concurrency()), 4, bands}));
    if (threads <= 1) {
        work(0, rows);
        return;
    }
    // The calling thread takes the first share itself. A share whose thread the system cannot
    // make (memory or thread limits) is done here too, after the threads already started have
    // been joined: a joinable thread must never be destroyed.
    std::vector<std::thread> pool;
    int started = 1;
    try {
        pool.reserve(std::size_t(threads - 1));
        for (; started < threads; ++started) {
            const int b0 = bands * started / threads, b1 = bands * (started + 1) / threads;
            pool.emplace_back([=] { work(std::min(rows, b0 * kBandRows), std::min(rows, b1 * kBandRows)); });
        }
    } catch (const std::exception&) {
    }
    work(0, std::min(rows, bands / threads * kBandRows));
    for (auto& th : pool)
        th.join();
    if (started < threads)
        work(std::min(rows, bands * started / threads * kBandRows), rows);
}

} // namespace sim
