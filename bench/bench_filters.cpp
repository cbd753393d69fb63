// Mirelo's linear filters and its logarithm next to the OpenCV calls that do the same work.
//
// Borders: ours mirror without repeating the edge pixel, OpenCV's default BORDER_REFLECT_101 is
// the same rule. Windows and kernels are those the library's callers use: the unsharp mask
// record's radius 1 and amount 0.5, 5 x 5 Gaussians of sigma 1. Outputs are allocated once
// before the timed loop on both sides.

#include "bench/bench_common.h"

#include "mirelo/filters.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include <opencv2/imgproc.hpp>

namespace {

// Runs `work` once per iteration and keeps its result alive.
template <typename Work> void loop(benchmark::State& state, Work&& work)
{
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
    }
}

// The largest difference between two images of the same size and type (converted to double).
double maxDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    return cv::norm(da, db, cv::NORM_INF);
}

template <typename T> cv::Mat wrap(const kb::Size& s, std::vector<T>& v, int type)
{
    return cv::Mat(s.height, s.width, type, v.data());
}

// ---- Box_Filter: mean over 5 x 5 (radius 2) --------------------------------------------------
// Both round integer means; ours also clamps float means to the smallest normal value.

template <typename T>
void boxOurs(const std::string& name, int type, const std::vector<T>& (*image)(const kb::Size&), cv::Mat (*mat)(const kb::Size&))
{
    kb::add("Box_Filter " + name + " 5x5", "ours", [type, image, mat](benchmark::State& state, const kb::Size& s) {
        std::vector<T> out(s.pixels());
        loop(state, [&] { Box_Filter(image(s).data(), out.data(), s.width, s.height, type, 2); });
        cv::Mat want;
        cv::boxFilter(mat(s), want, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        state.counters["max_diff"] = maxDiff(wrap(s, out, want.type()), want);
    });
}

void boxOpenCV(const std::string& name, cv::Mat (*mat)(const kb::Size&))
{
    kb::add("Box_Filter " + name + " 5x5", "opencv", [mat](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = mat(s);
        cv::Mat dst;
        loop(state, [&] { cv::boxFilter(src, dst, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101); });
    });
}

// ---- The unsharp masks -------------------------------------------------------------------------
// OpenCV's chain: a float copy, the blur, the weighted sum v * gain - amount * blur, back to 16
// bits. Ours truncates where convertTo rounds; the work is the same.

constexpr float kAmount = 0.5f;

void usmBoxChain(benchmark::State& state, const kb::Size& s)
{
    const cv::Mat src = kb::mat16(s);
    cv::Mat f, sum, res, dst;
    const double gain = 9.0 * kAmount + 1.0;
    loop(state, [&] {
        src.convertTo(f, CV_32F);
        cv::boxFilter(f, sum, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_REFLECT_101);
        cv::addWeighted(f, gain, sum, -kAmount, 0.0, res);
        res.convertTo(dst, CV_16U);
    });
}

// The Gaussian unsharp mask at the 5 x 5 window of the other Gaussians (sigma 1) and at a wide
// one (radius 5, sigma 2). Its unnormalised window sums to S; OpenCV's blur is the normalised
// one, so the same result is v * (1 + amount S) - amount S * blur.
struct UsmGauss {
    int radius;
    float sigma;
    bool withMask;
};
constexpr int kUsmThreshold = 300;

double usmWindowSum(const UsmGauss& p)
{
    double s = 0.0;
    for (int u = -p.radius; u <= p.radius; ++u)
        for (int v = -p.radius; v <= p.radius; ++v)
            s += u == 0 && v == 0 ? 1.0 : std::exp(-(u * u + v * v) / (2.0 * p.sigma * p.sigma));
    return s;
}

// With a mask, OpenCV adds |v - S * blur| >= threshold (as 0 / 255 bytes, one pass fewer than
// our 0 / 1).
void usmGaussChain(benchmark::State& state, const kb::Size& s, const UsmGauss& p)
{
    const cv::Mat src = kb::mat16(s);
    const int k = 2 * p.radius + 1;
    const double S = usmWindowSum(p);
    cv::Mat f, blur, res, dst, diff, mask;
    loop(state, [&] {
        src.convertTo(f, CV_32F);
        cv::GaussianBlur(f, blur, cv::Size(k, k), p.sigma, p.sigma, cv::BORDER_REFLECT_101);
        if (p.withMask) {
            cv::addWeighted(f, 1.0, blur, -S, 0.0, diff);
            cv::absdiff(diff, cv::Scalar(0), diff);
            cv::compare(diff, kUsmThreshold, mask, cv::CMP_GE);
        }
        cv::addWeighted(f, 1.0 + kAmount * S, blur, -kAmount * S, 0.0, res);
        res.convertTo(dst, CV_16U);
    });
    // Ours against the chain: within one grey level (truncation against rounding), and the
    // pixels whose mask bytes disagree (differences at the threshold itself).
    std::vector<std::uint16_t> ours(s.pixels());
    std::vector<unsigned char> ourMask(s.pixels());
    USM_Gaussian(kb::image16(s).data(), ours.data(), s.width, s.height, p.radius, kAmount,
                 kUsmThreshold, p.sigma, ourMask.data());
    state.counters["max_diff"] = maxDiff(wrap(s, ours, CV_16U), dst);
    if (p.withMask) {
        cv::Mat m = wrap(s, ourMask, CV_8U) * 255;
        state.counters["mask_diff_px"] = cv::countNonZero(m != mask);
    }
}

void registerUsm()
{
    kb::add("USM_BOX r1", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        loop(state, [&] { USM_BOX(kb::image16(s).data(), out.data(), s.width, s.height, 1, kAmount, false); });
    });
    kb::add("USM_BOX r1", "opencv", usmBoxChain);
    // The record's defaults: radius 1, amount 0.5, no normalisation.
    kb::add("USM_EX r1", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        struUSMParam param;
        loop(state, [&] { USM_EX(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U, &param, ""); });
    });
    kb::add("USM_EX r1", "opencv", usmBoxChain);
    for (const UsmGauss p : {UsmGauss{2, 1.0f, false}, UsmGauss{2, 1.0f, true}, UsmGauss{5, 2.0f, false},
                             UsmGauss{5, 2.0f, true}}) {
        const std::string op = "USM_Gaussian r" + std::to_string(p.radius) + (p.withMask ? " mask" : "");
        kb::add(op, "ours", [p](benchmark::State& state, const kb::Size& s) {
            std::vector<std::uint16_t> out(s.pixels());
            std::vector<unsigned char> mask(p.withMask ? s.pixels() : 0);
            loop(state, [&] {
                USM_Gaussian(kb::image16(s).data(), out.data(), s.width, s.height, p.radius, kAmount,
                             kUsmThreshold, p.sigma, p.withMask ? mask.data() : nullptr);
            });
        });
        kb::add(op, "opencv", [p](benchmark::State& state, const kb::Size& s) { usmGaussChain(state, s, p); });
    }
}

