// The data source's enhancement pipeline on a 1300 x 1800 sensor image: the whole sequence, each
// step on its own, and the same sequence built from OpenCV operations where OpenCV has them.

#include "device/image_pipeline.h"
#include "mirelo/imgmat.h"
#include "mirelo/params.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/core.hpp>

#include <omp.h>

#include <cmath>
#include <random>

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
    omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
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

// The 16-bit, rotated image that steps 8 to 12 work on.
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
BENCHMARK_MAIN();
