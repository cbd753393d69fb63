// The image steps of the data source's enhancement: the quarter and half turns, the logarithm,
// the range normalisation, the window stretch, the conversions between the grey types and the
// exact median, pixel by pixel as the rules state them, on images longer than the blocks and
// tiles the functions work in (with partial ones at the end).

#include "mirelo/denoise.h"
#include "mirelo/geometry.h"
#include "mirelo/image_types.h"
#include "mirelo/tone.h"
#include "tests/sensor/imgproc/reference/random_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Converts out of place into a fresh vector. D must be the pixel type that toType stands for, and
// w * h must equal the number of values. The status is checked with EXPECT because an ASSERT would
// need a void function.
template <typename D, typename S>
std::vector<D> converted(const std::vector<S>& values, int fromType, int toType, int w, int h)
{
    std::vector<D> out(values.size());
    EXPECT_EQ(Convert_Grey(values.data(), fromType, out.data(), toType, w, h), MIRELO_OK);
    return out;
}

TEST(ConvertGrey, FloatTo16BitClampsAndTruncatesWithoutScaling)
{
    // The six pixels, read as a 3 by 2 image, cover overshoot at both ends and fractions to drop:
    // 65535.9 and 70000 end at 65535, -3 at 0, 1.7 at 1 and 12345.99 at 12345.
    const std::vector<float> values = {65535.9f, -3.0f, 1.7f, 70000.0f, 0.0f, 12345.99f};
    const auto sixteen = converted<std::uint16_t>(values, 6, 4, 3, 2);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(sixteen, (std::vector<std::uint16_t>{65535, 0, 1, 65535, 0, 12345}));
    EXPECT_EQ(converted<float>(sixteen, 4, 6, 3, 2), (std::vector<float>{65535, 0, 1, 65535, 0, 12345}));
    // Converting into itself keeps the pixels.
    std::vector<float> inPlace = values;
    ASSERT_EQ(Convert_Grey(inPlace.data(), 6, inPlace.data(), 4, 3, 2), MIRELO_OK);
    // The 16-bit results lie packed from the start of the float storage, so six of them fill the
    // first 12 of its 24 bytes; the rest is not looked at.
    const auto* first = reinterpret_cast<const std::uint16_t*>(inPlace.data());
    EXPECT_EQ(std::vector<std::uint16_t>(first, first + 6), (std::vector<std::uint16_t>{65535, 0, 1, 65535, 0, 12345}));
    std::uint16_t out[6];
    EXPECT_EQ(Convert_Grey(nullptr, 6, out, 4, 3, 2), MIRELO_NULL_FIRST);
    EXPECT_EQ(Convert_Grey(values.data(), 6, nullptr, 4, 3, 2), MIRELO_NULL_SECOND);
    // An unknown type must be refused on either side: here code 1 as the destination, next code 9
    // as the source.
    EXPECT_EQ(Convert_Grey(values.data(), 6, out, 1, 3, 2), MIRELO_BAD_TYPE);
    EXPECT_EQ(Convert_Grey(values.data(), 9, out, 4, 3, 2), MIRELO_BAD_TYPE);
}

// Works for integer D only, since numeric_limits min() of a floating type is its smallest positive
// value, not its lowest. The 8-bit and 16-bit limits are exact in double, so the comparisons lose
// nothing.
template <typename D, typename S>
D referenceClampTruncate(S v)
{
    using L = std::numeric_limits<D>;
    // NaN compares false with both limits, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(double(v)))
        return 0;
    if (double(v) <= double(L::min()))
        return L::min();
    if (double(v) >= double(L::max()))
        return L::max();
    // Only values strictly between the limits arrive here, so the cast is defined. For int16,
    // -32767.9 becomes -32767, while -32768.5 has already returned as -32768.
    return static_cast<D>(std::trunc(double(v)));
}

// Compares one conversion with the reference twice, separately and in place. The second run is
// compiled only when D is no wider than S, because larger results would not fit into the input's
// storage.
template <typename D, typename S>
void checkConversion(int fromType, int toType, const std::vector<S>& values, int w, int h)
{
    std::vector<D> expected;
    for (S v : values)
        expected.push_back(referenceClampTruncate<D>(v));
    EXPECT_EQ((converted<D>(values, fromType, toType, w, h)), expected) << fromType << " to " << toType;
    // In place, into the input's own storage.
    if constexpr (sizeof(D) <= sizeof(S)) {
        std::vector<S> storage = values;
        ASSERT_EQ(Convert_Grey(storage.data(), fromType, storage.data(), toType, w, h), MIRELO_OK);
        const D* first = reinterpret_cast<const D*>(storage.data());
        EXPECT_EQ(std::vector<D>(first, first + values.size()), expected) << fromType << " to " << toType << " in place";
    }
}

