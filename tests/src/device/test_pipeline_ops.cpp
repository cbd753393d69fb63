/*
 * Checks the pixel operations of the image pipeline, and GetLine2D, against fixed values and plain
 * reference versions of the same rules. A test loads pixels with assignData or assignFloat, runs
 * the operation, reads the result back with valuesOf and compares it element by element. The check
 * templates give the same pixels to the operation and to its reference, often a second time in
 * place. The type codes are 3 for 8-bit, 4 for unsigned 16-bit, 5 for signed 16-bit and 6 for
 * float, and the template argument has to agree with the code. A status of 1 means the operation
 * was done.
 */
#include "device/get_line_2d.h"
#include "device/image_pipeline.h"
#include "tests/sensor/imgproc/reference/random_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

// Copies width × height elements in one run from the first pixel and ignores stride, so it needs
// rows without padding and a T of the image's element size.
template <typename T>
std::vector<T> valuesOf(const ImageAccessor& a)
{
    return std::vector<T>(a.as<T>(), a.as<T>() + std::size_t(a.width) * a.height);
}

TEST(ImageAccessor, FloatTo16BitClampsAndTruncatesWithoutScaling)
{
    // Covers both ends and the fraction: 65535.9 and 70000 end at 65535, −3 at 0, and 12345.99
    // loses its fraction instead of rounding up to 12346.
    const float values[] = {65535.9f, -3.0f, 1.7f, 70000.0f, 0.0f, 12345.99f};
    ImageAccessor a, b;
    ASSERT_EQ(a.assignFloat(3, 2, values), 1);
    EXPECT_EQ(a.stride, 12);
    ASSERT_EQ(a.convertTo(b, 4), 1);
    EXPECT_EQ(valuesOf<std::uint16_t>(b), (std::vector<std::uint16_t>{65535, 0, 1, 65535, 0, 12345}));
    EXPECT_EQ(b.stride, 6);
    ImageAccessor c;
    // Going back to float cannot restore what the first conversion dropped: 1.7 returns as 1.
    ASSERT_EQ(b.convertTo(c, 6), 1);
    EXPECT_EQ(valuesOf<float>(c), (std::vector<float>{65535, 0, 1, 65535, 0, 12345}));
    ImageAccessor empty;
    EXPECT_EQ(empty.convertTo(c, 4), -1);
    // A status of 0 leaves the image as it was, whether the source is itself, an empty image or a
    // null pointer; the in-place conversion below still finds the six floats.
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
    // Kind 3 turns counter-clockwise. The pixel at row 1, column 2 of the source, index 9, lands
    // at row 4, column 1 of the result, index 17.
    rotateImage(a, 3);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 7);
    // Counter-clockwise: (row i, column j) goes to (row width − 1 − j, column i).
    EXPECT_EQ(a.as<std::uint16_t>()[(7 - 1 - 2) * 4 + 1], pixels[1 * 7 + 2]);
    // Kind 1 is the clockwise turn, so it undoes kind 3 exactly.
    rotateImage(a, 1);
    EXPECT_EQ(a.width, 7);
    EXPECT_EQ(valuesOf<std::uint16_t>(a), pixels);
    // Kind 2 is the half turn, its own inverse.
    rotateImage(a, 2);
    rotateImage(a, 2);
    EXPECT_EQ(valuesOf<std::uint16_t>(a), pixels);
    rotateImage(a, 4); // no such kind: nothing
    EXPECT_EQ(valuesOf<std::uint16_t>(a), pixels);
}

TEST(LogTransform, SmallValuesAllBecomeMinusLn20)
{
    // Inputs below 20 count as 20, so 0, 5, 20 and −7 all give −ln 20 ≈ −2.996, the largest value
    // the negated transform returns.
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
    // A 16-bit source is refused with −2 and an empty one with −1.
    EXPECT_EQ(logTransform(sixteen, b, true), -2);
    EXPECT_EQ(logTransform(ImageAccessor(), b, true), -1);
}

