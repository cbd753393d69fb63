#include "device/get_line_2d.h"
#include "device/image_pipeline.h"
#include "tests/sensor/imgproc/reference/random_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

template <typename T>
std::vector<T> valuesOf(const ImageAccessor& a)
{
    return std::vector<T>(a.as<T>(), a.as<T>() + std::size_t(a.width) * a.height);
}

TEST(ImageAccessor, FloatTo16BitClampsAndTruncatesWithoutScaling)
{
    const float values[] = {65535.9f, -3.0f, 1.7f, 70000.0f, 0.0f, 12345.99f};
    ImageAccessor a, b;
    ASSERT_EQ(a.assignFloat(3, 2, values), 1);
    EXPECT_EQ(a.stride, 12);
    ASSERT_EQ(a.convertTo(b, 4), 1);
    EXPECT_EQ(valuesOf<std::uint16_t>(b), (std::vector<std::uint16_t>{65535, 0, 1, 65535, 0, 12345}));
    EXPECT_EQ(b.stride, 6);
    ImageAccessor c;
    ASSERT_EQ(b.convertTo(c, 6), 1);
    EXPECT_EQ(valuesOf<float>(c), (std::vector<float>{65535, 0, 1, 65535, 0, 12345}));
    ImageAccessor empty;
    EXPECT_EQ(empty.convertTo(c, 4), -1);
    EXPECT_EQ(a.copyFrom(a), 0);
    EXPECT_EQ(a.copyFrom(empty), 0);
    EXPECT_EQ(a.assignFloat(3, 2, nullptr), 0);
    // Converting into itself keeps the pixels.
    ASSERT_EQ(a.convertTo(a, 4), 1);
    EXPECT_EQ(valuesOf<std::uint16_t>(a), (std::vector<std::uint16_t>{65535, 0, 1, 65535, 0, 12345}));
}

TEST(Rotate, CounterClockwiseThenClockwiseRestores)
{
    std::mt19937 rng(7);
    std::vector<std::uint16_t> pixels(7 * 4);
    for (auto& p : pixels)
        p = std::uint16_t(rng());
    ImageAccessor a;
    ASSERT_EQ(a.assignData(4, 7, 4, pixels.data()), 1);
    rotateImage(a, 3);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 7);
    // Counter-clockwise: (row i, column j) goes to (row width − 1 − j, column i).
    EXPECT_EQ(a.as<std::uint16_t>()[(7 - 1 - 2) * 4 + 1], pixels[1 * 7 + 2]);
    rotateImage(a, 1);
    EXPECT_EQ(a.width, 7);
    EXPECT_EQ(valuesOf<std::uint16_t>(a), pixels);
    rotateImage(a, 2);
    rotateImage(a, 2);
    EXPECT_EQ(valuesOf<std::uint16_t>(a), pixels);
    rotateImage(a, 4); // no such kind: nothing
    EXPECT_EQ(valuesOf<std::uint16_t>(a), pixels);
}

TEST(LogTransform, SmallValuesAllBecomeMinusLn20)
{
    const float values[] = {0, 5, 20, 400, -7, 1e6f};
    ImageAccessor a, b;
    a.assignFloat(6, 1, values);
    ASSERT_EQ(logTransform(a, b, true), 1);
    const auto r = valuesOf<float>(b);
    for (int i : {0, 1, 2, 4})
        EXPECT_FLOAT_EQ(r[i], -std::log(20.0f));
    EXPECT_FLOAT_EQ(r[3], -std::log(400.0f));
    ImageAccessor sixteen;
    a.convertTo(sixteen, 4);
    EXPECT_EQ(logTransform(sixteen, b, true), -2);
    EXPECT_EQ(logTransform(ImageAccessor(), b, true), -1);
}

TEST(LogTransform, AgreesWithTheLibraryLogarithm)
{
    std::vector<float> values;
    for (float v = 20.0f; v < 3e38f; v *= 1.0001f)
        values.push_back(v);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(20.0f, 70000.0f);
    for (int i = 0; i < 100000; ++i)
        values.push_back(u(rng));
    ImageAccessor a, b;
    a.assignFloat(int(values.size()), 1, values.data());
    ASSERT_EQ(logTransform(a, b, false), 1);
    const auto r = valuesOf<float>(b);
    float worst = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float expected = std::log(values[i]);
        worst = std::max(worst, std::fabs(r[i] - expected) / std::nextafter(std::fabs(expected), INFINITY));
    }
    EXPECT_LE(worst, 2.5e-7f) << "relative error";
}

