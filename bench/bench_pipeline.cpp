// The data source's enhancement pipeline at both sensor sizes: the whole sequence against the
// same sequence built from OpenCV operations, each step on its own against the OpenCV call that
// does its work, and the transfer bitmap made from the pipeline's result at 8 and 16 bits.
//
// Every OpenCV matrix is made before the timed loop and kept between iterations (OpenCV then
// reuses its buffer), as ours reuse theirs where the pipeline's functions allow it. The inputs of
// each step are the pipeline's own intermediate images of the shared test image.

#include "bench/bench_common.h"

#include "device/image_pipeline.h"
#include "device/scanner_kestrix.h"
#include "mirelo/imgmat.h"
#include "mirelo/params.h"

#include <opencv2/imgproc.hpp>

#include "twain/twain.h"

#include <chrono>
#include <cstring>
#include <memory>

namespace {

// The corner and the far end of the second mask line of each sensor, as the pipeline has them.
struct Geometry {
    int corner;
    float maskFar;
};

Geometry geometryOf(const kb::Size& s)
{
    return s.width == 1000 ? Geometry{211, 788} : Geometry{281, 1018};
}

const StretchParams kStretch{10, 10000, 65535, 0, 65535};

struClaheParam claheRecord()
{
    struClaheParam clahe;
    clahe.widthBlockNum = 3;
    clahe.heightBlockNum = 2;
    clahe.histBin = 256;
    clahe.peak = 754;
    return clahe;
}

constexpr int kLevel = 3;
constexpr int kAceRadius = 10;
constexpr float kAceLimit = 1.5f, kGamma = 0.8f;

struAceGammaParam aceRecord()
{
    struAceGammaParam ace;
    ace.param1 = kAceRadius;
    ace.param2 = float(kLevel);
    ace.param3 = kAceLimit;
    ace.param4 = kGamma;
    return ace;
}

cv::Mat matOf(ImageAccessor& a)
{
    const int depth = a.type == 3 ? CV_8U : a.type == 4 ? CV_16U : a.type == 5 ? CV_16S : CV_32F;
    return cv::Mat(a.height, a.width, depth, a.pixels);
}

// The largest difference of two images of the same size, in grey levels.
double maxDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat fa, fb, d;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    cv::absdiff(fa, fb, d);
    double mx = 0;
    cv::minMaxLoc(d, nullptr, &mx);
    return mx;
}

// The image after each step of the pipeline, made once per size by the pipeline's own functions.
struct Stages {
    imgmat exposure;
    ImageAccessor input, corners, logged, normalised, sixteen, rotated, stretched, clahe, ace, median, masked;
};

Stages& stages(const kb::Size& s)
{
    static std::map<int, std::unique_ptr<Stages>> cache;
    auto& slot = cache[s.width];
    if (!slot) {
        slot = std::make_unique<Stages>();
        Stages& st = *slot;
        const Geometry g = geometryOf(s);
        st.exposure = imgmat(std::uint64_t(s.width), std::uint64_t(s.height), 1);
        std::memcpy(st.exposure.data, kb::imageF(s).data(), s.pixels() * sizeof(float));
        st.input.assignFloat(s.width, s.height, st.exposure.data);
        st.corners.copyFrom(st.input);
        fillTopCorners(st.corners, g.corner);
        logTransform(st.corners, st.logged, true);
        normalizeRange(st.logged, st.normalised, 0.0, 65535.0);
        st.normalised.convertTo(st.sixteen, 4);
        st.rotated.copyFrom(st.sixteen);
        rotateImage(st.rotated, 3);
        windowStretch(st.rotated, st.stretched, kStretch);
        claheStep(st.stretched, st.clahe, claheRecord());
        aceGammaStep(st.clahe, st.ace, aceRecord());
        medianFilter(st.ace, st.median, 2);
        st.masked.copyFrom(st.median);
        maskByLine(st.masked, st.masked, 0, float(g.corner), float(g.corner), 0, true, 0);
        maskByLine(st.masked, st.masked, 0, g.maskFar, float(g.corner), float(s.width - 1), false, 0);
    }
    return *slot;
}