// ---- Correlation with a kernel -------------------------------------------------------------------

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

cv::Mat kernel5Mat() { return cv::Mat(5, 5, CV_32F, const_cast<float*>(kernel5().data())); }

// The 5 x 5 Gaussian of sigma 1 as a column and a row factor.
cv::Mat gauss5() { return cv::getGaussianKernel(5, 1.0, CV_32F); }

template <typename T>
void filter2DPair(const std::string& name, int (*ours)(const T*, T*, int, int, const float*, int, int),
                  const std::vector<T>& (*image)(const kb::Size&), cv::Mat (*mat)(const kb::Size&))
{
    kb::add("filter2D_" + name + " 5x5", "ours", [ours, image, mat](benchmark::State& state, const kb::Size& s) {
        std::vector<T> out(s.pixels());
        loop(state, [&] { ours(image(s).data(), out.data(), s.width, s.height, kernel5().data(), 5, 5); });
        cv::Mat want;
        cv::filter2D(mat(s), want, -1, kernel5Mat(), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        state.counters["max_diff"] = maxDiff(wrap(s, out, want.type()), want);
    });
    kb::add("filter2D_" + name + " 5x5", "opencv", [mat](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = mat(s);
        const cv::Mat k = kernel5Mat();
        cv::Mat dst;
        loop(state, [&] { cv::filter2D(src, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101); });
    });
}

// OpenCV's filter2D on 16-bit images takes its slow general path; an OpenCV user would rather
// convert to float, correlate there and convert back, and that route is shown beside it.
void filter2DFloatRoute(const std::string& op, const std::string& impl, const cv::Mat& kernel)
{
    kb::add(op, impl, [kernel](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::mat16(s);
        cv::Mat f, correlated, dst;
        loop(state, [&] {
            src.convertTo(f, CV_32F);
            cv::filter2D(f, correlated, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
            correlated.convertTo(dst, CV_16U);
        });
    });
}

void registerCorrelation()
{
    filter2DPair<std::uint8_t>("8U", filter2D_8U, kb::image8, kb::mat8);
    filter2DPair<std::uint16_t>("16U", filter2D_16U, kb::image16, kb::mat16);
    filter2DFloatRoute("filter2D_16U 5x5", "opencv-float", kernel5Mat().clone());
    filter2DPair<float>("32F", filter2D_32F, kb::imageF, kb::matF);
    // ImageConv's general path (the kernel of rank above one) against filter2D ...
    kb::add("ImageConv 5x5", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<float> out(s.pixels());
        loop(state, [&] { ImageConv(kb::imageF(s).data(), out.data(), kernel5().data(), s.width, s.height, 5, 5, nullptr); });
    });
    kb::add("ImageConv 5x5", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::matF(s);
        const cv::Mat k = kernel5Mat();
        cv::Mat dst;
        loop(state, [&] { cv::filter2D(src, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101); });
    });
    // ... and its split of a rank-one kernel against OpenCV's separable filter.
    kb::add("ImageConv 5x5 rank one", "ours", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat g = gauss5();
        const cv::Mat k2 = g * g.t();
        std::vector<float> kernel(k2.begin<float>(), k2.end<float>());
        std::vector<float> out(s.pixels());
        loop(state, [&] { ImageConv(kb::imageF(s).data(), out.data(), kernel.data(), s.width, s.height, 5, 5, nullptr); });
        cv::Mat want;
        cv::sepFilter2D(kb::matF(s), want, -1, g, g, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        state.counters["max_diff"] = maxDiff(wrap(s, out, CV_32F), want);
    });
    kb::add("ImageConv 5x5 rank one", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::matF(s);
        const cv::Mat g = gauss5();
        cv::Mat dst;
        loop(state, [&] { cv::sepFilter2D(src, dst, -1, g, g, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101); });
    });
}

