// Mirelo's median, non-local means and bilateral filters next to OpenCV's, at 1300 x 1800.

#include "bench/filter_bench_common.h"

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace {

using namespace fb;

void BM_Mirelo_Median_Blur_16U_r2(benchmark::State& state)
{
    setThreads(state);
    std::vector<std::uint16_t> out(image16().size());
    for (auto _ : state)
        Median_Blur(image16().data(), out.data(), kWidth, kHeight, 2, MIRELO_16U);
}

void BM_OpenCV_medianBlur_16U_5(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat src(kHeight, kWidth, CV_16U, const_cast<std::uint16_t*>(image16().data()));
    cv::Mat dst;
    for (auto _ : state)
        cv::medianBlur(src, dst, 5);
}

void BM_Mirelo_FastNLM_8U_h3_rd1_rD3(benchmark::State& state)
{
    setThreads(state);
    std::vector<std::uint8_t> out(image8().size());
    for (auto _ : state)
        FastNLM(image8().data(), out.data(), kWidth, kHeight, 3.0f, 1, 3);
}

void BM_OpenCV_fastNlMeansDenoising_8U_3_7(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat src(kHeight, kWidth, CV_8U, const_cast<std::uint8_t*>(image8().data()));
    cv::Mat dst;
    for (auto _ : state)
        cv::fastNlMeansDenoising(src, dst, 3.0f, 3, 7);
}

// Grey values of the float image span about 2000..40000: a grey sigma of 1000 and a spatial
// sigma of 2 pixels, the same for both libraries (Mirelo's sigColor pair scales the spatial
// distance, its sigSpace pair the grey difference).
void BM_Mirelo_bilateralFilter_32F_5x5(benchmark::State& state)
{
    setThreads(state);
    struBilatralParam p;
    p.k_w = p.k_h = 5;
    p.sigColor_x = p.sigColor_y = 2.0f;
    p.sigSpace_x = p.sigSpace_y = 1000.0f;
    std::vector<float> out(imageF().size());
    for (auto _ : state)
        bilateralFilter_32F(imageF().data(), out.data(), kWidth, kHeight, &p);
}

void BM_OpenCV_bilateralFilter_32F_d5(benchmark::State& state)
{
    setThreads(state);
    const cv::Mat src(kHeight, kWidth, CV_32F, const_cast<float*>(imageF().data()));
    cv::Mat dst;
    for (auto _ : state)
        cv::bilateralFilter(src, dst, 5, 1000.0, 2.0);
}

} // namespace

FB_REGISTER(BM_Mirelo_Median_Blur_16U_r2);
FB_REGISTER(BM_OpenCV_medianBlur_16U_5);
FB_REGISTER(BM_Mirelo_FastNLM_8U_h3_rd1_rD3);
FB_REGISTER(BM_OpenCV_fastNlMeansDenoising_8U_3_7);
FB_REGISTER(BM_Mirelo_bilateralFilter_32F_5x5);
FB_REGISTER(BM_OpenCV_bilateralFilter_32F_d5);

BENCHMARK_MAIN();