TEST(ConvertGrey, ConversionsMatchClampAndTruncateAcrossBlocks)
{
    const int w = 97, h = 53; // 5141 pixels: two whole blocks of 2048 and a partial one
    // The bounds reach past both ends of the 8-bit and 16-bit types, so clamping is exercised as
    // well as truncation.
    std::vector<float> floats = testimg::random<float>(std::size_t(w) * h, 3, -40000.0, 100000.0);
    const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, -0.5f, 0.99f, 254.999f, 255.0f, 255.5f,
                             32766.9f, 32767.5f, -32768.5f, -32767.9f, 65534.99f, 65535.0f, 65535.9f, 3e38f};
    // The 17 special values sit 311 pixels apart, the last at index 4976, so they fall in all
    // three blocks. As 311 is odd, they also meet different positions within a vector.
    for (std::size_t k = 0; k < std::size(special); ++k)
        floats[k * 311] = special[k];
    checkConversion<std::uint16_t>(6, 4, floats, w, h);
    checkConversion<std::uint8_t>(6, 3, floats, w, h);
    checkConversion<std::int16_t>(6, 5, floats, w, h);
    const auto sixteen = testimg::random<std::uint16_t>(std::size_t(w) * h, 4);
    checkConversion<std::uint8_t>(4, 3, sixteen, w, h);
    checkConversion<std::int16_t>(4, 5, sixteen, w, h);
    // From signed to unsigned 16-bit, the negative half of the range must clamp to 0 instead of
    // wrapping round.
    const auto signedSixteen = testimg::random<std::int16_t>(std::size_t(w) * h, 5);
    checkConversion<std::uint16_t>(5, 4, signedSixteen, w, h);
    // Widening: 16-bit to float gives the exact values.
    EXPECT_EQ((converted<float>(sixteen, 4, 6, w, h)), std::vector<float>(sixteen.begin(), sixteen.end()));
}

// The vector loop starts at an aligned pixel after single ones: every starting offset of the
// image within a cache line, separate and in place.
TEST(ConvertGrey, FloatTo16BitAtEveryStartingOffset)
{
    const int n = 301;
    // Sixteen floats fill a 64-byte cache line, so offsets 0 to 15 meet every alignment wherever
    // the vector's storage starts. The 16 spare elements keep the last run, 15 + 301, inside it.
    std::vector<float> storage = testimg::random<float>(std::size_t(n) + 16, 6, -1000.0, 70000.0);
    // Index 20 lies within the image at every offset, so the NaN moves from pixel 20 down to pixel
    // 5 and can meet both the single pixels and the vector loop.
    storage[20] = NAN;
    for (int offset = 0; offset < 16; ++offset) {
        const float* in = storage.data() + offset;
        std::vector<std::uint16_t> expected(n), out(n);
        for (int i = 0; i < n; ++i)
            expected[std::size_t(i)] = referenceClampTruncate<std::uint16_t>(in[i]);
        ASSERT_EQ(Convert_Grey(in, 6, out.data(), 4, n, 1), MIRELO_OK);
        EXPECT_EQ(out, expected) << offset;
        // Each offset needs a new copy, because the in-place call overwrites floats that the next
        // offset would read as input.
        std::vector<float> copy = storage;
        ASSERT_EQ(Convert_Grey(copy.data() + offset, 6, copy.data() + offset, 4, n, 1), MIRELO_OK);
        const auto* first = reinterpret_cast<const std::uint16_t*>(copy.data() + offset);
        EXPECT_EQ(std::vector<std::uint16_t>(first, first + n), expected) << offset << " in place";
    }
}

// Here w and h are the input's size. After a quarter turn (kind 1 or 3) the result is h wide and w
// high, and a caller that turns it again must pass them swapped.
template <typename T>
std::vector<T> turned(const std::vector<T>& pixels, int type, int w, int h, int kind)
{
    std::vector<T> out(pixels.size());
    EXPECT_EQ(Rotate_Image(pixels.data(), out.data(), w, h, type, kind), MIRELO_OK);
    return out;
}

