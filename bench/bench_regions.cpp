// The region functions at both sensor sizes against the OpenCV operations that do the same
// work: cropping margins (a copy of the inner rectangle), pasting a region (copyTo into a
// rectangle of a copy of the image), mirroring a square across a diagonal (transpose, flip, a
// masked copy into the triangle), blending a watermark (addWeighted, a copy masked by the
// overlay's non-zero pixels) and masking one side of a line (fillConvexPoly of the triangle it
// cuts off), that last one for triangles of several areas. GetLine2D, a few operations on four
// numbers, is not worth timing.

#include "bench/bench_common.h"

#include "mirelo/params.h"
#include "mirelo/regions.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// Pixel type codes of the functions.
constexpr int kType8U = 3, kType16U = 4, kType32F = 6;

template <typename T>
void timeOurs(benchmark::State& state, T step)
{
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
}

// edgeClip with the default margins (20 rows off the top and bottom, 200 columns off each
// side); OpenCV copies the same rectangle out. Input and output are separate buffers.
template <typename T, typename F>
void edgeClipOurs(benchmark::State& state, const kb::Size& s, const std::vector<T>& image, F clip)
{
    clipParam margins;
    std::vector<T> out(s.pixels());
    timeOurs(state, [&] { clip(image.data(), out.data(), s.height, s.width, &margins, ""); });
}

void edgeClipOpenCv(benchmark::State& state, const kb::Size& s, const cv::Mat& image)
{
    const clipParam margins;
    const cv::Rect inner(margins.left, margins.up, s.width - margins.left - margins.right,
                         s.height - margins.up - margins.down);
    cv::Mat out;
    timeOurs(state, [&] { image(inner).copyTo(out); });
}

// A 500 × 400 region pasted at (150, 300) into a new copy of the image, as CopyRoiTo does when
// its output is not the image.
constexpr int kRoiWidth = 500, kRoiHeight = 400, kRoiX = 150, kRoiY = 300;

const std::vector<std::uint16_t>& region()
{
    static const std::vector<std::uint16_t> pixels = [] {
        std::vector<std::uint16_t> p(std::size_t(kRoiWidth) * kRoiHeight);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = std::uint16_t(i * 37);
        return p;
    }();
    return pixels;
}

// The pipeline's corner square of each sensor, on the float image it mirrors.
int cornerOf(const kb::Size& s)
{
    return s.width == 1000 ? 211 : 281;
}

// A watermark of 400 × 120 16-bit pixels, every third one 0 (left alone), blended at (300, 1200)
// with opacity 0.3, in place.
constexpr int kMarkWidth = 400, kMarkHeight = 120, kMarkX = 300, kMarkY = 1200;
constexpr float kAlpha = 0.3f;

const std::vector<std::uint16_t>& watermark()
{
    static const std::vector<std::uint16_t> pixels = [] {
        std::vector<std::uint16_t> p(std::size_t(kMarkWidth) * kMarkHeight);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = i % 3 == 0 ? 0 : std::uint16_t(20000 + (i % kMarkWidth) * 50);
        return p;
    }();
    return pixels;
}

// The legs of the corner triangles the line mask cuts off: from a fiftieth of the image to
// most of its width.
constexpr int kLegs[] = {40, 141, 281, 562, 990};

// Pixels the mask fills: those with s = A·column + B·row + C ≥ 0 for the line (0, L)–(L, 0).
double filledPixels(const kb::Size& s, int leg)
{
    float a, b, c;
    GetLine2D(0, float(leg), float(leg), 0, &a, &b, &c);
    double filled = 0;
    for (int i = 0; i < s.height; ++i)
        for (int j = 0; j < s.width; ++j)
            filled += (float(j) * a + float(i) * b + c >= 0.0f) ? 1 : 0;
    return filled;
}

void registerLineMasks()
{
    for (int leg : kLegs) {
        const std::string operation = "MakeMaskByLine leg " + std::to_string(leg);
        // In place, as the pipeline masks: only the triangle is written.
        kb::add(operation, "ours", [leg](benchmark::State& state, const kb::Size& s) {
            std::vector<std::uint16_t> image = kb::image16(s);
            const double filled = filledPixels(s, leg);
            state.counters["filled_px"] = filled;
            timeOurs(state, [&] {
                MakeMaskByLine(image.data(), image.data(), s.width, s.height, 0, float(leg), float(leg), 0, true, 0);
            });
            state.counters["filled_px_per_s"] = benchmark::Counter(filled, benchmark::Counter::kIsIterationInvariantRate);
        });
        kb::add(operation, "opencv", [leg](benchmark::State& state, const kb::Size& s) {
            cv::Mat image = kb::mat16(s).clone();
            const cv::Point triangle[] = {{0, 0}, {leg, 0}, {0, leg}};
            timeOurs(state, [&] { cv::fillConvexPoly(image, triangle, 3, cv::Scalar(0)); });
        });
    }
}

} // namespace

