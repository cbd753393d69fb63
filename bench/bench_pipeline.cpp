// The data source's enhancement pipeline on a 1300 x 1800 sensor image: the whole sequence, each
// step on its own, and the same sequence built from OpenCV operations where OpenCV has them;
// then the transfer bitmap made from its result at 8 and at 16 bits.

#include "device/image_pipeline.h"
#include "device/scanner_kestrix.h"
#include "mirelo/imgmat.h"
#include "mirelo/params.h"
#include "mirelo/settings.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/core.hpp>

#include "twain/twain.h"

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kCols = 1300, kRows = 1800;

const imgmat& exposure()
{
    static imgmat image = [] {
        imgmat m(kCols, kRows, 1);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0, 40);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const float dx = (c - kCols / 2.0f) / kCols, dy = (r - kRows / 2.0f) / kRows;
                m.data[std::size_t(r) * kCols + c] = 12000.0f * std::exp(-5 * (dx * dx + dy * dy)) + 600 + noise(rng);
            }
        return m;
    }();
    return image;
}

void setThreads(const benchmark::State& state)
{
    const int threads = int(state.range(0));
    Mirelo_SetConcurrency(threads);  // 0: the library's default, one thread per processor
    cv::setNumThreads(threads > 0 ? threads : -1);
}

void BM_PostProcessImage(benchmark::State& state)
{
    setThreads(state);
    for (auto _ : state) {
        imgmat out;
        postProcessImage(exposure(), out, 3);
        benchmark::DoNotOptimize(out.data);
    }
}

// The 16-bit, rotated image that the CLAHE, gamma, median and mask steps work on.
void stretchedInput(ImageAccessor& a)
{
    a.assignFloat(kCols, kRows, exposure().data);
    fillTopCorners(a, 281);
    logTransform(a, a, true);
    normalizeRange(a, a, 0.0, 65535.0);
    a.convertTo(a, 4);
    rotateImage(a, 3);
}

enum Step { kCorners, kLog, kNormalize, kConvert, kRotate, kStretch, kClahe, kAceGamma, kMedian, kMask };

void BM_Step(benchmark::State& state)
{
    setThreads(state);
    const Step step = Step(state.range(1));
    ImageAccessor floats, sixteen;
    floats.assignFloat(kCols, kRows, exposure().data);
    ImageAccessor prepared;
    stretchedInput(prepared);
    sixteen.copyFrom(prepared);
    struClaheParam clahe;
    clahe.widthBlockNum = 3;
    clahe.heightBlockNum = 2;
    clahe.histBin = 256;
    clahe.peak = 754;
    struAceGammaParam ace;
    ace.param1 = 10;
    ace.param2 = 3;
    ace.param3 = 1.5f;
    ace.param4 = 0.8f;
    ImageAccessor out;
    for (auto _ : state) {
        switch (step) {
        case kCorners: fillTopCorners(floats, 281); break;
        case kLog: logTransform(floats, out, true); break;
        case kNormalize: normalizeRange(floats, out, 0.0, 65535.0); break;
        case kConvert: floats.convertTo(out, 4); break;
        case kRotate: rotateImage(sixteen, 3); break;
        case kStretch: windowStretch(prepared, out, {10, 10000, 65535, 0, 65535}); break;
        case kClahe: claheStep(prepared, out, clahe); break;
        case kAceGamma: aceGammaStep(prepared, out, ace); break;
        case kMedian: medianFilter(prepared, out, 2); break;
        case kMask: maskByLine(prepared, out, 0, 281, 281, 0, true, 0); break;
        }
        benchmark::ClobberMemory();
    }
}