TEST(RotateImage, CounterClockwiseThenClockwiseRestores)
{
    std::mt19937 rng(7);
    std::vector<std::uint16_t> pixels(7 * 4);
    for (auto& p : pixels)
        p = std::uint16_t(rng());
    const auto ccw = turned(pixels, 4, 7, 4, 3); // now 4 wide, 7 high
    // Counter-clockwise: (row i, column j) goes to (row width − 1 − j, column i).
    EXPECT_EQ(ccw[(7 - 1 - 2) * 4 + 1], pixels[1 * 7 + 2]);
    // The turned image is 4 wide and 7 high, hence the swapped sizes; kind 1, clockwise, undoes
    // kind 3. Two half turns, checked next, keep the size throughout.
    EXPECT_EQ(turned(ccw, 4, 4, 7, 1), pixels);
    EXPECT_EQ(turned(turned(pixels, 4, 7, 4, 2), 4, 7, 4, 2), pixels);
    std::vector<std::uint16_t> out(pixels.size());
    EXPECT_EQ(Rotate_Image(pixels.data(), out.data(), 7, 4, 4, 4), -4); // no such kind
    EXPECT_EQ(Rotate_Image(nullptr, out.data(), 7, 4, 4, 1), MIRELO_NULL_FIRST);
    EXPECT_EQ(Rotate_Image(pixels.data(), nullptr, 7, 4, 4, 1), MIRELO_NULL_SECOND);
    EXPECT_EQ(Rotate_Image(pixels.data(), out.data(), 7, 4, 11, 1), MIRELO_BAD_TYPE);
}

// Checks all three kinds against a pixel-by-pixel move, separately and in place. The pixels are
// drawn as 16-bit numbers and converted to T, which keeps them exact as floats and reduces them
// modulo 256 for 8 bits.
template <typename T>
void checkTurns(int type, int w, int h)
{
    const auto pixels = testimg::random<std::uint16_t>(std::size_t(w) * h, 14);
    std::vector<T> values(pixels.begin(), pixels.end());
    for (int kind : {1, 2, 3}) {
        // Row length of the output: a half turn keeps the width, a quarter turn makes the old
        // height the new width.
        const int ow = kind == 2 ? w : h;
        std::vector<T> expected(values.size());
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                // For a 70 by 45 image, the top left pixel goes to row 0, column 44 for kind 1, to
                // row 44, column 69 for kind 2, and to row 69, column 0 for kind 3.
                const T v = values[std::size_t(i) * w + j];
                if (kind == 1)
                    expected[std::size_t(j) * ow + (h - 1 - i)] = v;
                else if (kind == 2)
                    expected[std::size_t(h - 1 - i) * ow + (w - 1 - j)] = v;
                else
                    expected[std::size_t(w - 1 - j) * ow + i] = v;
            }
        EXPECT_EQ(turned(values, type, w, h, kind), expected) << type << " " << w << "x" << h << " kind " << kind;
        // In place: the same image.
        std::vector<T> inPlace = values;
        // Source and destination are the same even when w and h differ, so the row length changes
        // within one buffer and a plain swap of pixel pairs would not do.
        ASSERT_EQ(Rotate_Image(inPlace.data(), inPlace.data(), w, h, type, kind), MIRELO_OK);
        EXPECT_EQ(inPlace, expected) << type << " " << w << "x" << h << " kind " << kind << " in place";
        // The combined turn and conversion reads 16-bit pixels only. Floats hold every 16-bit
        // value exactly, so the comparison can be exact.
        if constexpr (std::is_same<T, std::uint16_t>::value) {
            if (kind != 2) { // the pipeline's last step: the same turn, written as floats
                std::vector<float> floats(values.size());
                ASSERT_EQ(Rotate_Image_16U_To_32F(values.data(), floats.data(), w, h, kind), MIRELO_OK);
                EXPECT_EQ(floats, std::vector<float>(expected.begin(), expected.end())) << w << "x" << h;
            }
        }
    }
}

TEST(RotateImage, EveryKindMovesEachPixelWhereTheRuleSaysForEveryPixelSize)
{
    // Sizes with partial blocks of eight and partial bands of rows; 130 rows make three bands.
    for (const auto& size : {std::pair<int, int>{70, 45}, {64, 16}, {1, 33}, {129, 2}, {17, 130}}) {
        checkTurns<std::uint8_t>(3, size.first, size.second);
        checkTurns<std::uint16_t>(4, size.first, size.second);
        checkTurns<float>(6, size.first, size.second);
    }
}