// The window stretch's table for the values lo … hi an image holds, from the stretch's
// definition: each entry the sum of the steps' ramps (outLow below the step's window, the ramp
// across it, outHigh above it; the middle value for a window of no width), clamped to the 16-bit
// range and truncated. Ours builds its table for each image, so the peer does too, inside its
// timing; `table` keeps its storage between calls.
void buildStretchTable(int lo, int hi, std::vector<std::uint16_t>& table)
{
    const StretchParams& p = kStretch;
    table.resize(65536);
    const double g = lo, f = hi;
    const int steps = std::max(p.steps, 1);
    struct Step {
        double t, u, slope;
        bool flat;
    };
    std::vector<Step> windows;
    for (int j = 1; j <= steps; ++j) {
        const double t = g + j * (p.inLow - g) / steps, u = f + j * (p.inHigh - f) / steps;
        const bool flat = std::fabs(t - u) < 1e-6;
        windows.push_back({t, u, flat ? 0.0 : (p.outHigh - p.outLow) / (u - t), flat});
    }
    const double middle = std::clamp((p.outLow + p.outHigh) / 2, 0.0, 65535.0) / steps;
    for (int k = lo; k <= hi; ++k) {
        double sum = 0.0;
        for (const Step& w : windows) {
            if (w.flat)
                sum += middle;
            else if (k < w.t)
                sum += p.outLow / steps;
            else if (k > w.u)
                sum += p.outHigh / steps;
            else
                sum += (p.outLow + w.slope * (k - w.t)) / steps;
        }
        table[std::size_t(k)] = std::uint16_t(std::int32_t(std::clamp(sum, 0.0, 65535.0)));
    }
}

// 65535 · (v / 65535)^gamma, rounded, clamped: the gamma of 16-bit images.
std::vector<std::uint16_t> gammaTable()
{
    std::vector<std::uint16_t> table(65536);
    for (int v = 0; v < 65536; ++v)
        table[v] = std::uint16_t(std::clamp(65535.0 * std::pow(v / 65535.0, double(kGamma)) + 0.5, 0.0, 65535.0));
    return table;
}

// cv::LUT has no 16-bit table: one pass through a table of 65536 entries is that work.
void lookUp16(const cv::Mat& src, cv::Mat& dst, const std::vector<std::uint16_t>& table)
{
    dst.create(src.size(), CV_16U);
    const std::uint16_t* t = table.data();
    for (int r = 0; r < src.rows; ++r) {
        const std::uint16_t* s = src.ptr<std::uint16_t>(r);
        std::uint16_t* d = dst.ptr<std::uint16_t>(r);
        for (int c = 0; c < src.cols; ++c)
            d[c] = t[s[c]];
    }
}

// A 16-bit image through a table into 8 bits.
void lookUp16To8(const cv::Mat& src, cv::Mat& dst, const std::vector<std::uint8_t>& table)
{
    dst.create(src.size(), CV_8U);
    const std::uint8_t* t = table.data();
    for (int r = 0; r < src.rows; ++r) {
        const std::uint16_t* s = src.ptr<std::uint16_t>(r);
        std::uint8_t* d = dst.ptr<std::uint8_t>(r);
        for (int c = 0; c < src.cols; ++c)
            d[c] = t[s[c]];
    }
}

// The corner triangles the pipeline fills: masks of the square's cells that each mirror writes.
struct CornerMasks {
    cv::Mat upperLeft, upperRight; // k ≤ n − 1 − i, and k ≥ i
    explicit CornerMasks(int n) : upperLeft(n, n, CV_8U, cv::Scalar(0)), upperRight(n, n, CV_8U, cv::Scalar(0))
    {
        const cv::Point left[] = {{0, 0}, {n - 1, 0}, {0, n - 1}};
        const cv::Point right[] = {{0, 0}, {n - 1, 0}, {n - 1, n - 1}};
        cv::fillConvexPoly(upperLeft, left, 3, cv::Scalar(255));
        cv::fillConvexPoly(upperRight, right, 3, cv::Scalar(255));
    }
};

