#pragma once

// Shared by bench_filters and bench_denoise: the sensor-sized test images and the thread
// setting of both libraries. Argument 1 runs single-threaded, 0 with each library's default.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "mirelo/settings.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace fb {

constexpr int kWidth = 1300;
constexpr int kHeight = 1800;

// A radiograph-like 16-bit image: smooth structure from 2000 to 40000 with Gaussian noise.
inline const std::vector<std::uint16_t>& image16()
{
    static const std::vector<std::uint16_t> img = [] {
        std::vector<std::uint16_t> v(static_cast<std::size_t>(kWidth) * kHeight);
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, 300.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double s = 21000 + 12000 * std::sin(x * 0.01) * std::cos(y * 0.007) + 6000.0 * y / kHeight;
                v[static_cast<std::size_t>(y) * kWidth + x] =
                    static_cast<std::uint16_t>(std::min(65535.0, std::max(0.0, s + noise(gen))));
            }
        return v;
    }();
    return img;
}

inline const std::vector<std::uint8_t>& image8()
{
    static const std::vector<std::uint8_t> img = [] {
        std::vector<std::uint8_t> v(image16().size());
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>(image16()[i] / 257);
        return v;
    }();
    return img;
}

inline const std::vector<float>& imageF()
{
    static const std::vector<float> img(image16().begin(), image16().end());
    return img;
}

// Applies the benchmark's thread argument to Mirelo and OpenCV alike.
inline void setThreads(const benchmark::State& state)
{
    if (state.range(0) == 1) {
        Mirelo_SetConcurrency(1);
        cv::setNumThreads(1);
    } else {
        Mirelo_SetConcurrency(0);
        cv::setNumThreads(-1);
    }
}

} // namespace fb

// Registers a benchmark for one thread and for the default number of threads.
#define FB_REGISTER(fn) BENCHMARK(fn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