TEST(ImageLog, SmallValuesAllBecomeMinusLn20)
{
    const float values[] = {0, 5, 20, 400, -7, 1e6f};
    float r[6];
    // The last argument asks for the negated logarithm; the accuracy test below passes 0 and
    // expects the positive one.
    ASSERT_EQ(Image_Log(values, r, 6, 1, 1), MIRELO_OK);
    // These indices hold 0, 5, 20 and -7: whatever is below 20 counts as 20, so zero and negative
    // pixels give a finite result.
    for (int i : {0, 1, 2, 4})
        EXPECT_FLOAT_EQ(r[i], -std::log(20.0f));
    EXPECT_FLOAT_EQ(r[3], -std::log(400.0f));
}

TEST(ImageLog, AgreesWithTheLibraryLogarithm)
{
    std::vector<float> values;
    // Steps by a constant ratio, so every power of two from 20 upwards is sampled about equally.
    // The limit of 3e38 leaves room for the last multiplication to stay below the largest float.
    for (float v = 20.0f; v < 3e38f; v *= 1.0001f)
        values.push_back(v);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(20.0f, 70000.0f);
    for (int i = 0; i < 100000; ++i)
        values.push_back(u(rng));
    std::vector<float> r(values.size());
    ASSERT_EQ(Image_Log(values.data(), r.data(), int(values.size()), 1, 0), MIRELO_OK);
    float worst = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float expected = std::log(values[i]);
        // The logarithms start near 3, so the division is never by zero; nextafter only nudges the
        // divisor up by one float. The bound of 2.5e-7 is about twice the float epsilon.
        worst = std::max(worst, std::fabs(r[i] - expected) / std::nextafter(std::fabs(expected), INFINITY));
    }
    EXPECT_LE(worst, 2.5e-7f) << "relative error";
}

// Needs at least one pixel, since the search for the extremes starts from src[0]. All arithmetic
// is in double, and the result is converted to T only at the end.
template <typename T>
std::vector<T> referenceNormalize(const std::vector<T>& src, double low, double high)
{
    T mn = src[0], mx = src[0];
    for (T v : src) {
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    }
    // Filling with high first settles the flat image, which has no range to divide by and returns
    // just below.
    std::vector<T> out(src.size(), static_cast<T>(high));
    if (!(double(mx) > double(mn)))
        return out;
    // For the pixels -2, 0 and 2 with limits 0 and 65535 the scale is 65535 / 4 = 16383.75, so the
    // middle pixel becomes 2 * 16383.75 = 32767.5.
    const double scale = (high - low) / (double(mx) - double(mn));
    for (std::size_t i = 0; i < src.size(); ++i)
        out[i] = static_cast<T>(std::clamp((double(src[i]) - double(mn)) * scale, low, high));
    return out;
}

template <typename T>
void checkNormalize(int type, const std::vector<T>& values, int w, int h, double low, double high)
{
    const auto expected = referenceNormalize(values, low, high);
    std::vector<T> out(values.size()), inPlace = values;
    ASSERT_EQ(Normalize_Range(values.data(), out.data(), w, h, type, low, high), MIRELO_OK);
    // Equality is exact, with no tolerance, so a change in the order of the arithmetic or in its
    // precision can make this fail.
    EXPECT_EQ(out, expected) << type << " " << low << " " << high;
    ASSERT_EQ(Normalize_Range(inPlace.data(), inPlace.data(), w, h, type, low, high), MIRELO_OK);
    EXPECT_EQ(inPlace, expected);
}

