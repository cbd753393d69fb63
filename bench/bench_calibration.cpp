// The session's work between the detector's image event and AcqImageEx returning, at the large
// sensor (1300 x 1800) with a gain file of four frames: reading the gain file into four gain
// maps, copying the received frame out, choosing the map by the brightest pixels and applying
// it, and filling the defect pixels. The detector's own 100 ms steps are not counted. The
// plausibility check of a flat frame, which the reading runs on each of the four, is measured
// on its own too.
//
// The session's console lines go to the null device; the figures are written to standard error
// (and to --benchmark_out as usual).

#include "detector/gain_file.h"
#include "mirelo/imgmat.h"
#include "mirelo/quorvane.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCols = 1300, kRows = 1800, kN = kCols * kRows;
constexpr std::size_t kHeader = 1040;

class Session : public CQuorvane {
public:
    using CQuorvane::CQuorvane;
    using CQuorvane::DoFixBadPixel;
    using CQuorvane::DoGainCorrection;
    using CQuorvane::GetAndCaliFile_Gain;
    using CQuorvane::GetBadPixelInfo;
    using CQuorvane::defectMap;
    void setSensorSize(int s) { sensorSize = s; }
};

// A work directory with four flat frames at 1000, 2000, 4000 and 8000 counts (a smooth fall-off
// and 2 % pixel noise), a defect map of the usual kind (scattered pixels, a few clusters, one
// column segment), and an exposed frame with the look of an X-ray.
struct Fixture {
    fs::path dir;
    imgmat frame{kCols, kRows, 1};

    Fixture()
    {
        dir = fs::temp_directory_path() / ("kestrix-bench-calibration-" + std::to_string(std::random_device{}()));
        const fs::path cal = dir / "Correct" / "Default";
        fs::create_directories(cal);
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(1.0f, 0.02f);

        std::vector<unsigned char> gain(kHeader + 4 * kN * 2, 0);
        const float levels[] = {1000, 2000, 4000, 8000};
        for (int f = 0; f < 4; ++f)
            for (std::uint64_t i = 0; i < kN; ++i) {
                const float x = float(i % kCols) / kCols - 0.5f, y = float(i / kCols) / kRows - 0.5f;
                const float v = levels[f] * (1.0f - 0.3f * (x * x + y * y)) * noise(rng);
                const auto u = static_cast<std::uint16_t>(v);
                gain[kHeader + 2 * (f * kN + i)] = static_cast<unsigned char>(u & 0xFF);
                gain[kHeader + 2 * (f * kN + i) + 1] = static_cast<unsigned char>(u >> 8);
            }
        std::ofstream(cal / "sensor.gn", std::ios::binary)
            .write(reinterpret_cast<const char*>(gain.data()), std::streamsize(gain.size()));

        std::vector<unsigned char> defects(kHeader + kN, 0);
        std::uniform_int_distribution<std::uint64_t> anywhere(0, kN - 1);
        for (int i = 0; i < 1200; ++i)
            defects[kHeader + anywhere(rng)] = 1;
        for (int c = 0; c < 6; ++c) {
            const std::uint64_t x0 = 100 + 190 * c, y0 = 200 + 250 * c;
            for (std::uint64_t y = y0; y < y0 + 5; ++y)
                for (std::uint64_t x = x0; x < x0 + 5; ++x)
                    defects[kHeader + y * kCols + x] = 1;
        }
        for (std::uint64_t y = 600; y < 900; ++y)
            defects[kHeader + y * kCols + 777] = 1;
        std::ofstream(cal / "sensor.dft", std::ios::binary)
            .write(reinterpret_cast<const char*>(defects.data()), std::streamsize(defects.size()));

        for (std::uint64_t i = 0; i < kN; ++i) {
            const float x = float(i % kCols) / kCols, y = float(i / kCols) / kRows;
            const bool tooth = (x - 0.5f) * (x - 0.5f) * 4 + (y - 0.5f) * (y - 0.5f) < 0.1f;
            frame.data[i] = (tooth ? 900.0f : 2900.0f) * noise(rng);
        }
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

Session& session()
{
    static Session s(fixture().dir.string().c_str());
    static bool ready = false;
    if (!ready) {
        s.setSensorSize(2);
        s.GetAndCaliFile_Gain();
        s.GetBadPixelInfo();
        ready = true;
    }
    return s;
}

// Everything from the image event to the return of AcqImageEx.
void BM_ImageEventToResult(benchmark::State& state)
{
    Session& s = session();
    imgmat out;
    for (auto _ : state) {
        s.GetAndCaliFile_Gain();
        s.GetBadPixelInfo();
        out = fixture().frame;
        s.DoGainCorrection(out);
        s.DoFixBadPixel(out, s.defectMap);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kN));
}
BENCHMARK(BM_ImageEventToResult)->Unit(benchmark::kMillisecond);

void BM_GainFileRead4Frames(benchmark::State& state)
{
    Session& s = session();
    for (auto _ : state)
        s.GetAndCaliFile_Gain();
    state.SetBytesProcessed(state.iterations() * std::int64_t(kHeader + 4 * kN * 2));
}
BENCHMARK(BM_GainFileRead4Frames)->Unit(benchmark::kMillisecond);

// One flat frame of the fixture's gain file (the 1000-count level) judged as the reading does:
// its mean, dead pixels and roughness between neighbours. It passes, so every pixel is visited.
void BM_FlatFieldCheck(benchmark::State& state)
{
    static const std::vector<float> frame = [] {
        std::ifstream in(fixture().dir / "Correct" / "Default" / "sensor.gn", std::ios::binary);
        in.seekg(std::streamoff(kHeader));
        std::vector<unsigned char> bytes(kN * 2);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        std::vector<float> values(kN);
        for (std::uint64_t i = 0; i < kN; ++i)
            values[i] = float(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return values;
    }();
    double sum = 0.0;
    for (const float v : frame)
        sum += v;
    const float mean = static_cast<float>(sum / double(kN));
    for (auto _ : state) {
        std::string problem = mirelo::flatFieldProblem(frame.data(), kN, kCols, mean);
        if (!problem.empty()) {
            state.SkipWithError(("the fixture's flat frame " + problem).c_str());
            break;
        }
        benchmark::DoNotOptimize(problem);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kN));
}
BENCHMARK(BM_FlatFieldCheck)->Unit(benchmark::kMillisecond);

void BM_CopyAndGainCorrection(benchmark::State& state)
{
    Session& s = session();
    imgmat out;
    for (auto _ : state) {
        out = fixture().frame;
        s.DoGainCorrection(out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_CopyAndGainCorrection)->Unit(benchmark::kMillisecond);

void BM_DefectFill(benchmark::State& state)
{
    Session& s = session();
    imgmat out = fixture().frame;
    for (auto _ : state) {
        state.PauseTiming();
        out = fixture().frame;
        state.ResumeTiming();
        s.DoFixBadPixel(out, s.defectMap);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_DefectFill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#if defined(_WIN32)
    const char* nullDevice = "NUL";
#else
    const char* nullDevice = "/dev/null";
#endif
    std::cout.flush();
    if (!std::freopen(nullDevice, "w", stdout))
        std::cerr << "bench_calibration: the session's lines stay on standard output\n";
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
