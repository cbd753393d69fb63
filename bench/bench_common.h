#pragma once

// What every image benchmark shares: the two sensor sizes, radiograph-like test images of each
// size, the thread setting of both libraries, and the naming the report pairs by.
//
// A benchmark is named "<operation>/<implementation>/<width>x<height>". The implementation is
// "ours" for our code, "opencv" for the OpenCV call that does the same work ("opencv-<route>"
// where OpenCV offers more than one way), and "base" for a baseline such as a copy. The report
// puts every "ours" next to the peers of the same operation and size. A benchmark may set the
// counter "target" (the ratio to its peer that it must not exceed, 1.0 when not set).
//
// The threads are set once per process from KESTRIX_BENCH_THREADS: 1 runs both libraries on one
// thread (tools/run-bench.sh also pins that run to one core), unset or 0 runs each with its
// default.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "mirelo/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kb {

struct Size {
    int width;
    int height;
    std::size_t pixels() const { return std::size_t(width) * std::size_t(height); }
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// The small and the large sensor.
inline const std::vector<Size>& sensorSizes()
{
    static const std::vector<Size> sizes = {{1000, 1500}, {1300, 1800}};
    return sizes;
}

// A radiograph-like 16-bit image: smooth structure from about 2000 to 40000, a few edges, and
// Gaussian noise. The same seed at every size.
inline const std::vector<std::uint16_t>& image16(const Size& size)
{
    static std::map<std::pair<int, int>, std::vector<std::uint16_t>> cache;
    auto& img = cache[{size.width, size.height}];
    if (img.empty()) {
        img.resize(size.pixels());
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, 300.0);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const double teeth = std::sin(x * 0.011) * std::cos(y * 0.006);
                const double s = 21000 + 12000 * teeth + 6000.0 * y / size.height +
                                 (((x / 180) + (y / 260)) % 2 ? 3000 : 0) + noise(gen);
                img[std::size_t(y) * size.width + x] = std::uint16_t(std::clamp(s, 0.0, 65535.0));
            }
    }
    return img;
}

inline const std::vector<std::uint8_t>& image8(const Size& size)
{
    static std::map<std::pair<int, int>, std::vector<std::uint8_t>> cache;
    auto& img = cache[{size.width, size.height}];
    if (img.empty()) {
        const auto& src = image16(size);
        img.resize(src.size());
        for (std::size_t i = 0; i < src.size(); ++i)
            img[i] = std::uint8_t(src[i] / 257);
    }
    return img;
}

inline const std::vector<float>& imageF(const Size& size)
{
    static std::map<std::pair<int, int>, std::vector<float>> cache;
    auto& img = cache[{size.width, size.height}];
    if (img.empty())
        img.assign(image16(size).begin(), image16(size).end());
    return img;
}

// OpenCV headers over the shared test images (OpenCV only reads them).
inline cv::Mat mat16(const Size& s) { return cv::Mat(s.height, s.width, CV_16U, const_cast<std::uint16_t*>(image16(s).data())); }
inline cv::Mat mat8(const Size& s) { return cv::Mat(s.height, s.width, CV_8U, const_cast<std::uint8_t*>(image8(s).data())); }
inline cv::Mat matF(const Size& s) { return cv::Mat(s.height, s.width, CV_32F, const_cast<float*>(imageF(s).data())); }

using Body = std::function<void(benchmark::State&, const Size&)>;

// Registers one benchmark per sensor size, timed in wall-clock milliseconds.
inline void add(const std::string& operation, const std::string& implementation, Body body)
{
    for (const Size& size : sensorSizes()) {
        const std::string name = operation + "/" + implementation + "/" + size.name();
        benchmark::RegisterBenchmark(name.c_str(), [body, size](benchmark::State& state) { body(state, size); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// Both libraries on one thread (KESTRIX_BENCH_THREADS=1) or each with its default.
inline int applyThreads()
{
    const char* text = std::getenv("KESTRIX_BENCH_THREADS");
    const int threads = text ? std::atoi(text) : 0;
    Mirelo_SetConcurrency(threads > 0 ? threads : 0);
    if (threads > 0)
        cv::setNumThreads(threads);
    benchmark::AddCustomContext("threads", threads > 0 ? std::to_string(threads) : "default");
    benchmark::AddCustomContext("mirelo_threads", std::to_string(Mirelo_GetConcurrency()));
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    return threads;
}

// The main of an image benchmark: registrations run first (call `registerAll`), the test images
// are made (not inside anybody's timing), then the threads are set and the benchmarks run.
inline int run(int argc, char** argv, void (*registerAll)())
{
    registerAll();
    for (const Size& size : sensorSizes()) {
        image8(size);
        imageF(size);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    applyThreads();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kb

// Each image benchmark file defines `void registerBenchmarks()` and ends with KB_MAIN().
#define KB_MAIN() \
    int main(int argc, char** argv) { return kb::run(argc, argv, registerBenchmarks); }
