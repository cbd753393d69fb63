#pragma once

// Runs `work(begin, end)` over bands of rows on a few threads. Results must not depend on the
// split: callers seed any randomness per band of kBandRows rows, never per thread.

#include <algorithm>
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
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t) {
        const int b0 = bands * t / threads, b1 = bands * (t + 1) / threads;
        pool.emplace_back([=] { work(std::min(rows, b0 * kBandRows), std::min(rows, b1 * kBandRows)); });
    }
    for (auto& th : pool)
        th.join();
}

} // namespace sim