TEST(LogTransform, AgreesWithTheLibraryLogarithm)
{
    std::vector<float> values;
    // A constant factor samples every power of two equally densely, about 856,000 values in all.
    // The last product stays below the float maximum of about 3.4e38, so v is still finite when
    // the loop ends.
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
        // The error is relative to the expected logarithm, which is at least ln 20 ≈ 3 here, so
        // the divisor is never near zero. The limit below is about two float epsilons.
        worst = std::max(worst, std::fabs(r[i] - expected) / std::nextafter(std::fabs(expected), INFINITY));
    }
    EXPECT_LE(worst, 2.5e-7f) << "relative error";
}

TEST(NormalizeRange, StretchesToTheTypeRangeAndFlatBecomesHigh)
{
    // The default range for floats is 0 … 65535, so the scale is 65535 / 4 and the value 0, which
    // lies 2 above the minimum, becomes 32767.5.
    const float values[] = {-2, 0, 2};
    ImageAccessor a;
    a.assignFloat(3, 1, values);
    ASSERT_EQ(normalizeRange(a, a), 1);
    EXPECT_EQ(valuesOf<float>(a), (std::vector<float>{0, 32767.5f, 65535}));
    // A flat image has no spread to divide by; it becomes the top of its type's range, here 255.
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
    // Pixel v holds level v, with lower levels raised to 10000, so r[k] below is the result for
    // level k.
    for (int v = 0; v <= 65535; ++v)
        pixels.push_back(std::uint16_t(v < 10000 ? 10000 : v));
    ImageAccessor in, out;
    in.assignData(4, 256, 256, pixels.data());
    ASSERT_EQ(windowStretch(in, out, {10, 10000, 65535, 0, 65535}), 1);
    const auto r = valuesOf<std::uint16_t>(out);
    int mismatches = 0;
    for (int k = 10000; k <= 65535; ++k) {
        const auto expected = std::uint16_t(65535.0 * (k - 10000) / 55535.0);
        // One level of difference is allowed because a sum of ten tenths can fall just short of a
        // whole number before truncation. The top level must still reach 65535 exactly.
        if (std::abs(int(r[k]) - int(expected)) > 1 || (k == 65535 && r[k] != 65535))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(r[10000], 0);
    // Identity windows copy the image.
    ASSERT_EQ(windowStretch(in, out, {10, 0, 65535, 0, 65535}), 1);
    // The ramps alone would not give this: with the image's minimum at 10000 the first window
    // starts at 9000 and takes level 10000 to about 1159. Equal full-range windows therefore have
    // to act as a plain copy.
    EXPECT_EQ(valuesOf<std::uint16_t>(out), pixels);
    ImageAccessor f;
    in.convertTo(f, 6);
    EXPECT_EQ(windowStretch(f, out, {10, 0, 1, 2, 3}), -3);
}

// The conversion, stretch, normalisation and turns of the pipeline, pixel by pixel as the rules
// state them, on images longer than the blocks and tiles the operations work in (with partial
// ones at the end).

template <typename D, typename S>
D referenceClampTruncate(S v)
{
    using L = std::numeric_limits<D>;
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(double(v)))
        return 0;
    // The limits are tested before the cast because converting a floating value outside the
    // integer range is undefined. What remains is cut towards zero: −0.5 gives 0 and −32767.9
    // gives −32767.
    if (double(v) <= double(L::min()))
        return L::min();
    if (double(v) >= double(L::max()))
        return L::max();
    return static_cast<D>(std::trunc(double(v)));
}

// Runs one conversion three ways, into an empty image, into a buffer of the right size and in
// place, and expects the same pixels each time.
template <typename D, typename S>
void checkConversion(int fromCode, int toCode, const std::vector<S>& values, int w, int h)
{
    std::vector<D> expected;
    for (S v : values)
        expected.push_back(referenceClampTruncate<D>(v));
    ImageAccessor in, out, reused, inPlace;
    ASSERT_EQ(in.assignData(fromCode, w, h, values.data()), 1);
    ASSERT_EQ(in.convertTo(out, toCode), 1);
    EXPECT_EQ(valuesOf<D>(out), expected) << fromCode << " to " << toCode;
    // A destination of the same byte size is written in its own buffer.
    reused.assignData(toCode, w, h, expected.data());
    // Overwrites the expected values put there by assignData, so the comparison below cannot pass
    // on old contents.
    std::fill_n(reused.as<D>(), values.size(), D(7));
    const std::uint8_t* before = reused.pixels;
    ASSERT_EQ(in.convertTo(reused, toCode), 1);
    EXPECT_EQ(reused.pixels, before);
    EXPECT_EQ(valuesOf<D>(reused), expected);
    inPlace.assignData(fromCode, w, h, values.data());
    ASSERT_EQ(inPlace.convertTo(inPlace, toCode), 1);
    EXPECT_EQ(inPlace.type, toCode);
    EXPECT_EQ(inPlace.stride, w * int(sizeof(D)));
    EXPECT_EQ(valuesOf<D>(inPlace), expected);
}

