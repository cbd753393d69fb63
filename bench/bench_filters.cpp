// Mirelo's box, Gaussian and correlation filters next to OpenCV's, at 1300 x 1800.

#include "bench/filter_bench_common.h"

#include "mirelo/filters.h"
#include "mirelo/image_types.h"

#include <opencv2/imgproc.hpp>

namespace {

using namespace fb;

void BM_Mirelo_BoxFilter_16U_5x5(benchmark::State& state)
{
    setThreads(state);
    std::vector<std::uint16_t> out(image16().size());
    for (auto _ : state)
        Box_Filter(image16().data(), out.data(), kWidth, kHeight, MIRELO_16U, 2);
}

void BM_OpenCV_boxFilter_16U_5x5(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat src(kHeight, kWidth, CV_16U, const_cast<std::uint16_t*>(image16().data()));
    cv::Mat dst;
    for (auto _ : state)
        cv::boxFilter(src, dst, -1, cv::Size(5, 5));
}

void BM_Mirelo_gaussFilter_16U_5x5(benchmark::State& state)
{
    setThreads(state);
    std::vector<std::uint16_t> out(image16().size());
    for (auto _ : state)
        gaussFilter_16U(image16().data(), out.data(), kWidth, kHeight, 5, 5, 1.0, 1.0);
}

void BM_OpenCV_GaussianBlur_16U_5x5(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat src(kHeight, kWidth, CV_16U, const_cast<std::uint16_t*>(image16().data()));
    cv::Mat dst;
    for (auto _ : state)
        cv::GaussianBlur(src, dst, cv::Size(5, 5), 1.0);
}

// A 5 x 5 kernel of rank above one (a sharpening Laplacian-of-Gaussian-like pattern).
const std::vector<float>& kernel5()
{
    static const std::vector<float> k = {
        0.00f, -0.05f, -0.10f, -0.05f, 0.00f,
        -0.05f, -0.10f, 0.30f, -0.10f, -0.05f,
        -0.10f, 0.30f, 1.00f, 0.30f, -0.10f,
        -0.05f, -0.10f, 0.30f, -0.10f, -0.05f,
        0.00f, -0.05f, -0.10f, -0.05f, 0.01f,
    };
    return k;
}

void BM_Mirelo_filter2D_32F_5x5(benchmark::State& state)
{
    setThreads(state);
    std::vector<float> out(imageF().size());
    for (auto _ : state)
        filter2D_32F(imageF().data(), out.data(), kWidth, kHeight, kernel5().data(), 5, 5);
}

void BM_OpenCV_filter2D_32F_5x5(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat src(kHeight, kWidth, CV_32F, const_cast<float*>(imageF().data()));
    const cv::Mat k(5, 5, CV_32F, const_cast<float*>(kernel5().data()));
    cv::Mat dst;
    for (auto _ : state)
        cv::filter2D(src, dst, -1, k);
}

} // namespace

FB_REGISTER(BM_Mirelo_BoxFilter_16U_5x5);
FB_REGISTER(BM_OpenCV_boxFilter_16U_5x5);
FB_REGISTER(BM_Mirelo_gaussFilter_16U_5x5);
FB_REGISTER(BM_OpenCV_GaussianBlur_16U_5x5);
FB_REGISTER(BM_Mirelo_filter2D_32F_5x5);
FB_REGISTER(BM_OpenCV_filter2D_32F_5x5);

BENCHMARK_MAIN();
