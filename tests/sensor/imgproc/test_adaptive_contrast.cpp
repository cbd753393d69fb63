// Adaptive contrast enhancement (both precisions) and Ace_Gamma: the shipped running-sum
// versions against direct window sums, on random and smooth images of odd sizes in every
// accepted pixel type; bit for bit for integer pixels, whose window sums are exact.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"
#include "tests/sensor/imgproc/reference/random_images.h"
#include "tests/sensor/imgproc/reference/tone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Type code passed to the library for pixel type T. The primary template yields 0, so a type added
// to AceTypes needs its own specialisation here, or the calls receive code 0.
template <typename T> constexpr int kType = 0;
template <> constexpr int kType<std::uint8_t> = MIRELO_8U;
template <> constexpr int kType<std::uint16_t> = MIRELO_16U;
template <> constexpr int kType<std::int16_t> = MIRELO_16S;
template <> constexpr int kType<float> = MIRELO_32F;

// One parameter set, filled by position in kCases: image size and radius first, then the two
// gains. The text in why is shown when a check fails.
struct Case {
    int width, height, radius;
    float gainFactor, gainLimit;
    const char* why;
};

// Each entry targets one edge. With radius 20 on a row of 7 pixels, index -20 lies far outside:
// under the mirror rule the period is 2 * (7 - 1) = 12, and -20 + 24 lands on pixel 4.
const Case kCases[] = {
    {1, 1, 1, 1.0f, 3.0f, "one pixel"},
    {7, 5, 20, 1.0f, 3.0f, "window much larger than the image: borders fold repeatedly"},
    {37, 29, 3, 2.0f, 4.0f, "odd size, small window"},
    {64, 41, 20, 1.0f, 3.0f, "the pipeline's radius"},
    {23, 1, 2, 1.5f, 2.0f, "one row"},
    {1, 19, 2, 1.5f, 2.0f, "one column"},
    {30, 22, 0, 5.0f, 100.0f, "radius 0 counts as 1"},
};

// Compares integer pixels byte by byte and float pixels within a tolerance that grows with the
// reference value: 0.001 around 0, about 1.001 around 1000.
template <typename T>
void expectSame(const std::vector<T>& a, const std::vector<T>& b)
{
    // The sizes must agree first, because both branches read a.size() elements from b. A failed
    // ASSERT leaves only this helper, so the calling test goes on to its next step.
    ASSERT_EQ(a.size(), b.size());
    if constexpr (std::is_integral<T>::value) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(T)), 0);
    } else {
        // Float window sums depend on their order; the results agree to rounding.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-3 * (1.0 + std::fabs(b[i]))) << i;
    }
}

template <typename T>
class AceTyped : public ::testing::Test {};
using AceTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::int16_t, float>;
TYPED_TEST_SUITE(AceTyped, AceTypes);

// For every case and both kinds of image, each precision runs twice, once into a separate buffer
// and once onto its own input, and both results must match the same reference.
TYPED_TEST(AceTyped, BothPrecisionsMatchDirectWindowSums)
{
    using T = TypeParam;
    // Fixed start and one step per image: seven cases with two images each use seeds 11 to 24, so
    // every run sees the same data and no two images share a seed.
    std::uint32_t seed = 11;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
        for (int texture = 0; texture < 2; ++texture) {
            // The bounds follow the pixel type: 0 and 250 for 8-bit, 0 and 30000 for unsigned
            // 16-bit, -20000 and 30000 for signed 16-bit and for float, since std::is_signed is
            // true for float as well.
            const std::vector<T> in = texture ? testimg::textured<T>(c.width, c.height, seed++, std::is_signed<T>::value ? -20000.0 : 0.0, std::is_same<T, std::uint8_t>::value ? 250.0 : 30000.0)
                                              : testimg::random<T>(n, seed++);
            std::vector<T> expected(n), out(n), inPlace = in;

            ref::aceQuick(in.data(), expected.data(), c.width, c.height, c.radius, c.gainFactor, c.gainLimit);
            ASSERT_EQ(AdaptiveContrastEnhancementQuick(in.data(), out.data(), c.width, c.height, kType<T>, c.radius, c.gainFactor, c.gainLimit), 1);
            expectSame(out, expected);
            // In place, a window must still see the original values of pixels whose results are
            // already due. Reading overwritten neighbours would make this differ from the
            // separate-buffer result.
            ASSERT_EQ(AdaptiveContrastEnhancementQuick(inPlace.data(), inPlace.data(), c.width, c.height, kType<T>, c.radius, c.gainFactor, c.gainLimit), 1);
            expectSame(inPlace, expected);

            // The quick call has overwritten this buffer, so it is refilled from the untouched
            // input before the double-precision round.
            inPlace = in;
            ref::aceDouble(in.data(), expected.data(), c.width, c.height, c.radius, c.gainFactor, c.gainLimit);
            ASSERT_EQ(AdaptiveContrastEnhancement(in.data(), out.data(), c.width, c.height, kType<T>, c.radius, c.gainFactor, c.gainLimit), 1);
            expectSame(out, expected);
            ASSERT_EQ(AdaptiveContrastEnhancement(inPlace.data(), inPlace.data(), c.width, c.height, kType<T>, c.radius, c.gainFactor, c.gainLimit), 1);
            expectSame(inPlace, expected);
        }
    }
}

