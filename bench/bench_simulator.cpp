// The virtual detector's work on the operator's wait path: one frame at the two sensor sizes
// (phantom and detector pattern are built once per instance, measured separately).

#include "model/dental_phantom.h"
#include "model/detector_pattern.h"
#include "model/frame_synthesis.h"

#include <benchmark/benchmark.h>

namespace {

sim::PhantomOptions options(int cols, int rows, std::uint64_t seed)
{
    sim::PhantomOptions o;
    o.cols = cols;
    o.rows = rows;
    o.seed = seed;
    return o;
}

void BM_Frame(benchmark::State& state)
{
    const int cols = int(state.range(0)), rows = int(state.range(1));
    // Built before the loop, so the timing covers frame synthesis alone; the fixed seed 1 requests
    // the same phantom on every run.
    const auto phantom = sim::dentalPhantom(options(cols, rows, 1));
    const auto pattern = sim::detectorPattern("KX-BENCH", cols, rows);
    const sim::Quanta quanta = sim::pixelQuanta(sim::kDefaultTubeKV, 0.02, false);
    std::vector<std::uint16_t> frame;
    std::uint64_t k = 0;
    for (auto _ : state) {
        // The counter goes up before the call, so the first frame gets 1 and no two frames of a
        // loop share a number.
        sim::synthesizeFrame(*phantom, *pattern, 200.0, ++k, frame, quanta);
        benchmark::DoNotOptimize(frame.data());
    }
    // Items are pixels: 1,500,000 per iteration at 1000 x 1500, so the reported rate is pixels per
    // second.
    state.SetItemsProcessed(state.iterations() * cols * rows);
}
// Rates and iteration counts follow wall-clock time; the main thread's CPU time would miss work
// done on other threads.
BENCHMARK(BM_Frame)->Args({1000, 1500})->Args({1300, 1800})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhantomBuild(benchmark::State& state)
{
    std::uint64_t seed = 100;
    for (auto _ : state) {
        // A new seed each iteration, from 101 up, so no build in the loop repeats an earlier
        // request.
        auto p = sim::dentalPhantom(options(int(state.range(0)), int(state.range(1)), ++seed));
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_PhantomBuild)->Args({1300, 1800})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PatternBuild(benchmark::State& state)
{
    int k = 0;
    for (auto _ : state) {
        // The names run KX-BENCH-1, KX-BENCH-2 and so on, for the same reason as the phantom's
        // seeds.
        auto p = sim::detectorPattern("KX-BENCH-" + std::to_string(++k), int(state.range(0)), int(state.range(1)));
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_PatternBuild)->Args({1300, 1800})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