// fillTopCorners from OpenCV operations: the top-left square's anti-transpose (transpose, then
// flip both ways) and the top-right square's transpose, each copied into its corner triangle.
struct CvCorners {
    int n;
    CornerMasks masks;
    cv::Mat left, right;
    explicit CvCorners(int n) : n(n), masks(n) {}
    void run(cv::Mat& image)
    {
        cv::Mat a = image(cv::Rect(0, 0, n, n)), b = image(cv::Rect(image.cols - n, 0, n, n));
        cv::transpose(a, left);
        cv::flip(left, left, -1);
        left.copyTo(a, masks.upperLeft);
        cv::transpose(b, right);
        right.copyTo(b, masks.upperRight);
    }
};

// The two mask triangles of the rotated image (rows wide, cols high): the corners the lines cut off.
struct CvMasks {
    std::vector<cv::Point> top, bottom;
    CvMasks(const kb::Size& s, const Geometry& g)
        : top{{0, 0}, {g.corner, 0}, {0, g.corner}},
          bottom{{0, int(g.maskFar)}, {g.corner, s.width - 1}, {0, s.width - 1}}
    {
    }
    void run(cv::Mat& image) const
    {
        cv::fillConvexPoly(image, top, cv::Scalar(0));
        cv::fillConvexPoly(image, bottom, cv::Scalar(0));
    }
};