// ---- Gaussian smoothing 5 x 5, sigma 1 ---------------------------------------------------------
// Ours is the general 5 x 5 correlation (25 products a pixel, as its callers' results require);
// OpenCV's GaussianBlur is separable (10), in fixed point for 8 bits. The like-for-like peer is
// OpenCV's filter2D with the same 25-tap kernel ("opencv-filter2d"); GaussianBlur is shown beside
// it as the route an OpenCV user would take.

template <typename T>
void gaussOurs(const std::string& name, int (*ours)(const T*, T*, int, int, unsigned, unsigned, double, double),
               const std::vector<T>& (*image)(const kb::Size&), cv::Mat (*mat)(const kb::Size&))
{
    kb::add("gaussFilter_" + name + " 5x5", "ours", [ours, image, mat](benchmark::State& state, const kb::Size& s) {
        std::vector<T> out(s.pixels());
        loop(state, [&] { ours(image(s).data(), out.data(), s.width, s.height, 5, 5, 1.0, 1.0); });
        cv::Mat want;
        cv::GaussianBlur(mat(s), want, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101);
        state.counters["max_diff"] = maxDiff(wrap(s, out, want.type()), want);
    });
}

void gaussOpenCV(const std::string& name, const std::string& impl, cv::Mat (*mat)(const kb::Size&))
{
    kb::add("gaussFilter_" + name + " 5x5", impl, [mat](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = mat(s);
        cv::Mat dst;
        loop(state, [&] { cv::GaussianBlur(src, dst, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101); });
    });
}

// The same operation as ours, term for term: OpenCV's general correlation with our 25-tap kernel.
void gaussOpenCVFilter2D(const std::string& name, cv::Mat (*mat)(const kb::Size&))
{
    kb::add("gaussFilter_" + name + " 5x5", "opencv-filter2d", [mat](benchmark::State& state, const kb::Size& s) {
        cv::Mat kernel(5, 5, CV_32F);
        getGaussker_32F(kernel.ptr<float>(), 5, 5, 1.0, 1.0);
        const cv::Mat src = mat(s);
        cv::Mat dst;
        loop(state, [&] { cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101); });
    });
}