TEST(AdaptiveContrast, LargeImageMatchesReferenceAcrossThreadBands)
{
    // Big enough to be split into bands on several threads.
    const int w = 517, h = 389;
    // A window of radius 6 near the edge of a band needs rows that belong to the neighbouring
    // band, so an error at a seam would show as a difference from the single reference.
    const auto in = testimg::textured<std::uint16_t>(w, h, 4, 1000.0, 60000.0);
    std::vector<std::uint16_t> expected(in.size()), out(in.size());
    ref::aceQuick(in.data(), expected.data(), w, h, 6, 1.0f, 3.0f);
    ASSERT_EQ(AdaptiveContrastEnhancementQuick(in.data(), out.data(), w, h, MIRELO_16U, 6, 1.0f, 3.0f), 1);
    EXPECT_EQ(out, expected);
}

TEST(AdaptiveContrast, FlatImageStaysFlatAndUnsupportedTypesWriteNothing)
{
    // In a constant image each window mean equals the pixel, so a gain has no difference to
    // amplify and 1234 must come back exactly.
    std::vector<std::uint16_t> flat(40 * 30, 1234), out(flat.size());
    ASSERT_EQ(AdaptiveContrastEnhancementQuick(flat.data(), out.data(), 40, 30, MIRELO_16U, 5, 2.0f, 3.0f), 1);
    EXPECT_EQ(out, flat);
    ASSERT_EQ(AdaptiveContrastEnhancement(flat.data(), out.data(), 40, 30, MIRELO_16U, 5, 2.0f, 3.0f), 1);
    EXPECT_EQ(out, flat);

    // Unsupported types return 1, the same as success, so a caller can't tell from the result that
    // nothing was written. The int casts give the list a single element type.
    for (int type : {int(MIRELO_32S), int(MIRELO_64F), int(MIRELO_8UC3), 99}) {
        // 512 bytes give an 8x8 image eight bytes per pixel, enough even for 64-bit pixels. The
        // fill 0xEE differs from the input value 3, so a plain copy would be noticed too.
        std::vector<std::uint8_t> in(8 * 8 * 8, 3), o(8 * 8 * 8, 0xEE);
        EXPECT_EQ(AdaptiveContrastEnhancementQuick(in.data(), o.data(), 8, 8, type, 2, 1, 3), 1) << type;
        EXPECT_EQ(AdaptiveContrastEnhancement(in.data(), o.data(), 8, 8, type, 2, 1, 3), 1) << type;
        EXPECT_EQ(o, std::vector<std::uint8_t>(o.size(), 0xEE)) << type;
    }
    // A null input gives -1 and a null output gives -2, alike in both precisions.
    std::uint16_t px = 0;
    EXPECT_EQ(AdaptiveContrastEnhancement(nullptr, &px, 1, 1, MIRELO_16U, 1, 1, 3), -1);
    EXPECT_EQ(AdaptiveContrastEnhancement(&px, nullptr, 1, 1, MIRELO_16U, 1, 1, 3), -2);
    EXPECT_EQ(AdaptiveContrastEnhancementQuick(nullptr, &px, 1, 1, MIRELO_16U, 1, 1, 3), -1);
    EXPECT_EQ(AdaptiveContrastEnhancementQuick(&px, nullptr, 1, 1, MIRELO_16U, 1, 1, 3), -2);
}