TEST(ImageAccessor, ConversionsMatchClampAndTruncateAcrossBlocks)
{
    const int w = 97, h = 53; // 5141 pixels: two whole blocks of 2048 and a partial one
    // The range passes both limits of each integer type tested, so clamping at either end is
    // exercised.
    std::vector<float> floats = testimg::random<float>(std::size_t(w) * h, 3, -40000.0, 100000.0);
    const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, -0.5f, 0.99f, 254.999f, 255.0f, 255.5f,
                             32766.9f, 32767.5f, -32768.5f, -32767.9f, 65534.99f, 65535.0f, 65535.9f, 3e38f};
    // The 17 special values sit 311 pixels apart, the last at index 4976, so they reach the
    // partial block that starts at 4096 as well as the whole ones.
    for (std::size_t k = 0; k < std::size(special); ++k)
        floats[k * 311] = special[k];
    checkConversion<std::uint16_t>(6, 4, floats, w, h);
    checkConversion<std::uint8_t>(6, 3, floats, w, h);
    checkConversion<std::int16_t>(6, 5, floats, w, h);
    const auto sixteen = testimg::random<std::uint16_t>(std::size_t(w) * h, 4);
    checkConversion<std::uint8_t>(4, 3, sixteen, w, h);
    // Unsigned values above 32767 saturate: 40000 becomes 32767, not a negative number. The
    // opposite conversion below takes negative values to 0.
    checkConversion<std::int16_t>(4, 5, sixteen, w, h);
    const auto signedSixteen = testimg::random<std::int16_t>(std::size_t(w) * h, 5);
    checkConversion<std::uint16_t>(5, 4, signedSixteen, w, h);
    // Widening in place: 16-bit to float gets a new buffer with the exact values.
    ImageAccessor a;
    a.assignData(4, w, h, sixteen.data());
    ASSERT_EQ(a.convertTo(a, 6), 1);
    EXPECT_EQ(valuesOf<float>(a), std::vector<float>(sixteen.begin(), sixteen.end()));
}

template <typename T>
std::vector<T> referenceNormalize(const std::vector<T>& src, double low, double high)
{
    T mn = src[0], mx = src[0];
    for (T v : src) {
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    }
    // Filled with high in advance, which is the answer for a flat image.
    std::vector<T> out(src.size(), static_cast<T>(high));
    if (!(double(mx) > double(mn)))
        return out;
    // The scaled value is not shifted by low; low and high act as clamps. For 100 … 200 the scale
    // covers a span of 100, and products below 100 are raised to 100.
    const double scale = (high - low) / (double(mx) - double(mn));
    for (std::size_t i = 0; i < src.size(); ++i)
        out[i] = static_cast<T>(std::clamp((double(src[i]) - double(mn)) * scale, low, high));
    return out;
}

template <typename T>
void checkNormalize(int code, const std::vector<T>& values, int w, int h, double low, double high)
{
    const auto expected = referenceNormalize(values, low, high);
    ImageAccessor in, out;
    in.assignData(code, w, h, values.data());
    ASSERT_EQ(normalizeRange(in, out, low, high), 1);
    EXPECT_EQ(valuesOf<T>(out), expected) << code << " " << low << " " << high;
    // The in-place run comes last because it overwrites the input.
    ASSERT_EQ(normalizeRange(in, in, low, high), 1);
    EXPECT_EQ(valuesOf<T>(in), expected);
}

