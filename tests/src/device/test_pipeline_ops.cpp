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

// The conversions of ImageAccessor, value by value as the rule states it, and where they write:
// into a destination of the right size, or into the image itself. (The steps' own pixel rules
// are tested with the sensor library's image functions, tests/sensor/imgproc.)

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

// What the steps add to the sensor library's functions: the image's type and size checked, and
// a quarter turn's new size and row length.
TEST(PipelineSteps, RejectEmptyAndOtherTypesAndTurnTheSize)
{
    const float values[] = {0, 5, 20, 400, -7, 1e6f};
    ImageAccessor a, b;
    a.assignFloat(6, 1, values);
    ASSERT_EQ(logTransform(a, b, true), 1);
    EXPECT_FLOAT_EQ(b.as<float>()[3], -std::log(400.0f));
    ImageAccessor sixteen;
    a.convertTo(sixteen, 4);
    EXPECT_EQ(logTransform(sixteen, b, true), -2);
    EXPECT_EQ(logTransform(ImageAccessor(), b, true), -1);
    EXPECT_EQ(normalizeRange(ImageAccessor(), b), -1);
    ImageAccessor f;
    sixteen.convertTo(f, 6);
    EXPECT_EQ(windowStretch(f, b, {10, 0, 1, 2, 3}), -3);
    EXPECT_EQ(windowStretch(ImageAccessor(), b, {10, 0, 1, 2, 3}), -1);
    ImageAccessor empty, out;
    EXPECT_EQ(medianFilter(empty, out, 2), -1);
    for (int code : {3, 4, 6}) {
        const std::vector<std::uint8_t> bytes(70 * 45 * 4, 7);
        ImageAccessor image;
        image.assignData(code, 70, 45, bytes.data());
        for (int kind : {1, 2, 3}) {
            const int w = image.width, h = image.height;
            rotateImage(image, kind);
            EXPECT_EQ(image.width, kind == 2 ? w : h);
            EXPECT_EQ(image.height, kind == 2 ? h : w);
            EXPECT_EQ(image.stride, image.width * accessorPixelBytes(code));
        }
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