// Ace_Gamma's single-precision enhancement from OpenCV operations: window statistics by box
// filters on the input scaled by 1 / (2r + 1)² (mirror borders as ours), the global deviation,
// out = M + min(S / D, limit) · gain · (v − M), scaled back, then the gamma as a table pass.
// An 8-bit input counts as 16-bit levels (v · 257), in the one conversion to float.
struct CvAceGamma {
    cv::Mat f, mean, meanSq, var, dev, gain, diff, enhanced, sixteen;
    std::vector<std::uint16_t> gamma = gammaTable();
    void run(const cv::Mat& src, cv::Mat& dst)
    {
        const double area = (2.0 * kAceRadius + 1) * (2.0 * kAceRadius + 1);
        const cv::Size window(2 * kAceRadius + 1, 2 * kAceRadius + 1);
        src.convertTo(f, CV_32F, (src.depth() == CV_8U ? 257.0 : 1.0) / area);
        cv::boxFilter(f, mean, -1, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::sqrBoxFilter(f, meanSq, -1, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::Scalar m, s;
        cv::meanStdDev(f, m, s);
        cv::multiply(mean, mean, var, 1.0, CV_32F);
        cv::subtract(meanSq, var, var, cv::noArray(), CV_32F);
        cv::max(var, 0.0, var);
        cv::sqrt(var, dev);
        cv::divide(s[0], dev, gain, CV_32F); // a flat window: S / 0 = infinity, then the limit
        cv::min(gain, double(kAceLimit), gain);
        cv::subtract(f, mean, diff, cv::noArray(), CV_32F);
        cv::multiply(diff, gain, diff, double(kLevel), CV_32F);
        cv::add(mean, diff, enhanced, cv::noArray(), CV_32F);
        enhanced.convertTo(sixteen, CV_16U, area);
        lookUp16(sixteen, dst, gamma);
    }
};

// OpenCV's clip limit is relative to the mean count of a bin: ours (754 per bin of 256) divided
// by that.
double openCvClipLimit(const kb::Size& s)
{
    return 754.0 * 256 / (double(s.width / 3) * double(s.height / 2));
}

// CLAHE with our 256 bins from OpenCV: its 16-bit CLAHE always has 65536 bins, so the image
// goes to 8 bits (the bin of each value), through the 8-bit CLAHE and back to 16 bits.
struct CvClahe256 {
    cv::Ptr<cv::CLAHE> clahe;
    cv::Mat eight, equalised;
    explicit CvClahe256(const kb::Size& s)
        : clahe(cv::createCLAHE(openCvClipLimit(s), cv::Size(3, 2)))
    {
    }
    void run(const cv::Mat& src, cv::Mat& dst)
    {
        src.convertTo(eight, CV_8U, 255.0 / 65535.0);
        clahe->apply(eight, equalised);
        equalised.convertTo(dst, CV_16U, 257.0);
    }
};

// The whole pipeline from OpenCV operations, every step of ours in the same order (`withAce`
// false: without the enhancement, as ours without it).
//
// What each part is, where it is not one OpenCV call: the negation goes into the conversion
// after normalize (which cannot turn the range over), rounding half a level lower so that it
// truncates as ours does. The stretch finds the range and builds its table each time, as ours
// does; its table gives the 8-bit bin of the stretched value straight away, since OpenCV's
// CLAHE with our 256 bins works on 8-bit images (its 16-bit CLAHE always has 65536 bins): one
// table pass does the stretch and the conversion to bins. The enhancement takes the 8-bit CLAHE
// result as 16-bit levels in its own conversion to float; without the enhancement the CLAHE
// result goes back to 16 bits (× 257) for the 16-bit median, the one conversion that remains,
// as OpenCV's 8-bit median would be other work than ours on 16 bits.
struct CvPipeline {
    const kb::Size size;
    const Geometry g;
    const bool withAce;
    CvCorners corners;
    cv::Ptr<cv::CLAHE> clahe;
    CvAceGamma ace;
    CvMasks masks;
    std::vector<std::uint16_t> stretch;
    std::vector<std::uint8_t> bins;
    cv::Mat work, sixteen, rotated, eight, equalised, enhanced, median, back, result;

    CvPipeline(const kb::Size& s, bool withAce = true)
        : size(s), g(geometryOf(s)), withAce(withAce), corners(g.corner),
          clahe(cv::createCLAHE(openCvClipLimit(s), cv::Size(3, 2))), masks(s, g), bins(65536)
    {
    }

    void run(const cv::Mat& input)
    {
        input.copyTo(work);
        corners.run(work);
        cv::max(work, 20.0, work);
        cv::log(work, work);
        cv::normalize(work, work, 0, 65535, cv::NORM_MINMAX);
        work.convertTo(sixteen, CV_16U, -1.0, 65534.5);
        cv::rotate(sixteen, rotated, cv::ROTATE_90_COUNTERCLOCKWISE);
        double lo, hi;
        cv::minMaxLoc(rotated, &lo, &hi);
        buildStretchTable(int(lo), int(hi), stretch);
        for (int v = int(lo); v <= int(hi); ++v)
            bins[std::size_t(v)] = std::uint8_t(stretch[std::size_t(v)] / 257); // ours: v · 255 / 65535, truncated
        lookUp16To8(rotated, eight, bins);
        clahe->apply(eight, equalised);
        if (withAce) {
            ace.run(equalised, enhanced);
        } else {
            equalised.convertTo(enhanced, CV_16U, 257.0);
        }
        cv::medianBlur(enhanced, median, 5);
        masks.run(median);
        cv::rotate(median, back, cv::ROTATE_90_CLOCKWISE);
        back.convertTo(result, CV_32F);
    }
};

// Our pipeline without the enhancement: postProcessImage's steps, the same images, less
// aceGamma (the median then goes from the CLAHE result into the other image).
void pipelineWithoutAce(const imgmat& image, imgmat& out)
{
    const kb::Size s{int(image.cols), int(image.rows)};
    const Geometry g = geometryOf(s);
    ImageAccessor input, a, b;
    input.type = 6;
    input.width = s.width;
    input.height = s.height;
    input.stride = s.width * int(sizeof(float));
    input.pixels = reinterpret_cast<std::uint8_t*>(image.data);
    logTransform(input, a, true);
    fillTopCorners(a, g.corner);
    normalizeRange(a, a, 0.0, 65535.0);
    a.convertTo(a, 4);
    rotateImage(a, 3);
    windowStretch(a, b, kStretch);
    claheStep(b, b, claheRecord());
    medianFilter(b, a, 2);
    const float n = float(g.corner);
    maskByLine(a, a, 0, n, n, 0, true, 0);
    maskByLine(a, a, 0, g.maskFar, n, float(s.width - 1), false, 0);
    imgmat result(std::uint64_t(s.width), std::uint64_t(s.height), 1);
    rotateClockwiseToFloat(a, result.data);
    out = std::move(result);
}

void oursWithoutAce(benchmark::State& state, const kb::Size& s)
{
    Stages& st = stages(s);
    imgmat out;
    pipelineWithoutAce(st.exposure, out);
    for (auto _ : state) {
        pipelineWithoutAce(st.exposure, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

void openCvWithoutAce(benchmark::State& state, const kb::Size& s)
{
    Stages& st = stages(s);
    const cv::Mat input(s.height, s.width, CV_32F, st.exposure.data);
    CvPipeline cv(s, false);
    cv.run(input);
    const double prefix = maxDiff(cv.rotated, matOf(st.rotated));
    state.counters["max_diff"] = prefix;
    if (prefix > 1.0) {
        state.SkipWithError("the OpenCV pipeline differs from ours by more than one grey level");
        return;
    }
    for (auto _ : state) {
        cv.run(input);
        benchmark::DoNotOptimize(cv.result.data);
        benchmark::ClobberMemory();
    }
}

// The pipeline's floor: the full-image passes postProcessImage makes, each as a warm pass over
// buffers of the same bytes (read, written) a pixel, with nothing computed. Passes in order:
// logarithm (float in, float out), the normalisation's range scan and its stretch (float), the
// conversion to 16 bits in place (float in, 16-bit out), the quarter turn (16-bit), the window
// stretch's range scan and its lookup, CLAHE's histograms and its mapping, the enhancement's
// statistics, its window pass and its gamma, the median, and the last turn to float (16-bit
// in, float out): 14 passes, 62 bytes a pixel. The corner fill and the two masks touch a few
// corners only and are left out; so is what the pipeline pays beside its passes (the fresh
// buffers of the turns, the stretch and the result, the small tables).
struct Pass {
    int read, written; // bytes a pixel
};
constexpr Pass kPipelinePasses[] = {{4, 4}, {4, 0}, {4, 4}, {4, 2}, {2, 2}, {2, 0}, {2, 2},
                                    {2, 0}, {2, 2}, {2, 0}, {2, 2}, {2, 2}, {2, 2}, {2, 4}};

void pipelineFloor(benchmark::State& state, const kb::Size& s)
{
    const std::size_t n = s.pixels();
    // Two buffers as large as a float image, warm before the timing (a pass reads the one the
    // previous pass wrote, as the pipeline's steps do).
    std::vector<std::uint64_t> first(n / 2 + 1, 1), second(n / 2 + 1, 2);
    std::uint64_t* from = first.data();
    std::uint64_t* to = second.data();
    int bytes = 0;
    for (const Pass& p : kPipelinePasses)
        bytes += p.read + p.written;
    state.counters["passes"] = double(std::size(kPipelinePasses));
    state.counters["bytes_per_pixel"] = bytes;
    for (auto _ : state) {
        for (const Pass& p : kPipelinePasses) {
            // Written bytes copied from what is read; what is read beyond them, summed.
            const std::size_t copied = n * std::size_t(std::min(p.read, p.written));
            if (copied)
                std::memcpy(to, from, copied);
            std::uint64_t sum = 0;
            const std::size_t words = n * std::size_t(p.read) / 8;
            for (std::size_t i = copied / 8; i < words; ++i)
                sum += from[i];
            benchmark::DoNotOptimize(sum);
            if (p.written > p.read) // written beyond what is read: filled
                std::memset(reinterpret_cast<unsigned char*>(to) + copied, 0, n * std::size_t(p.written - p.read));
            if (p.written)
                std::swap(from, to);
        }
        benchmark::ClobberMemory();
    }
}

void wholePipeline(benchmark::State& state, const kb::Size& s)
{
    Stages& st = stages(s);
    imgmat out;
    postProcessImage(st.exposure, out, kLevel);
    if (out.cols != std::uint64_t(s.width)) {
        state.SkipWithError("no pipeline result");
        return;
    }
    for (auto _ : state) {
        postProcessImage(st.exposure, out, kLevel);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

void wholeOpenCvPipeline(benchmark::State& state, const kb::Size& s)
{
    Stages& st = stages(s);
    const cv::Mat input(s.height, s.width, CV_32F, st.exposure.data);
    CvPipeline cv(s);
    cv.run(input);
    // Checked before timing: up to the 16-bit image that the window stretch takes, both do the
    // same arithmetic (OpenCV's logarithm is its own) and must agree within one grey level; the
    // stretch's bins then follow the same definition (its slope can make one level two), while
    // CLAHE, the enhancement and the median's border differ in method (see CvPipeline,
    // CvAceGamma), so the final images are compared only on average.
    const double prefix = maxDiff(cv.rotated, matOf(st.rotated));
    state.counters["max_diff"] = prefix;
    cv::Mat ourBins;
    matOf(st.stretched).convertTo(ourBins, CV_32F, 255.0 / 65535.0);
    cv::Mat eightF;
    cv.eight.convertTo(eightF, CV_32F);
    cv::Mat floored = ourBins.clone();
    for (int r = 0; r < floored.rows; ++r)
        for (int c = 0; c < floored.cols; ++c)
            floored.at<float>(r, c) = std::floor(ourBins.at<float>(r, c));
    state.counters["bins_max_diff"] = maxDiff(eightF, floored);
    imgmat ours;
    postProcessImage(st.exposure, ours, kLevel);
    const cv::Mat oursMat(s.height, s.width, CV_32F, ours.data);
    cv::Mat d;
    cv::absdiff(oursMat, cv.result, d);
    state.counters["final_mean_diff"] = cv::mean(d)[0];
    if (prefix > 1.0) {
        state.SkipWithError("the OpenCV pipeline differs from ours by more than one grey level");
        return;
    }
    for (auto _ : state) {
        cv.run(input);
        benchmark::DoNotOptimize(cv.result.data);
        benchmark::ClobberMemory();
    }
}

// One step of ours: `step` runs it on the stage images.
template <typename Step>
void oursStep(benchmark::State& state, Step step)
{
    state.counters["target"] = 1.5;
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
}

// One step of OpenCV: `step` runs it, `check` gives its difference to ours before timing (a
// negative value: no check).
template <typename Step>
void openCvStep(benchmark::State& state, Step step, double difference)
{
    if (difference >= 0)
        state.counters["max_diff"] = difference;
    if (difference > 1.0) {
        state.SkipWithError("OpenCV's step differs from ours by more than one grey level");
        return;
    }
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
}

void registerSteps()
{
    kb::add("Pipeline corners", "ours", [](benchmark::State& state, const kb::Size& s) {
        ImageAccessor a;
        a.copyFrom(stages(s).input);
        const int n = geometryOf(s).corner;
        oursStep(state, [&] { fillTopCorners(a, n); });
    });
    kb::add("Pipeline corners", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        cv::Mat image = matOf(st.input).clone();
        CvCorners corners(geometryOf(s).corner);
        corners.run(image);
        openCvStep(state, [&] { corners.run(image); }, maxDiff(image, matOf(st.corners)));
    });

    // Both negate: OpenCV's log has no sign, so its peer is max, log and the negation in place.
    kb::add("Pipeline log", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        out.copyFrom(st.corners);
        oursStep(state, [&] { logTransform(st.corners, out, true); });
    });
    kb::add("Pipeline log", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = matOf(stages(s).corners);
        cv::Mat clamped, dst;
        openCvStep(state, [&] {
            cv::max(src, 20.0, clamped);
            cv::log(clamped, dst);
            cv::subtract(cv::Scalar::all(0), dst, dst);
        }, -1);
    });

    kb::add("Pipeline normalise", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        out.copyFrom(st.logged);
        oursStep(state, [&] { normalizeRange(st.logged, out, 0.0, 65535.0); });
    });
    kb::add("Pipeline normalise", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        const cv::Mat src = matOf(st.logged);
        cv::Mat dst;
        cv::normalize(src, dst, 0, 65535, cv::NORM_MINMAX);
        openCvStep(state, [&] { cv::normalize(src, dst, 0, 65535, cv::NORM_MINMAX); }, maxDiff(dst, matOf(st.normalised)));
    });

    // Ours truncates, OpenCV rounds: the same pass otherwise.
    kb::add("Pipeline convert", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        st.normalised.convertTo(out, 4);
        oursStep(state, [&] { st.normalised.convertTo(out, 4); });
    });
    kb::add("Pipeline convert", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        const cv::Mat src = matOf(st.normalised);
        cv::Mat dst;
        src.convertTo(dst, CV_16U);
        openCvStep(state, [&] { src.convertTo(dst, CV_16U); }, maxDiff(dst, matOf(st.sixteen)));
    });