TEST(NormalizeRange, MatchesTheRuleAcrossBlocksForEveryType)
{
    const int w = 97, h = 53;
    const std::size_t n = std::size_t(w) * h;
    // The pipeline's input: minus the log of a radiograph, extremes late in the image.
    std::vector<float> logs = testimg::random<float>(n, 8, -11.0, -3.0);
    // Both extremes lie outside the random range, so a scan that missed either pixel would get
    // another scale and change the whole image. They are close to −ln 65535 ≈ −11.09 and −ln 20 ≈
    // −3.00.
    logs[n - 3] = -11.09f;
    logs[4099] = -2.99f;
    checkNormalize<float>(6, logs, w, h, 0.0, 65535.0);
    checkNormalize<float>(6, logs, w, h, 100.0, 200.0);
    checkNormalize<std::uint16_t>(4, testimg::random<std::uint16_t>(n, 9, 300, 40000), w, h, 0.0, 65535.0);
    checkNormalize<std::uint8_t>(3, testimg::random<std::uint8_t>(n, 10, 20, 90), w, h, 0.0, 255.0);
    // Zeros of both signs: the first one found is the minimum, as in one pass.
    std::vector<float> zeros = testimg::random<float>(n, 11, 0.0, 5.0);
    zeros[10] = -0.0f;
    zeros[3000] = 0.0f;
    checkNormalize<float>(6, zeros, w, h, 0.0, 65535.0);
}

// The stretch table built entry by entry over all levels, as the rule states it.
template <typename T, int Levels>
std::vector<T> referenceStretch(const std::vector<T>& src, const StretchParams& p)
{
    const double g = *std::min_element(src.begin(), src.end()), f = *std::max_element(src.begin(), src.end());
    std::vector<double> table(Levels, 0.0);
    const int steps = std::max(p.steps, 1);
    for (int j = 1; j <= steps; ++j) {
        // The window moves in equal steps from the image's own range to the requested one, and the
        // table averages the ramps. With a minimum of 20000, inLow 10000 and 10 steps, t runs
        // 19000, 18000 … 10000.
        const double t = g + j * (p.inLow - g) / steps, u = f + j * (p.inHigh - f) / steps;
        for (int k = 0; k < Levels; ++k) {
            // A window without width would divide by zero below, so it adds the middle of the
            // output range: 0 … 65535 gives 32767.5, truncated to 32767 at the end.
            if (std::fabs(t - u) < 1e-6)
                table[k] += std::clamp((p.outLow + p.outHigh) / 2, 0.0, double(Levels - 1)) / steps;
            else
                table[k] += (k < t ? p.outLow : k <= u ? p.outLow + (p.outHigh - p.outLow) / (u - t) * (k - t) : p.outHigh) / steps;
        }
    }
    std::vector<T> out;
    // Truncation comes once, after the ramps are summed; cutting each share would lose up to a
    // level per step.
    for (T v : src)
        out.push_back(static_cast<T>(std::clamp(std::trunc(table[v]), 0.0, double(Levels - 1))));
    return out;
}

TEST(WindowStretch, MatchesTheTableOfEveryLevelAcrossWindows)
{
    const int w = 97, h = 53;
    const std::size_t n = std::size_t(w) * h;
    const StretchParams records[] = {
        {10, 10000, 65535, 0, 65535},    // the pipeline's
        {3, 1234.5, 50000.25, 100, 60000},
        {1, 30000, 30000.0000001, 0, 65535}, // a window of no width: the middle value
        {4, 70000, 80000, 0, 65535},    // beyond the image's range
        {0, -50, 20, 65535, 0},         // falling ramp, steps below 1 count as 1
    };
    // A wide image, a narrow band and a constant image, where minimum and maximum coincide and the
    // windows start from a single level.
    for (const auto& range : {std::pair<double, double>{0, 65535}, {20000, 21000}, {5, 5}}) {
        const auto sixteen = testimg::random<std::uint16_t>(n, 12, range.first, range.second);
        for (const StretchParams& p : records) {
            ImageAccessor in, out;
            in.assignData(4, w, h, sixteen.data());
            ASSERT_EQ(windowStretch(in, out, p), 1);
            EXPECT_EQ(valuesOf<std::uint16_t>(out), (referenceStretch<std::uint16_t, 65536>(sixteen, p)))
                << range.first << "-" << range.second << " steps " << p.steps << " " << p.inLow;
        }
    }
    const auto eight = testimg::random<std::uint8_t>(n, 13, 10, 240);
    // Fractional window ends and the 256-level table, run in place.
    const StretchParams p8{5, 50.5, 200, 0, 255};
    ImageAccessor in, out;
    in.assignData(3, w, h, eight.data());
    ASSERT_EQ(windowStretch(in, in, p8), 1);
    EXPECT_EQ(valuesOf<std::uint8_t>(in), (referenceStretch<std::uint8_t, 256>(eight, p8)));
}

