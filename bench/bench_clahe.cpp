// CLAHE on 16-bit sensor-sized images: clahe_16U with the data source's settings (3 × 2 tiles,
// 256 bins, peak 754) and with 8 × 8 tiles of 65536 bins, next to OpenCV's CLAHE with 3 × 2
// tiles on the same image. Each on one thread and on the default number of threads
// (argument threads: 1, 4, or 0 for the default).

#include "mirelo/clahe.h"
#include "mirelo/settings.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// An X-ray-like 16-bit image: smooth structures, edges and noise.
std::vector<std::uint16_t> sensorImage(int width, int height)
{
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, 600.0);
    std::vector<std::uint16_t> img(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double teeth = std::sin(x * 0.011) * std::cos(y * 0.006);
            double v = 28000 + 16000 * teeth + (((x / 180) + (y / 260)) % 2 ? 6000 : 0) + noise(gen);
            img[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
    return img;
}

int defaultCvThreads()
{
    static const int n = cv::getNumThreads();
    return n;
}

void setThreads(int threads)
{
    Mirelo_SetConcurrency(threads);  // 0: the library's default, one thread per processor
    cv::setNumThreads(threads > 0 ? threads : defaultCvThreads());
}

void runOurs(benchmark::State& state, int cols, int rows, int bins, int peak)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    setThreads(static_cast<int>(state.range(2)));
    const auto in = sensorImage(w, h);
    std::vector<std::uint16_t> out(in.size());
    for (auto _ : state) {
        claheParam p;
        p.widthBlockNum = cols;
        p.heightBlockNum = rows;
        p.histBin = bins;
        p.peak = peak;
        if (clahe_16U(in.data(), out.data(), w, h, &p, "") != 1)
            state.SkipWithError("clahe_16U failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_Clahe16U_3x2_256(benchmark::State& state) { runOurs(state, 3, 2, 256, 754); }
void BM_Clahe16U_8x8_65536(benchmark::State& state) { runOurs(state, 8, 8, 65536, 600); }

void BM_OpenCV_Clahe16U_3x2(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    setThreads(static_cast<int>(state.range(2)));
    auto data = sensorImage(w, h);
    cv::Mat src(h, w, CV_16UC1, data.data()), dst;
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(3, 2));
    for (auto _ : state) {
        clahe->apply(src, dst);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "threads"});
    for (int threads : {1, 4, 0})
        for (auto [w, h] : {std::pair{1000, 1500}, std::pair{1300, 1800}})
            b->Args({w, h, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Clahe16U_3x2_256)->Apply(sizes);
BENCHMARK(BM_Clahe16U_8x8_65536)->Apply(sizes);
BENCHMARK(BM_OpenCV_Clahe16U_3x2)->Apply(sizes);

BENCHMARK_MAIN();