    // Ours turns the image in place (into a buffer of its own that replaces the image's).
    kb::add("Pipeline rotate", "ours", [](benchmark::State& state, const kb::Size& s) {
        ImageAccessor a;
        a.copyFrom(stages(s).sixteen);
        oursStep(state, [&] { rotateImage(a, 3); });
    });
    kb::add("Pipeline rotate", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        const cv::Mat src = matOf(st.sixteen);
        cv::Mat dst;
        cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE);
        openCvStep(state, [&] { cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); }, maxDiff(dst, matOf(st.rotated)));
    });

    // Both find the range, build the table for it and look every value up, each time.
    kb::add("Pipeline stretch", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        out.copyFrom(st.rotated);
        oursStep(state, [&] { windowStretch(st.rotated, out, kStretch); });
    });
    kb::add("Pipeline stretch", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        const cv::Mat src = matOf(st.rotated);
        std::vector<std::uint16_t> table;
        cv::Mat dst;
        const auto step = [&] {
            double lo, hi;
            cv::minMaxLoc(src, &lo, &hi);
            buildStretchTable(int(lo), int(hi), table);
            lookUp16(src, dst, table);
        };
        step();
        openCvStep(state, step, maxDiff(dst, matOf(st.stretched)));
    });

    kb::add("Pipeline CLAHE", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        out.copyFrom(st.stretched);
        const struClaheParam record = claheRecord();
        oursStep(state, [&] { claheStep(st.stretched, out, record); });
    });
    kb::add("Pipeline CLAHE", "opencv-256bins", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = matOf(stages(s).stretched);
        CvClahe256 clahe(s);
        cv::Mat dst;
        openCvStep(state, [&] { clahe.run(src, dst); }, -1);
    });
    // OpenCV's own 16-bit CLAHE has 65536 bins, other work than the step's 256: bench_clahe
    // compares it with ours at 65536 bins.

    kb::add("Pipeline aceGamma", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        out.copyFrom(st.clahe);
        const struAceGammaParam record = aceRecord();
        oursStep(state, [&] { aceGammaStep(st.clahe, out, record); });
    });
    kb::add("Pipeline aceGamma", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = matOf(stages(s).clahe);
        CvAceGamma ace;
        cv::Mat dst;
        openCvStep(state, [&] { ace.run(src, dst); }, -1);
    });

    // OpenCV's median replicates the edge, ours mirrors it: the same 5 × 5 selection inside.
    kb::add("Pipeline median", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        ImageAccessor out;
        out.copyFrom(st.ace);
        oursStep(state, [&] { medianFilter(st.ace, out, 2); });
    });
    kb::add("Pipeline median", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        const cv::Mat src = matOf(st.ace);
        cv::Mat dst;
        cv::medianBlur(src, dst, 5);
        const cv::Rect inner(2, 2, src.cols - 4, src.rows - 4);
        openCvStep(state, [&] { cv::medianBlur(src, dst, 5); }, maxDiff(dst(inner), matOf(st.median)(inner)));
    });

    // Both corner masks of the pipeline, in place.
    kb::add("Pipeline mask", "ours", [](benchmark::State& state, const kb::Size& s) {
        ImageAccessor a;
        a.copyFrom(stages(s).median);
        const Geometry g = geometryOf(s);
        const float n = float(g.corner);
        oursStep(state, [&] {
            maskByLine(a, a, 0, n, n, 0, true, 0);
            maskByLine(a, a, 0, g.maskFar, n, float(s.width - 1), false, 0);
        });
    });
    kb::add("Pipeline mask", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat image = matOf(stages(s).median).clone();
        const CvMasks masks(s, geometryOf(s));
        openCvStep(state, [&] { masks.run(image); }, -1);
    });

    // The last step: back to float and a quarter turn clockwise, in one pass for ours.
    kb::add("Pipeline to float", "ours", [](benchmark::State& state, const kb::Size& s) {
        Stages& st = stages(s);
        std::vector<float> out(s.pixels());
        oursStep(state, [&] { rotateClockwiseToFloat(st.masked, out.data()); });
    });
    kb::add("Pipeline to float", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = matOf(stages(s).masked);
        cv::Mat turned, dst;
        openCvStep(state, [&] { cv::rotate(src, turned, cv::ROTATE_90_CLOCKWISE); turned.convertTo(dst, CV_32F); }, -1);
    });
}