template <typename T>
void checkTurns(int code, int w, int h)
{
    const auto pixels = testimg::random<std::uint16_t>(std::size_t(w) * h, 14);
    // For 8-bit pixels this keeps the low byte of each random value.
    std::vector<T> values(pixels.begin(), pixels.end());
    for (int kind : {1, 2, 3}) {
        ImageAccessor a;
        a.assignData(code, w, h, values.data());
        rotateImage(a, kind);
        // Quarter turns swap width and height; the half turn keeps them.
        const int ow = kind == 2 ? w : h, oh = kind == 2 ? h : w;
        ASSERT_EQ(a.width, ow);
        ASSERT_EQ(a.height, oh);
        EXPECT_EQ(a.stride, ow * int(sizeof(T)));
        std::vector<T> expected(values.size());
        // For a 70 × 45 image the first pixel goes to row 0, column 44 for kind 1, to row 44,
        // column 69 for kind 2 and to row 69, column 0 for kind 3.
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const T v = values[std::size_t(i) * w + j];
                if (kind == 1)
                    expected[std::size_t(j) * ow + (h - 1 - i)] = v;
                else if (kind == 2)
                    expected[std::size_t(h - 1 - i) * ow + (w - 1 - j)] = v;
                else
                    expected[std::size_t(w - 1 - j) * ow + i] = v;
            }
        EXPECT_EQ(valuesOf<T>(a), expected) << code << " " << w << "x" << h << " kind " << kind;
        if constexpr (std::is_same_v<T, std::uint16_t>) {
            if (kind == 1) { // the pipeline's last step: the same turn, written as floats
                ImageAccessor b;
                b.assignData(code, w, h, values.data());
                // The caller provides the buffer, one float for each pixel.
                std::vector<float> floats(values.size());
                rotateClockwiseToFloat(b, floats.data());
                EXPECT_EQ(floats, std::vector<float>(expected.begin(), expected.end())) << w << "x" << h;
            }
        }
    }
}

TEST(Rotate, EveryKindMovesEachPixelWhereTheRuleSaysForEveryPixelSize)
{
    // Sizes with remainders, sizes that divide evenly, a single column, and two long rows.
    for (const auto& size : {std::pair<int, int>{70, 45}, {64, 16}, {1, 33}, {129, 2}}) {
        checkTurns<std::uint8_t>(3, size.first, size.second);
        checkTurns<std::uint16_t>(4, size.first, size.second);
        checkTurns<float>(6, size.first, size.second);
    }
}

TEST(GetLine2D, DataSourceSigns)
{
    // Starting from 9 shows that each output is written, even where the result is 0.
    float a = 9, b = 9, c = 9;
    // The coefficients satisfy ax + by + c = 0 and are normalised: points 10 apart still give b =
    // 1, and the positive sign is part of what is checked.
    GetLine2D(0, 0, 10, 0, &a, &b, &c);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_FLOAT_EQ(b, 1);
    EXPECT_FLOAT_EQ(c, 0);
    // Coinciding points define no line, and all three coefficients become 0.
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
            // Only the middle element has to be in its sorted place. The window count is odd, so
            // the median is a real pixel value: radius 2 gives 25 elements and index 12.
            std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
            out[std::size_t(y) * w + x] = window[window.size() / 2];
        }
    return out;
}

template <typename T>
void checkMedian(int type, int w, int h, int r, std::mt19937& rng)
{
    std::vector<T> pixels(std::size_t(w) * h);
    // In 8-bit images the cast keeps the low byte, so these values wrap and repeat often, which
    // tests windows with many equal elements.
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
    // Includes a window as large as the image and one wider than it: with width 3 and radius 2,
    // column −2 mirrors to 2 and column 4 to 0.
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
