// CLAHE next to OpenCV's createCLAHE at equal bins and tiles, on the shared test images at both
// sensor sizes.
//
// What is equal and what cannot be:
//  - 8-bit: 256 bins on both sides, 3 x 2 tiles.
//  - 16-bit: OpenCV's CLAHE always uses 65536 bins for 16-bit images, so ours runs with 65536
//    bins too; 3 x 2 tiles.
//  - The clip limit: OpenCV gives it relative to the mean bin count (clipLimit x tile area /
//    bins), ours as an absolute count; ours gets the count OpenCV derives.
//  - Tiles: OpenCV pads an image whose size is not a multiple of the tile count and counts the
//    padding in its histograms; ours leaves the last columns and rows out of every histogram.
//  - The data source's own setting (3 x 2 tiles, 256 bins, peak 754) and the float members have
//    no OpenCV peer (OpenCV has no CLAHE of float images): ours alone.

#include "bench/bench_common.h"

#include "mirelo/clahe.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kCols = 3;
constexpr int kRows = 2;
constexpr double kClipLimit = 2.0;

// OpenCV's absolute clip count for the tile size it uses.
int cvPeak(const kb::Size& s, int bins)
{
    const int tw = (s.width + kCols - 1) / kCols, th = (s.height + kRows - 1) / kRows;
    return std::max(1, static_cast<int>(kClipLimit * tw * th / bins));
}

template <typename T, typename Fn>
void addOurs(const std::string& operation, const std::vector<T>& (*image)(const kb::Size&), Fn clahe, int bins,
             int peak)
{
    kb::add(operation, "ours", [=](benchmark::State& state, const kb::Size& s) {
        std::vector<T> out(s.pixels());
        const int p = peak > 0 ? peak : cvPeak(s, bins);
        for (auto _ : state) {
            claheParam param;
            param.widthBlockNum = kCols;
            param.heightBlockNum = kRows;
            param.histBin = bins;
            param.peak = p;
            if (clahe(image(s).data(), out.data(), s.width, s.height, &param, "") != 1)
                state.SkipWithError("clahe failed");
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    });
}

void addOpenCv(const std::string& operation, cv::Mat (*image)(const kb::Size&))
{
    kb::add(operation, "opencv", [=](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = image(s);
        cv::Mat dst;
        cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(kClipLimit, cv::Size(kCols, kRows));
        for (auto _ : state) {
            clahe->apply(src, dst);
            benchmark::DoNotOptimize(dst.data);
            benchmark::ClobberMemory();
        }
    });
}

const std::vector<double>& imageD(const kb::Size& s)
{
    static std::map<std::pair<int, int>, std::vector<double>> cache;
    auto& img = cache[{s.width, s.height}];
    if (img.empty())
        img.assign(kb::image16(s).begin(), kb::image16(s).end());
    return img;
}

template <typename T, typename Fn>
void addManual(const std::string& operation, const std::vector<T>& (*image)(const kb::Size&), Fn clahe)
{
    kb::add(operation, "ours", [=](benchmark::State& state, const kb::Size& s) {
        std::vector<T> out(s.pixels());
        for (auto _ : state) {
            if (clahe(image(s).data(), out.data(), s.width, s.height, kCols, kRows, 256, 754, "") != 1)
                state.SkipWithError("clahe failed");
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    });
}

} // namespace

void registerBenchmarks()
{
    // The test images are made before timing starts.
    for (const kb::Size& s : kb::sensorSizes()) {
        kb::image8(s);
        kb::imageF(s);
        imageD(s);
    }
    addOurs<std::uint8_t>("clahe_8U 3x2 256 bins", kb::image8, clahe_8U, 256, 0);
    addOpenCv("clahe_8U 3x2 256 bins", kb::mat8);
    addOurs<std::uint16_t>("clahe_16U 3x2 65536 bins", kb::image16, clahe_16U, 65536, 0);
    addOpenCv("clahe_16U 3x2 65536 bins", kb::mat16);

    // The data source's setting, and the float members at the same setting.
    addOurs<std::uint16_t>("clahe_16U 3x2 256 bins peak 754", kb::image16, clahe_16U, 256, 754);
    // The 16-bit transfer's setting: the curves read between the bins.
    addOurs<std::uint16_t>("clahe_16U_BetweenBins 3x2 256 bins peak 754", kb::image16, clahe_16U_BetweenBins, 256, 754);
    addOurs<float>("clahe_32F 3x2 256 bins peak 754", kb::imageF, clahe_32F, 256, 754);
    addOurs<double>("clahe_64F 3x2 256 bins peak 754", imageD, clahe_64F, 256, 754);

    // The plain-argument forms build the same record and call the members above.
    addManual<std::uint8_t>("clahe_8U_Manual 3x2 256 bins peak 754", kb::image8, clahe_8U_Manual);
    addManual<std::uint16_t>("clahe_16U_Manual 3x2 256 bins peak 754", kb::image16, clahe_16U_Manual);
    addManual<float>("clahe_32F_Manual 3x2 256 bins peak 754", kb::imageF, clahe_32F_Manual);
    addManual<double>("clahe_64F_Manual 3x2 256 bins peak 754", imageD, clahe_64F_Manual);
}

KB_MAIN()