void registerGauss()
{
    gaussOpenCVFilter2D("8U", kb::mat8);
    gaussOpenCVFilter2D("16U", kb::mat16);
    {
        cv::Mat kernel(5, 5, CV_32F);
        getGaussker_32F(kernel.ptr<float>(), 5, 5, 1.0, 1.0);
        filter2DFloatRoute("gaussFilter_16U 5x5", "opencv-filter2d-float", kernel);
    }
    gaussOpenCVFilter2D("32F", kb::matF);
    gaussOurs<std::uint8_t>("8U", gaussFilter_8U, kb::image8, kb::mat8);
    gaussOpenCV("8U", "opencv", kb::mat8);
    // OpenCV's separable float route for 8 bits (convert, blur in float, convert back): the
    // same single-precision kind of arithmetic as ours, in 10 products a pixel against our 25.
    kb::add("gaussFilter_8U 5x5", "opencv-float", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::mat8(s);
        cv::Mat f, blur, dst;
        loop(state, [&] {
            src.convertTo(f, CV_32F);
            cv::GaussianBlur(f, blur, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101);
            blur.convertTo(dst, CV_8U);
        });
    });
    gaussOurs<std::uint16_t>("16U", gaussFilter_16U, kb::image16, kb::mat16);
    gaussOpenCV("16U", "opencv-16u", kb::mat16);
    // OpenCV's float route for 16 bits: convert, blur in float, convert back.
    kb::add("gaussFilter_16U 5x5", "opencv-float", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::mat16(s);
        cv::Mat f, blur, dst;
        loop(state, [&] {
            src.convertTo(f, CV_32F);
            cv::GaussianBlur(f, blur, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101);
            blur.convertTo(dst, CV_16U);
        });
    });
    gaussOurs<float>("32F", gaussFilter_32F, kb::imageF, kb::matF);
    gaussOpenCV("32F", "opencv", kb::matF);

    // The kernels themselves: ours fills the 2-D kernel directly, OpenCV's peer is its 1-D
    // kernel and the outer product.
    kb::add("getGaussker_32F 5x5", "ours", [](benchmark::State& state, const kb::Size&) {
        std::vector<float> k(25);
        loop(state, [&] { getGaussker_32F(k.data(), 5, 5, 1.0, 1.0); });
    });
    kb::add("getGaussker_64F 5x5", "ours", [](benchmark::State& state, const kb::Size&) {
        std::vector<double> k(25);
        loop(state, [&] { getGaussker_64F(k.data(), 5, 5, 1.0, 1.0); });
    });
    for (const int type : {CV_32F, CV_64F}) {
        const std::string op = type == CV_32F ? "getGaussker_32F 5x5" : "getGaussker_64F 5x5";
        kb::add(op, "opencv", [type](benchmark::State& state, const kb::Size&) {
            cv::Mat k(5, 5, type);
            loop(state, [&] {
                const cv::Mat g = cv::getGaussianKernel(5, 1.0, type);
                cv::mulTransposed(g, k, false);
            });
        });
    }
}

// ---- Image_Log: ln(max(v, 20)), and its negative as the pipeline takes it ---------------------

void registerLog()
{
    for (const int negate : {0, 1}) {
        const std::string name = negate ? "Image_Log negated" : "Image_Log";
        kb::add(name, "ours", [negate](benchmark::State& state, const kb::Size& s) {
            std::vector<float> out(s.pixels());
            loop(state, [&] { Image_Log(kb::imageF(s).data(), out.data(), s.width, s.height, negate); });
            cv::Mat floored, want;
            cv::max(kb::matF(s), 20.0, floored);
            cv::log(floored, want);
            if (negate)
                want = -want;
            state.counters["max_diff"] = maxDiff(wrap(s, out, CV_32F), want);
        });
        // OpenCV's log has no sign: the negation is a third call, in place (its cheapest form).
        kb::add(name, "opencv", [negate](benchmark::State& state, const kb::Size& s) {
            const cv::Mat src = kb::matF(s);
            cv::Mat floored, dst;
            loop(state, [&] {
                cv::max(src, 20.0, floored);
                cv::log(floored, dst);
                if (negate)
                    cv::subtract(cv::Scalar::all(0), dst, dst);
            });
        });
    }
}

} // namespace

void registerBenchmarks()
{
    boxOurs<std::uint8_t>("8U", MIRELO_8U, kb::image8, kb::mat8);
    boxOpenCV("8U", kb::mat8);
    boxOurs<std::uint16_t>("16U", MIRELO_16U, kb::image16, kb::mat16);
    boxOpenCV("16U", kb::mat16);
    boxOurs<float>("32F", MIRELO_32F, kb::imageF, kb::matF);
    boxOpenCV("32F", kb::matF);
    registerUsm();
    registerCorrelation();
    registerGauss();
    registerLog();
}

KB_MAIN()