// The sensor scanner's last step: the pipeline's image made into the transfer bitmap (8 bits:
// scaled, widened to 24 bits and narrowed to grey again; 16 bits: stretched, kept) and handed
// out as the rows the connection pulls.
class TransferScanner : public CScanner_Kestrix {
public:
    TransferScanner(int bits, const kb::Size& s)
    {
        ScanSettings settings = currentSettings();
        settings.pixelType = TWPT_GRAY;
        settings.bitDepth = static_cast<std::uint16_t>(bits);
        applySettings(settings);
        rows.resize(s.pixels() * std::size_t(bits / 8));
    }
    bool run(const imgmat& image)
    {
        std::uint32_t written = 0;
        return makeBitmap(image) && prepareTransferImage() &&
               readLines(rows.data(), std::uint32_t(rows.size()), written) && written == rows.size();
    }
    std::vector<unsigned char> rows;
};

const imgmat& enhanced(const kb::Size& s)
{
    static std::map<int, imgmat> cache;
    imgmat& image = cache[s.width];
    if (!image.data)
        postProcessImage(stages(s).exposure, image, kLevel);
    return image;
}

void transferBitmap(benchmark::State& state, const kb::Size& s, int bits)
{
    TransferScanner scanner(bits, s);
    for (auto _ : state) {
        if (!scanner.run(enhanced(s))) {
            state.SkipWithError("no transfer bitmap");
            return;
        }
        benchmark::DoNotOptimize(scanner.rows.data());
    }
}

