// Defect fill and gain multiplication on a full frame of the large sensor (1300 x 1800), with
// the detector session's settings (radius 1, up to 200 passes). Baselines: one copy of the
// frame, and one pass that reads frame and map and writes the output (the least any fill must
// do); OpenCV's multiply is the peer of doMul.

#include "mirelo/defect.h"
#include "mirelo/imgmat.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1300;
constexpr int kHeight = 1800;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

std::vector<float> frame()
{
    std::vector<float> f(kPixels);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> v(1000.0f, 3000.0f);
    for (float& x : f)
        x = v(rng);
    return f;
}

// 0.1 % scattered defects and `clusters` 5 x 5 blocks.
std::vector<float> defectMap(int clusters)
{
    std::vector<float> m(kPixels, 0.0f);
    std::mt19937 rng(2);
    std::uniform_int_distribution<std::size_t> at(0, kPixels - 1);
    for (std::size_t i = 0; i < kPixels / 1000; ++i)
        m[at(rng)] = 1.0f;
    std::uniform_int_distribution<int> cx(0, kWidth - 5), cy(0, kHeight - 5);
    for (int c = 0; c < clusters; ++c) {
        const int x0 = cx(rng), y0 = cy(rng);
        for (int y = y0; y < y0 + 5; ++y)
            for (int x = x0; x < x0 + 5; ++x)
                m[static_cast<std::size_t>(y) * kWidth + x] = 1.0f;
    }
    return m;
}

void BM_ImgFix(benchmark::State& state)
{
    const std::vector<float> in = frame();
    const std::vector<float> map = state.range(0) < 0 ? std::vector<float>(kPixels, 0.0f)
                                                      : defectMap(static_cast<int>(state.range(0)));
    std::vector<float> out(kPixels);
    for (auto _ : state) {
        ImgFix(in.data(), out.data(), map.data(), kWidth, kHeight, 1, MIRELO_32F, 200);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
// -1: defect-free map; 0: scattered defects only; 8: scattered defects and eight clusters.
BENCHMARK(BM_ImgFix)->Arg(-1)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FrameCopy(benchmark::State& state)
{
    const std::vector<float> in = frame();
    std::vector<float> out(kPixels);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kPixels * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

// The least any fill must do: read the frame and the map once and write the output once.
void BM_OnePassFrameAndMap(benchmark::State& state)
{
    const std::vector<float> in = frame();
    const std::vector<float> map = defectMap(0);
    std::vector<float> out(kPixels);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPixels; ++i)
            out[i] = map[i] >= 1.0f ? 0.0f : in[i];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_OnePassFrameAndMap)->Unit(benchmark::kMicrosecond);

void BM_ImgmatDoMul(benchmark::State& state)
{
    const std::vector<float> f = frame();
    imgmat image(kWidth, kHeight, 1);
    imgmat gain(kWidth, kHeight, 1);
    std::memcpy(image.data, f.data(), kPixels * sizeof(float));
    gain = 1.0f;  // keeps the values stable over the iterations
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.doMul(gain));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ImgmatDoMul)->Unit(benchmark::kMicrosecond);

void BM_OpenCvMultiply(benchmark::State& state)
{
    cv::Mat image(kHeight, kWidth, CV_32F), gain(kHeight, kWidth, CV_32F, cv::Scalar(1.0));
    cv::randu(image, 1000.0, 3000.0);
    for (auto _ : state) {
        cv::multiply(image, gain, image);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_OpenCvMultiply)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