TEST(AceGamma, DefaultRecordIsQuickEnhancementThenGamma)
{
    const int w = 45, h = 33;
    const auto in = testimg::textured<std::uint16_t>(w, h, 21, 2000.0, 50000.0);
    std::vector<std::uint16_t> expected(in.size()), out(in.size());
    // These literals spell out what an untouched record must stand for: quick precision, radius
    // 20, gain 1, limit 3, then gamma 0.8. Changing a default in struAceGammaParam breaks this
    // test.
    ASSERT_EQ(AdaptiveContrastEnhancementQuick(in.data(), expected.data(), w, h, MIRELO_16U, 20, 1.0f, 3.0f), 1);
    ASSERT_EQ(GammaCorrect(expected.data(), expected.data(), w, h, 0.8f, MIRELO_16U), 1);

    struAceGammaParam p;
    ASSERT_EQ(Ace_Gamma(in.data(), out.data(), w, h, MIRELO_16U, &p, ""), 1);
    EXPECT_EQ(out, expected);
    std::vector<std::uint16_t> inPlace = in;
    ASSERT_EQ(Ace_Gamma(inPlace.data(), inPlace.data(), w, h, MIRELO_16U, &p, nullptr), 1);
    EXPECT_EQ(inPlace, expected);
}

TEST(AceGamma, RecordSelectsPrecisionGammaAndEqualisation)
{
    const int w = 39, h = 27;
    const auto in = testimg::textured<std::uint8_t>(w, h, 2, 10.0, 240.0);
    // Param5 picks the precision, gamma is applied unless it is 1, and param6 equal to 1 adds
    // equalisation. The row {0, 0.5, 1} therefore means quick enhancement, gamma 0.5, then
    // equalisation.
    struct Row { int param5; float gamma; int param6; } const rows[] = {
        {1, 0.8f, 0}, {0, 1.0f, 0}, {1, 1.0f, 1}, {0, 0.5f, 1},
    };
    for (const Row& r : rows) {
        struAceGammaParam p;
        p.param1 = 4;
        p.param2 = 2.0f;
        p.param3 = 3.0f;
        p.param4 = r.gamma;
        p.param5 = r.param5;
        p.param6 = r.param6;
        std::vector<std::uint8_t> expected(in.size()), out(in.size());
        if (r.param5)
            AdaptiveContrastEnhancement(in.data(), expected.data(), w, h, MIRELO_8U, 4, 2.0f, 3.0f);
        else
            AdaptiveContrastEnhancementQuick(in.data(), expected.data(), w, h, MIRELO_8U, 4, 2.0f, 3.0f);
        // The stages run in place on the same buffer and their order matters: equalisation has to
        // see the values after gamma.
        if (r.gamma != 1.0f)
            GammaCorrect(expected.data(), expected.data(), w, h, r.gamma, MIRELO_8U);
        if (r.param6 == 1)
            EquHist(expected.data(), expected.data(), w * h, MIRELO_8U);
        ASSERT_EQ(Ace_Gamma(in.data(), out.data(), w, h, MIRELO_8U, &p, ""), 1);
        EXPECT_EQ(out, expected) << r.param5 << " " << r.gamma << " " << r.param6;
    }
}

TEST(AceGamma, FloatImagesWorkInBothPrecisions)
{
    const int w = 25, h = 21;
    const auto in = testimg::textured<float>(w, h, 9, 0.0, 1000.0);
    for (int precise : {0, 1}) {
        // Only the radius and the precision are set; the other fields keep their defaults, so
        // gamma is part of this run.
        struAceGammaParam p;
        p.param1 = 3;
        p.param5 = precise;
        // The fill of -1 marks pixels that were never written. The check asks for finite, written
        // values only and doesn't compare them with a reference.
        std::vector<float> out(in.size(), -1.0f);
        ASSERT_EQ(Ace_Gamma(in.data(), out.data(), w, h, MIRELO_32F, &p, ""), 1);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v) && v != -1.0f);
    }
}

TEST(AceGamma, PathReplacesTheRecordAndNullsAreRefused)
{
    // Both values differ from the defaults 20 and 0.8, so the checks after the call can tell a
    // replaced record from one left alone.
    struAceGammaParam p;
    p.param1 = 7;
    p.param4 = 1.0f;
    std::vector<std::uint16_t> img(16 * 16, 500);
    // A path to a file that can't be opened is no error: the call returns 1 and the caller's
    // settings are lost to the defaults.
    ASSERT_EQ(Ace_Gamma(img.data(), img.data(), 16, 16, MIRELO_16U, &p, "/nonexistent/ace.ini"), 1);
    EXPECT_EQ(p.param1, 20);
    EXPECT_FLOAT_EQ(p.param4, 0.8f);
    EXPECT_EQ(p.index, 0);
    // Input, output and record have separate codes: -1, -2 and -4.
    EXPECT_EQ(Ace_Gamma(nullptr, img.data(), 16, 16, MIRELO_16U, &p, ""), -1);
    EXPECT_EQ(Ace_Gamma(img.data(), nullptr, 16, 16, MIRELO_16U, &p, ""), -2);
    EXPECT_EQ(Ace_Gamma(img.data(), img.data(), 16, 16, MIRELO_16U, nullptr, ""), -4);
}

} // namespace