TEST(NormalizeRange, StretchesToTheRangeAndFlatBecomesHigh)
{
    std::vector<float> values = {-2, 0, 2};
    ASSERT_EQ(Normalize_Range(values.data(), values.data(), 3, 1, 6, 0.0, 65535.0), MIRELO_OK);
    EXPECT_EQ(values, (std::vector<float>{0, 32767.5f, 65535}));
    std::vector<std::uint8_t> flat = {9, 9, 9, 9};
    ASSERT_EQ(Normalize_Range(flat.data(), flat.data(), 2, 2, 3, 0.0, 255.0), MIRELO_OK);
    EXPECT_EQ(flat, (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // Signed 16-bit, type 5, is refused here although Convert_Grey accepts it.
    EXPECT_EQ(Normalize_Range(flat.data(), flat.data(), 2, 2, 5, 0.0, 255.0), MIRELO_BAD_TYPE);
}

TEST(NormalizeRange, MatchesTheRuleAcrossBlocksForEveryType)
{
    const int w = 97, h = 53;
    const std::size_t n = std::size_t(w) * h;
    // The pipeline's input: minus the log of a radiograph, extremes late in the image.
    std::vector<float> logs = testimg::random<float>(n, 8, -11.0, -3.0);
    // Both extremes lie outside the random bounds and late in the image, at 5138 and 4099 of 5141
    // pixels, so a search that misses the tail gives a different scale.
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

// Arguments of one Window_Stretch call, in the order the braces below fill them. Steps may be
// below 1 and the input window may have no width; both cases are tested.
struct Window {
    int steps;
    double inLow, inHigh, outLow, outHigh;
};

template <typename T>
std::vector<T> stretched(const std::vector<T>& in, int type, int w, int h, const Window& p)
{
    std::vector<T> out(in.size());
    EXPECT_EQ(Window_Stretch(in.data(), out.data(), w, h, type, p.steps, p.inLow, p.inHigh, p.outLow, p.outHigh), MIRELO_OK);
    return out;
}

// The identity case near the end is one apart: averaging the ramps would not return the image.
// With minimum 10000 the first of ten ramps would start at 9000 and take level 10000 to about
// 1159, yet the pixels are expected back unchanged.
TEST(WindowStretch, PipelineRecordOnFullWindowImageIsOneRamp)
{
    // Values spanning exactly 10000 … 65535: all ten ramps are the same.
    std::vector<std::uint16_t> pixels;
    // The 65536 pixels fill 256 by 256, and from 10000 upwards pixel k holds level k, so r[k] can
    // be read as the output for that level.
    for (int v = 0; v <= 65535; ++v)
        pixels.push_back(std::uint16_t(v < 10000 ? 10000 : v));
    const auto r = stretched(pixels, 4, 256, 256, {10, 10000, 65535, 0, 65535});
    int mismatches = 0;
    for (int k = 10000; k <= 65535; ++k) {
        const auto expected = std::uint16_t(65535.0 * (k - 10000) / 55535.0);
        // Adding ten tenths in floating point can land just below a whole number before
        // truncation, so one level of difference is allowed, except at the top, which must reach
        // 65535 exactly.
        if (std::abs(int(r[k]) - int(expected)) > 1 || (k == 65535 && r[k] != 65535))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(r[10000], 0);
    // Identity windows copy the image.
    EXPECT_EQ(stretched(pixels, 4, 256, 256, {10, 0, 65535, 0, 65535}), pixels);
    // Float images are refused: the stretch is a table with one entry per level, which floats do
    // not have.
    const std::vector<float> floats(16, 1.0f);
    std::vector<float> out(16);
    EXPECT_EQ(Window_Stretch(floats.data(), out.data(), 4, 4, 6, 10, 0, 1, 2, 3), MIRELO_BAD_TYPE);
}

// The stretch table built entry by entry over all levels, as the rule states it.
template <typename T, int Levels>
std::vector<T> referenceStretch(const std::vector<T>& src, const Window& p)
{
    // The image's own extremes are where the ramps start from, so the same window gives a
    // different table for another image. The image must not be empty.
    const double g = *std::min_element(src.begin(), src.end()), f = *std::max_element(src.begin(), src.end());
    std::vector<double> table(Levels, 0.0);
    const int steps = std::max(p.steps, 1);
    for (int j = 1; j <= steps; ++j) {
        // The ramp's ends move in equal steps from the image's extremes to the window. For an
        // image spanning 20000 to 21000 and the first record below, step 1 gives 19000 and
        // 25453.5, and step 10 gives 10000 and 65535.
        const double t = g + j * (p.inLow - g) / steps, u = f + j * (p.inHigh - f) / steps;
        for (int k = 0; k < Levels; ++k) {
            // A ramp without width would divide by nearly zero, so it adds the middle of the
            // output range instead. With outputs 0 and 65535 and one step, every level becomes
            // 32767.5, stored as 32767.
            if (std::fabs(t - u) < 1e-6)
                table[k] += std::clamp((p.outLow + p.outHigh) / 2, 0.0, double(Levels - 1)) / steps;
            else
                table[k] += (k < t ? p.outLow : k <= u ? p.outLow + (p.outHigh - p.outLow) / (u - t) * (k - t) : p.outHigh) / steps;
        }
    }
    std::vector<T> out;
    // The pixel itself is the index, so T must be unsigned and Levels must cover all its values:
    // 256 for 8 bits, 65536 for 16.
    for (T v : src)
        out.push_back(static_cast<T>(std::clamp(std::trunc(table[v]), 0.0, double(Levels - 1))));
    return out;
}

TEST(WindowStretch, MatchesTheTableOfEveryLevelAcrossWindows)
{
    const int w = 97, h = 53;
    const std::size_t n = std::size_t(w) * h;
    const Window records[] = {
        {10, 10000, 65535, 0, 65535},    // the pipeline's
        {3, 1234.5, 50000.25, 100, 60000},
        {1, 30000, 30000.0000001, 0, 65535}, // a window of no width: the middle value
        {4, 70000, 80000, 0, 65535},    // beyond the image's range
        {0, -50, 20, 65535, 0},         // falling ramp, steps below 1 count as 1
    };
    // The three images span the full range, a narrow band, and a single level whose minimum and
    // maximum coincide.
    for (const auto& range : {std::pair<double, double>{0, 65535}, {20000, 21000}, {5, 5}}) {
        const auto sixteen = testimg::random<std::uint16_t>(n, 12, range.first, range.second);
        // The parentheses around the reference are needed: the macro would otherwise split at the
        // comma between the template arguments.
        for (const Window& p : records)
            EXPECT_EQ(stretched(sixteen, 4, w, h, p), (referenceStretch<std::uint16_t, 65536>(sixteen, p)))
                << range.first << "-" << range.second << " steps " << p.steps << " " << p.inLow;
    }
    const auto eight = testimg::random<std::uint8_t>(n, 13, 10, 240);
    // The lower edge of 50.5 lies between two levels, so in the last step level 50 still gets
    // outLow and 51 is the first on the ramp.
    const Window p8{5, 50.5, 200, 0, 255};
    std::vector<std::uint8_t> inPlace = eight;
    ASSERT_EQ(Window_Stretch(inPlace.data(), inPlace.data(), w, h, 3, p8.steps, p8.inLow, p8.inHigh, p8.outLow, p8.outHigh), MIRELO_OK);
    EXPECT_EQ(inPlace, (referenceStretch<std::uint8_t, 256>(eight, p8)));
}

// Straight from the rule: each pixel becomes the element of rank (2r + 1)² / 2 of its window,
// the image mirrored about its first and last rows and columns.
template <typename T>
std::vector<T> referenceMedian(const std::vector<T>& src, int w, int h, int r)
{
    std::vector<T> out(src.size()), window;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // nth_element reorders the window, so it is gathered afresh for each pixel; only the
            // vector's memory is reused.
            window.clear();
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    window.push_back(src[std::size_t(testimg::mirror(y + dy, h)) * w + testimg::mirror(x + dx, w)]);
            // The window has an odd number of elements, so the median is a single one of them: for
            // r = 2 it is index 12 of 25. Only that position has to be in order, so no full sort
            // is needed.
            std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
            out[std::size_t(y) * w + x] = window[window.size() / 2];
        }
    return out;
}

// The generator comes by reference, so each call draws new pixels while the whole run stays
// repeatable.
template <typename T>
void checkMedian(int type, int w, int h, int r, std::mt19937& rng)
{
    std::vector<T> pixels(std::size_t(w) * h), out(pixels.size());
    // Up to 4000 fits every type but 8-bit, where the cast wraps modulo 256 (4000 becomes 160) and
    // so yields many equal pixels.
    std::uniform_int_distribution<int> u(0, 4000);
    for (auto& p : pixels)
        p = static_cast<T>(u(rng));
    ASSERT_EQ(Median_Blur(pixels.data(), out.data(), w, h, r, type), MIRELO_OK);
    EXPECT_EQ(out, referenceMedian(pixels, w, h, r)) << type << " " << w << "x" << h << " r" << r;
}

TEST(MedianBlur, ExactMedianWithMirrorBordersForEveryType)
{
    std::mt19937 rng(17);
    struct Size { int w, h, r; };
    // In the 3 by 40 image the 5-wide window is wider than the image, so both sides mirror at
    // once. Radius 3 needs a 7 by 7 window, beyond the 3 by 3 and 5 by 5 selection networks.
    for (const Size s : {Size{37, 23, 2}, Size{5, 5, 2}, Size{64, 9, 1}, Size{3, 40, 2}, Size{17, 11, 3}}) {
        checkMedian<std::uint8_t>(3, s.w, s.h, s.r, rng);
        checkMedian<std::uint16_t>(4, s.w, s.h, s.r, rng);
        checkMedian<std::int16_t>(5, s.w, s.h, s.r, rng);
        checkMedian<float>(6, s.w, s.h, s.r, rng);
    }
}

} // namespace
