// Tone operations on 16-bit sensor-sized images, one thread and the default number of threads
// (argument threads: 1, 4, or 0 for the default).
//  - AdaptiveContrastEnhancementQuick with radius 20 next to OpenCV's boxFilter + sqrBoxFilter
//    over the same 41 × 41 window on a float copy (the local statistics alone);
//  - the double-precision AdaptiveContrastEnhancement, for scale;
//  - GammaCorrect 16-bit next to a memcpy of the image: with the table of a gamma used before
//    (the pipeline's case) and with a new gamma every call (table built each time).

#include "mirelo/tone.h"

#include "mirelo/image_types.h"
#include "mirelo/settings.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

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

struct Fixture {
    int w, h;
    std::vector<std::uint16_t> in, out;
    explicit Fixture(benchmark::State& state)
        : w(static_cast<int>(state.range(0))), h(static_cast<int>(state.range(1))),
          in(sensorImage(w, h)), out(in.size())
    {
        setThreads(static_cast<int>(state.range(2)));
    }
    void done(benchmark::State& state) const { state.SetItemsProcessed(state.iterations() * w * h); }
};

void BM_AceQuick16U_r20(benchmark::State& state)
{
    Fixture f(state);
    for (auto _ : state) {
        AdaptiveContrastEnhancementQuick(f.in.data(), f.out.data(), f.w, f.h, MIRELO_16U, 20, 1.0f, 3.0f);
        benchmark::DoNotOptimize(f.out.data());
    }
    f.done(state);
}

void BM_AceDouble16U_r20(benchmark::State& state)
{
    Fixture f(state);
    for (auto _ : state) {
        AdaptiveContrastEnhancement(f.in.data(), f.out.data(), f.w, f.h, MIRELO_16U, 20, 1.0f, 3.0f);
        benchmark::DoNotOptimize(f.out.data());
    }
    f.done(state);
}

void BM_OpenCV_BoxSqrBox32F_41(benchmark::State& state)
{
    Fixture f(state);
    cv::Mat src16(f.h, f.w, CV_16UC1, f.in.data()), src, mean, sq;
    src16.convertTo(src, CV_32F);
    for (auto _ : state) {
        cv::boxFilter(src, mean, CV_32F, cv::Size(41, 41), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::sqrBoxFilter(src, sq, CV_32F, cv::Size(41, 41), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(mean.data);
        benchmark::DoNotOptimize(sq.data);
    }
    f.done(state);
}

void BM_GammaCorrect16U_known_gamma(benchmark::State& state)
{
    Fixture f(state);
    GammaCorrect(f.in.data(), f.out.data(), f.w, f.h, 0.8f, MIRELO_16U);
    for (auto _ : state) {
        GammaCorrect(f.in.data(), f.out.data(), f.w, f.h, 0.8f, MIRELO_16U);
        benchmark::DoNotOptimize(f.out.data());
    }
    f.done(state);
}

void BM_GammaCorrect16U_new_gamma(benchmark::State& state)
{
    Fixture f(state);
    float gamma = 0.5f;
    for (auto _ : state) {
        gamma = std::nextafter(gamma, 1.0f);
        GammaCorrect(f.in.data(), f.out.data(), f.w, f.h, gamma, MIRELO_16U);
        benchmark::DoNotOptimize(f.out.data());
    }
    f.done(state);
}

void BM_Memcpy16U(benchmark::State& state)
{
    Fixture f(state);
    for (auto _ : state) {
        std::memcpy(f.out.data(), f.in.data(), f.in.size() * sizeof(std::uint16_t));
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    f.done(state);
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

BENCHMARK(BM_AceQuick16U_r20)->Apply(sizes);
BENCHMARK(BM_OpenCV_BoxSqrBox32F_41)->Apply(sizes);
BENCHMARK(BM_AceDouble16U_r20)->Apply(sizes);
BENCHMARK(BM_GammaCorrect16U_known_gamma)->Apply(sizes);
BENCHMARK(BM_GammaCorrect16U_new_gamma)->Apply(sizes);
BENCHMARK(BM_Memcpy16U)->Apply(sizes);

BENCHMARK_MAIN();