TEST(NormalizeRange, StretchesToTheTypeRangeAndFlatBecomesHigh)
{
    const float values[] = {-2, 0, 2};
    ImageAccessor a;
    a.assignFloat(3, 1, values);
    ASSERT_EQ(normalizeRange(a, a), 1);
    EXPECT_EQ(valuesOf<float>(a), (std::vector<float>{0, 32767.5f, 65535}));
    const std::uint8_t flat[] = {9, 9, 9, 9};
    ImageAccessor b;
    b.assignData(3, 2, 2, flat);
    ASSERT_EQ(normalizeRange(b, b), 1);
    EXPECT_EQ(valuesOf<std::uint8_t>(b), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(WindowStretch, PipelineRecordOnFullWindowImageIsOneRamp)
{
    // Values spanning exactly 10000 … 65535: all ten ramps are the same.
    std::vector<std::uint16_t> pixels;
    for (int v = 0; v <= 65535; ++v)
        pixels.push_back(std::uint16_t(v < 10000 ? 10000 : v));
    ImageAccessor in, out;
    in.assignData(4, 256, 256, pixels.data());
    ASSERT_EQ(windowStretch(in, out, {10, 10000, 65535, 0, 65535}), 1);
    const auto r = valuesOf<std::uint16_t>(out);
    int mismatches = 0;
    for (int k = 10000; k <= 65535; ++k) {
        const auto expected = std::uint16_t(65535.0 * (k - 10000) / 55535.0);
        if (std::abs(int(r[k]) - int(expected)) > 1 || (k == 65535 && r[k] != 65535))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(r[10000], 0);
    // Identity windows copy the image.
    ASSERT_EQ(windowStretch(in, out, {10, 0, 65535, 0, 65535}), 1);
    EXPECT_EQ(valuesOf<std::uint16_t>(out), pixels);
    ImageAccessor f;
    in.convertTo(f, 6);
    EXPECT_EQ(windowStretch(f, out, {10, 0, 1, 2, 3}), -3);
}

TEST(GetLine2D, DataSourceSigns)
{
    float a = 9, b = 9, c = 9;
    GetLine2D(0, 0, 10, 0, &a, &b, &c);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_FLOAT_EQ(b, 1);
    EXPECT_FLOAT_EQ(c, 0);
    GetLine2D(3, 3, 3, 3, &a, &b, &c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
}

} // namespace

namespace {

// Straight from the rule: each pixel becomes the element of rank (2r + 1)² / 2 of its window,
// the image mirrored about its first and last rows and columns.
template <typename T>
std::vector<T> referenceMedian(const std::vector<T>& src, int w, int h, int r)
{
    std::vector<T> out(src.size()), window;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            window.clear();
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    window.push_back(src[std::size_t(testimg::mirror(y + dy, h)) * w + testimg::mirror(x + dx, w)]);
            std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
            out[std::size_t(y) * w + x] = window[window.size() / 2];
        }
    return out;
}

template <typename T>
void checkMedian(int type, int w, int h, int r, std::mt19937& rng)
{
    std::vector<T> pixels(std::size_t(w) * h);
    std::uniform_int_distribution<int> u(0, 4000);
    for (auto& p : pixels)
        p = static_cast<T>(u(rng));
    ImageAccessor in, out;
    in.assignData(type, w, h, pixels.data());
    ASSERT_EQ(medianFilter(in, out, r), 1);
    EXPECT_EQ(valuesOf<T>(out), referenceMedian(pixels, w, h, r)) << type << " " << w << "x" << h << " r" << r;
}

TEST(MedianFilter, ExactMedianWithMirrorBordersForEveryType)
{
    std::mt19937 rng(17);
    struct Size { int w, h, r; };
    for (const Size s : {Size{37, 23, 2}, Size{5, 5, 2}, Size{64, 9, 1}, Size{3, 40, 2}, Size{17, 11, 3}}) {
        checkMedian<std::uint8_t>(3, s.w, s.h, s.r, rng);
        checkMedian<std::uint16_t>(4, s.w, s.h, s.r, rng);
        checkMedian<std::int16_t>(5, s.w, s.h, s.r, rng);
        checkMedian<float>(6, s.w, s.h, s.r, rng);
    }
    ImageAccessor empty, out;
    EXPECT_EQ(medianFilter(empty, out, 2), -1);
}

} // namespace