// 16 bits against 8 bits in the same run, interleaved so that the machine's load falls on both
// alike: the bitmap step alone, and the pipeline with it (what the acquisition pays). The time
// of one iteration is both paths.
void sixteenOverEightBits(benchmark::State& state, const kb::Size& s)
{
    TransferScanner eight(8, s), sixteen(16, s);
    const imgmat& exposure = stages(s).exposure;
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
            postProcessImage(exposure, out, kLevel);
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

} // namespace

void registerBenchmarks()
{
    kb::add("postProcessImage", "ours", wholePipeline);
    kb::add("postProcessImage", "opencv", wholeOpenCvPipeline);
    kb::add("postProcessImage", "floor", pipelineFloor);
    kb::add("postProcessImage without aceGamma", "ours", oursWithoutAce);
    kb::add("postProcessImage without aceGamma", "opencv", openCvWithoutAce);
    registerSteps();
    kb::add("Transfer bitmap 8 bits", "ours", [](benchmark::State& state, const kb::Size& s) { transferBitmap(state, s, 8); });
    kb::add("Transfer bitmap 16 bits", "ours", [](benchmark::State& state, const kb::Size& s) { transferBitmap(state, s, 16); });
    kb::add("Transfer 16 over 8 bits", "ours", sixteenOverEightBits);
}

KB_MAIN()