// The same sequence from OpenCV operations: log, normalise, rotate, lookup table, CLAHE,
// box-filter statistics of the enhancement and a 5 x 5 median.
void BM_OpenCvSequence(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat input(kRows, kCols, CV_32F, exposure().data);
    cv::Mat lut(1, 65536, CV_16U);
    for (int k = 0; k < 65536; ++k)
        lut.at<unsigned short>(k) = static_cast<unsigned short>(k < 10000 ? 0 : 65535.0 * (k - 10000) / 55535);
    auto clahe = cv::createCLAHE(754.0 * 3 * 2 * 256 / (double(kCols) * kRows), cv::Size(3, 2));
    for (auto _ : state) {
        cv::Mat work, sixteen, rotated, stretched, equalised, floats, mean, sq, median;
        cv::max(input, 20.0, work);
        cv::log(work, work);
        work = -work;
        cv::normalize(work, work, 0, 65535, cv::NORM_MINMAX);
        work.convertTo(sixteen, CV_16U);
        cv::rotate(sixteen, rotated, cv::ROTATE_90_COUNTERCLOCKWISE);
        // cv::LUT has no 16-bit table: one pass through our table is the equivalent work.
        stretched.create(rotated.size(), CV_16U);
        const unsigned short* table = lut.ptr<unsigned short>();
        for (int r = 0; r < rotated.rows; ++r) {
            const unsigned short* s = rotated.ptr<unsigned short>(r);
            unsigned short* d = stretched.ptr<unsigned short>(r);
            for (int c = 0; c < rotated.cols; ++c)
                d[c] = table[s[c]];
        }
        clahe->apply(stretched, equalised);
        equalised.convertTo(floats, CV_32F);
        cv::boxFilter(floats, mean, -1, cv::Size(21, 21), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::sqrBoxFilter(floats, sq, -1, cv::Size(21, 21), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::medianBlur(equalised, median, 5);
        benchmark::DoNotOptimize(median.data);
    }
}

// The sensor scanner's last step: the pipeline's image made into the transfer bitmap (8 bits:
// scaled, widened to 24 bits and narrowed to grey again; 16 bits: stretched, kept) and handed
// out as the rows the connection pulls.
class TransferScanner : public CScanner_Kestrix {
public:
    explicit TransferScanner(int bits)
    {
        ScanSettings s = currentSettings();
        s.pixelType = TWPT_GRAY;
        s.bitDepth = static_cast<std::uint16_t>(bits);
        applySettings(s);
        rows.resize(std::size_t(kCols) * kRows * (bits / 8));
    }
    bool run(const imgmat& image)
    {
        std::uint32_t written = 0;
        return makeBitmap(image) && prepareTransferImage() &&
               readLines(rows.data(), std::uint32_t(rows.size()), written) && written == rows.size();
    }
    std::vector<unsigned char> rows;
};

const imgmat& enhanced()
{
    static imgmat image = [] {
        imgmat out;
        postProcessImage(exposure(), out, 3);
        return out;
    }();
    return image;
}

void BM_TransferBitmap(benchmark::State& state)
{
    TransferScanner scanner(int(state.range(0)));
    for (auto _ : state) {
        if (!scanner.run(enhanced())) {
            state.SkipWithError("no transfer bitmap");
            return;
        }
        benchmark::DoNotOptimize(scanner.rows.data());
    }
}

// 16 bits against 8 bits in the same run, interleaved so that the machine's load falls on both
// alike: the bitmap step alone, and the pipeline with it (what the acquisition pays). The time
// of one iteration is both paths.
void BM_SixteenOverEightBits(benchmark::State& state)
{
    setThreads(state);
    TransferScanner eight(8), sixteen(16);
    double bitmap8 = 0, bitmap16 = 0, whole8 = 0, whole16 = 0;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    bool eightFirst = true;
    for (auto _ : state) {
        // Each goes first every other time: neither gains from the caches the other filled.
        eightFirst = !eightFirst;
        for (TransferScanner* scanner : {eightFirst ? &eight : &sixteen, eightFirst ? &sixteen : &eight}) {
            const auto t0 = Clock::now();
            imgmat out;
            postProcessImage(exposure(), out, 3);
            const auto t1 = Clock::now();
            if (!scanner->run(out)) {
                state.SkipWithError("no transfer bitmap");
                return;
            }
            const auto t2 = Clock::now();
            (scanner == &eight ? bitmap8 : bitmap16) += seconds(t1, t2);
            (scanner == &eight ? whole8 : whole16) += seconds(t0, t2);
        }
    }
    state.counters["bitmap8_ms"] = 1000 * bitmap8 / double(state.iterations());
    state.counters["bitmap16_ms"] = 1000 * bitmap16 / double(state.iterations());
    state.counters["bitmap_16_over_8"] = bitmap16 / bitmap8;
    state.counters["with_pipeline_16_over_8"] = whole16 / whole8;
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}

void stepArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "step"})->Unit(benchmark::kMillisecond);
    for (int step = kCorners; step <= kMask; ++step)
        b->Args({1, step});
}

} // namespace

BENCHMARK(BM_PostProcessImage)->Apply(threadArgs);
BENCHMARK(BM_OpenCvSequence)->Apply(threadArgs);
BENCHMARK(BM_Step)->Apply(stepArgs);
BENCHMARK(BM_TransferBitmap)->ArgName("bits")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixteenOverEightBits)->Apply(threadArgs);
BENCHMARK_MAIN();