void registerBenchmarks()
{
    kb::add("edgeClip_8U", "ours", [](benchmark::State& state, const kb::Size& s) { edgeClipOurs(state, s, kb::image8(s), edgeClip_8U); });
    kb::add("edgeClip_8U", "opencv", [](benchmark::State& state, const kb::Size& s) { edgeClipOpenCv(state, s, kb::mat8(s)); });
    kb::add("edgeClip_16U", "ours", [](benchmark::State& state, const kb::Size& s) { edgeClipOurs(state, s, kb::image16(s), edgeClip_16U); });
    kb::add("edgeClip_16U", "opencv", [](benchmark::State& state, const kb::Size& s) { edgeClipOpenCv(state, s, kb::mat16(s)); });
    kb::add("edgeClip_32F", "ours", [](benchmark::State& state, const kb::Size& s) { edgeClipOurs(state, s, kb::imageF(s), edgeClip_32F); });
    kb::add("edgeClip_32F", "opencv", [](benchmark::State& state, const kb::Size& s) { edgeClipOpenCv(state, s, kb::matF(s)); });

    kb::add("CopyRoiTo 16U 500x400", "ours", [](benchmark::State& state, const kb::Size& s) {
        const auto& image = kb::image16(s);
        std::vector<std::uint16_t> out(s.pixels());
        timeOurs(state, [&] {
            CopyRoiTo(image.data(), out.data(), region().data(), kType16U, s.width, s.height, kRoiWidth, kRoiHeight, kRoiX, kRoiY);
        });
    });
    kb::add("CopyRoiTo 16U 500x400", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat image = kb::mat16(s);
        const cv::Mat roi(kRoiHeight, kRoiWidth, CV_16U, const_cast<std::uint16_t*>(region().data()));
        cv::Mat out;
        timeOurs(state, [&] {
            image.copyTo(out);
            roi.copyTo(out(cv::Rect(kRoiX, kRoiY, kRoiWidth, kRoiHeight)));
        });
    });

    // The pipeline's use: the float image, in place, the top-right square across its main
    // diagonal and the top-left one across its anti-diagonal.
    kb::add("Copy_LeftDown_To_RightUp 32F", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<float> image = kb::imageF(s);
        const int n = cornerOf(s);
        timeOurs(state, [&] { Copy_LeftDown_To_RightUp(image.data(), image.data(), s.width, s.height, kType32F, s.width - n, 0, n); });
    });
    kb::add("Copy_LeftDown_To_RightUp 32F", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat image = kb::matF(s).clone();
        const int n = cornerOf(s);
        cv::Mat mask(n, n, CV_8U, cv::Scalar(0)), turned;
        const cv::Point upperRight[] = {{0, 0}, {n - 1, 0}, {n - 1, n - 1}};
        cv::fillConvexPoly(mask, upperRight, 3, cv::Scalar(255));
        cv::Mat square = image(cv::Rect(s.width - n, 0, n, n));
        timeOurs(state, [&] {
            cv::transpose(square, turned);
            turned.copyTo(square, mask);
        });
    });
    kb::add("Copy_RightDown_To_LeftUp 32F", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<float> image = kb::imageF(s);
        const int n = cornerOf(s);
        timeOurs(state, [&] { Copy_RightDown_To_LeftUp(image.data(), image.data(), s.width, s.height, kType32F, 0, 0, n); });
    });
    kb::add("Copy_RightDown_To_LeftUp 32F", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat image = kb::matF(s).clone();
        const int n = cornerOf(s);
        cv::Mat mask(n, n, CV_8U, cv::Scalar(0)), turned;
        const cv::Point upperLeft[] = {{0, 0}, {n - 1, 0}, {0, n - 1}};
        cv::fillConvexPoly(mask, upperLeft, 3, cv::Scalar(255));
        cv::Mat square = image(cv::Rect(0, 0, n, n));
        timeOurs(state, [&] {
            cv::transpose(square, turned);
            cv::flip(turned, turned, -1);
            turned.copyTo(square, mask);
        });
    });

    // Ours blends in double precision and truncates; addWeighted rounds. The mask of the
    // overlay's non-zero pixels is made once, outside the timing.
    kb::add("AddWaterMask 16U 400x120", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> image = kb::image16(s);
        timeOurs(state, [&] {
            AddWaterMask(image.data(), image.data(), watermark().data(), s.width, s.height, kMarkWidth, kMarkHeight,
                         kMarkX, kMarkY, kType16U, kAlpha);
        });
    });
    kb::add("AddWaterMask 16U 400x120", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat image = kb::mat16(s).clone();
        const cv::Mat mark(kMarkHeight, kMarkWidth, CV_16U, const_cast<std::uint16_t*>(watermark().data()));
        const cv::Mat visible = mark != 0;
        cv::Mat area = image(cv::Rect(kMarkX, kMarkY, kMarkWidth, kMarkHeight)), blended;
        timeOurs(state, [&] {
            cv::addWeighted(area, 1.0 - kAlpha, mark, kAlpha, 0.0, blended);
            blended.copyTo(area, visible);
        });
    });

    registerLineMasks();
}

KB_MAIN()
