// Non-local means, bilateral filter, median and WLN against the plain versions in
// reference/denoise_ref.h, plus the cases whose results are known by hand.

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"

#include "tests/sensor/imgproc/reference/denoise_ref.h"
#include "tests/sensor/imgproc/reference/random_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Runs the denoising filters on seeded random images and compares the output with the matching
// ref:: function: equality for FastNLM, Median_Blur and WLN, a small tolerance for the bilateral
// filter. FastNLM, bilateral and median loop over the small sizes below and then get one larger
// image each in LargeImages. Runs with one buffer as input and output are held against the run
// with two buffers, or against the reference directly in the WLN test. Small hand-made images pin
// results that can be worked out on paper, and bad arguments pin the return codes. Tests share no
// state; each has its own seeds and buffers.
struct Size {
    int w, h;
};
// Several sizes are smaller than the windows used on them: a median of radius 3 spans 7 pixels and
// a bilateral window 5, so on 2 x 3 or 5 x 4 the border rule decides much of the result. 67 x 5 is
// wide but low, which tests the two directions separately.
const Size kSizes[] = {{1, 1}, {2, 3}, {5, 4}, {17, 9}, {40, 33}, {67, 5}};

// ---- FastNLM --------------------------------------------------------------------------------

TEST(FastNLM, MatchesIntegralImageReference)
{
    // h is the strength, rd the radius of the compared patch and rD the radius of the search, in
    // the order FastNLM takes them.
    struct Case {
        float h;
        int rd, rD;
    };
    // Default settings, a patch wider than small images, a strength at which distances above
    // 65535 still weigh (the direct exponential), and h = 0.
    const Case cases[] = {{3.0f, 1, 3}, {10.0f, 2, 2}, {40.0f, 1, 1}, {0.0f, 1, 2}};
    // Counted up for every image, so no two combinations of size and settings share a seed.
    unsigned seed = 1;
    for (const Size s : kSizes)
        for (const Case c : cases) {
            // Greys from 60 to 200 differ by at most 140, a squared difference of up to 19600. A
            // distance above 65535 therefore needs the sum over several patch pixels: 4 x 19600 =
            // 78400.
            const auto in = ref::randomRange<std::uint8_t>(s.w, s.h, seed++, 60, 200);
            std::vector<std::uint8_t> out(in.size());
            ASSERT_EQ(FastNLM(in.data(), out.data(), s.w, s.h, c.h, c.rd, c.rD), 1);
            EXPECT_EQ(out, ref::fastNlm(in, s.w, s.h, c.h, c.rd, c.rD))
                << s.w << "x" << s.h << " h " << c.h << " rd " << c.rd << " rD " << c.rD;
            // The filter reads neighbours of a pixel after earlier pixels have been written, so
            // with one buffer it would pick up its own output unless it keeps the source values it
            // still needs. Comparing with out shows that it does.
            std::vector<std::uint8_t> inPlace = in;
            ASSERT_EQ(FastNLM(inPlace.data(), inPlace.data(), s.w, s.h, c.h, c.rd, c.rD), 1);
            EXPECT_EQ(inPlace, out) << "in place";
        }
}

TEST(FastNLM, ConstantImageAndNoSearchKeepTheInput)
{
    // Averaging equal values gives that value whatever the weights are, so a flat image must come
    // back unchanged up to its borders.
    const std::vector<std::uint8_t> flat(17 * 9, 123);
    std::vector<std::uint8_t> out(flat.size());
    ASSERT_EQ(FastNLM(flat.data(), out.data(), 17, 9, 3.0f, 1, 3), 1);
    EXPECT_EQ(out, flat);
    const auto noisy = ref::randomImage<std::uint8_t>(17, 9, 4);
    // With rD = 0 a pixel has no candidate but itself, so its average is its own value even in
    // noise. It also shows that a search radius of 0 is accepted, while the negative rd below is
    // refused.
    ASSERT_EQ(FastNLM(noisy.data(), out.data(), 17, 9, 3.0f, 2, 0), 1);
    EXPECT_EQ(out, noisy);
    EXPECT_EQ(FastNLM(nullptr, out.data(), 17, 9, 3.0f, 1, 3), -1);
    EXPECT_EQ(FastNLM(noisy.data(), nullptr, 17, 9, 3.0f, 1, 3), -2);
    EXPECT_EQ(FastNLM(noisy.data(), out.data(), 17, 9, 3.0f, -1, 3), -4);
}

// ---- bilateral ------------------------------------------------------------------------------

TEST(Bilateral, MatchesReferenceWithColourPairOnDistanceAndSpacePairOnGrey)
{
    // The fields keep the order of the reference's arguments. The values show which pair acts on
    // what: the colour pair, 0.5 to 2, is on the scale of pixel distances in the window, the space
    // pair mostly on that of grey differences between 0 and 100.
    struct Case {
        int kw, kh;
        float scx, scy, ssx, ssy;
    };
    const Case cases[] = {
        {5, 5, 0.5f, 0.5f, 0.5f, 0.5f},  // the default record
        {5, 5, 1.5f, 2.0f, 30.0f, 25.0f},
        {3, 4, 0.8f, 1.0f, 8.0f, 8.0f},  // even height: one more row above
        {6, 1, 2.0f, 2.0f, 50.0f, 40.0f},
    };
    unsigned seed = 20;
    for (const Size s : kSizes)
        for (const Case c : cases) {
            const auto in = ref::randomImage<float>(s.w, s.h, seed++, 0.0, 100.0);
            // All six fields are set, so no default of the record enters this comparison.
            struBilatralParam p;
            p.k_w = c.kw;
            p.k_h = c.kh;
            p.sigColor_x = c.scx;
            p.sigColor_y = c.scy;
            p.sigSpace_x = c.ssx;
            p.sigSpace_y = c.ssy;
            std::vector<float> out(in.size());
            ASSERT_EQ(bilateralFilter_32F(in.data(), out.data(), s.w, s.h, &p), 1);
            const auto want = ref::bilateral(in, s.w, s.h, c.kw, c.kh, c.scx, c.scy, c.ssx, c.ssy);
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR(out[i], want[i], 2e-4) << s.w << "x" << s.h << " at " << i;
            // The 16-bit filter is the float one rounded.
            std::vector<std::uint16_t> in16(in.size()), out16(in.size());
            // Scales the greys to 0..10000 and cuts the fraction, 37.256 to 3725, while the sigmas
            // stay as they are. A grey difference thus counts 100 times as much against sigSpace
            // as in the float run.
            for (std::size_t i = 0; i < in.size(); ++i)
                in16[i] = static_cast<std::uint16_t>(in[i] * 100);
            ASSERT_EQ(bilateralFilter_16U(in16.data(), out16.data(), s.w, s.h, &p), 1);
            const auto want16 = ref::bilateral(std::vector<float>(in16.begin(), in16.end()), s.w, s.h,
                                               c.kw, c.kh, c.scx, c.scy, c.ssx, c.ssy);
            // One level of slack: a tiny float difference next to a half flips the rounding,
            // 2.4999 to 2 but 2.5001 to 3.
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR(out16[i], std::floor(want16[i] + 0.5), 1) << i;
            // Bit for bit the float filter of the same values, rounded and clamped; in place too.
            std::vector<float> asFloat(in16.begin(), in16.end());
            // The float filter may overwrite asFloat because the loop below needs just its
            // results.
            ASSERT_EQ(bilateralFilter_32F(asFloat.data(), asFloat.data(), s.w, s.h, &p), 1);
            for (std::size_t i = 0; i < in.size(); ++i) {
                // Rounds by adding a half and cutting: 12.5 becomes 13.0 and then 13. The limits
                // are applied before the cast, since converting a float outside 0..65535 to 16
                // bits is undefined in C++.
                const float r = asFloat[i] + 0.5f;
                ASSERT_EQ(out16[i], static_cast<std::uint16_t>(r > 0.0f ? (r < 65535.0f ? r : 65535.0f) : 0.0f)) << i;
            }
            // Has to come last: it overwrites in16, from which want16 and asFloat were made.
            ASSERT_EQ(bilateralFilter_16U(in16.data(), in16.data(), s.w, s.h, &p), 1);
            ASSERT_EQ(in16, out16);
        }
}

TEST(Bilateral, NullsAndInPlace)
{
    // The copy is needed because img is filtered in place further down. Without the final
    // EXPECT_NE, a filter that merely copied its input would pass this test.
    auto img = ref::randomImage<float>(9, 8, 3);
    const auto copy = img;
    std::vector<float> out(img.size());
    // The float filter answers 1 even for a null image, whereas the 16-bit one below returns -1
    // for either null pointer and -4 for a width of 0.
    EXPECT_EQ(bilateralFilter_32F(nullptr, out.data(), 9, 8, nullptr), 1);
    EXPECT_EQ(bilateralFilter_32F(img.data(), nullptr, 9, 8, nullptr), 1);
    ASSERT_EQ(bilateralFilter_32F(img.data(), out.data(), 9, 8, nullptr), 1);  // default record
    ASSERT_EQ(bilateralFilter_32F(img.data(), img.data(), 9, 8, nullptr), 1);
    EXPECT_EQ(img, out);
    EXPECT_NE(img, copy);
    std::vector<std::uint16_t> a(4), b(4);
    EXPECT_EQ(bilateralFilter_16U(nullptr, b.data(), 2, 2, nullptr), -1);
    EXPECT_EQ(bilateralFilter_16U(a.data(), nullptr, 2, 2, nullptr), -1);
    EXPECT_EQ(bilateralFilter_16U(a.data(), b.data(), 0, 2, nullptr), -4);
}

// ---- Median_Blur ----------------------------------------------------------------------------

template <typename T> int typeCode();
// The general template is declared without a body, so a type with no specialisation here fails at
// link time instead of running with a wrong code.
template <> int typeCode<std::uint8_t>() { return MIRELO_8U; }
template <> int typeCode<std::uint16_t>() { return MIRELO_16U; }
template <> int typeCode<std::int16_t>() { return MIRELO_16S; }
template <> int typeCode<float>() { return MIRELO_32F; }

// An empty fixture; gtest runs the typed test below once for each type in MedianTypes, and each of
// these needs its typeCode.
template <typename T> class MedianBlur : public ::testing::Test {};
using MedianTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::int16_t, float>;
TYPED_TEST_SUITE(MedianBlur, MedianTypes);

TYPED_TEST(MedianBlur, MatchesPartitionSelection)
{
    using T = TypeParam;
    unsigned seed = 40;
    for (const Size s : kSizes)
        for (int r : {0, 1, 2, 3}) {
            // Full-range values, and few distinct values (many ties).
            for (bool ties : {false, true}) {
                // The range 0 to 3 leaves at most four different integer values, so a window of 49
                // pixels is full of repeats and the median falls inside a run of equal values.
                const auto in = ties ? ref::randomRange<T>(s.w, s.h, seed++, 0, 3)
                                     : ref::randomImage<T>(s.w, s.h, seed++, -1000.0, 1000.0);
                // The reference gets the radius capped at the longer side, the filter gets r as it
                // is, and both must agree. The cap bites on 1 x 1, where r = 3 becomes 1.
                const int rr = std::min(r, std::max(s.w, s.h));
                std::vector<T> out(in.size());
                ASSERT_EQ(Median_Blur(in.data(), out.data(), s.w, s.h, r, typeCode<T>()), 1);
                EXPECT_EQ(out, ref::median(in, s.w, s.h, rr)) << s.w << "x" << s.h << " r " << r;
                std::vector<T> inPlace = in;
                ASSERT_EQ(Median_Blur(inPlace.data(), inPlace.data(), s.w, s.h, r, typeCode<T>()), 1);
                EXPECT_EQ(inPlace, out) << "in place";
            }
        }
}

TEST(MedianBlurCases, KnownResultsAndCodes)
{
    // A bright centre alone is removed; a bright plus-shaped cross (5 of 9) stays at the centre.
    std::vector<std::uint8_t> dot = {0, 0, 0, 0, 255, 0, 0, 0, 0}, out(9);
    // The 3 x 3 window at index 4 covers exactly the whole image, so no border rule is involved.
    // Sorted, the fifth of nine values is the median: here eight are 0, in the cross below four
    // are 0 and five are 255.
    ASSERT_EQ(Median_Blur(dot.data(), out.data(), 3, 3, 1, MIRELO_8U), 1);
    EXPECT_EQ(out[4], 0);
    std::vector<std::uint8_t> cross = {0, 255, 0, 255, 255, 255, 0, 255, 0};
    ASSERT_EQ(Median_Blur(cross.data(), out.data(), 3, 3, 1, MIRELO_8U), 1);
    EXPECT_EQ(out[4], 255);
    // The pointers hold 8-bit data in both calls; the type code alone leads to the refusal.
    EXPECT_EQ(Median_Blur(dot.data(), out.data(), 3, 3, 1, MIRELO_64F), MIRELO_BAD_TYPE);
    EXPECT_EQ(Median_Blur(dot.data(), out.data(), 3, 3, 1, MIRELO_32S), MIRELO_BAD_TYPE);
    EXPECT_EQ(Median_Blur(nullptr, out.data(), 3, 3, 1, MIRELO_8U), -1);
    EXPECT_EQ(Median_Blur(dot.data(), nullptr, 3, 3, 1, MIRELO_8U), -2);
    EXPECT_EQ(Median_Blur(dot.data(), out.data(), 3, 3, -1, MIRELO_8U), -4);
}

// ---- images large enough to be cut into bands for several threads --------------------------

TEST(LargeImages, BandsGiveTheSameResultAsOnePass)
{
    // 32000 pixels against 1320 in the largest small case. The reference works on the whole image,
    // so a band that took wrong neighbours at its edge would show as a difference there.
    const auto in8 = ref::randomRange<std::uint8_t>(200, 160, 300, 60, 200);
    std::vector<std::uint8_t> out8(in8.size());
    ASSERT_EQ(FastNLM(in8.data(), out8.data(), 200, 160, 12.0f, 1, 3), 1);
    EXPECT_EQ(out8, ref::fastNlm(in8, 200, 160, 12.0f, 1, 3));

    const auto inf = ref::randomImage<float>(320, 480, 301, 0.0, 100.0);
    // k_w and k_h keep the record's defaults, and the reference is called with 5 and 5. A change
    // of those defaults makes this test fail.
    struBilatralParam p;
    p.sigColor_x = p.sigColor_y = 1.5f;
    p.sigSpace_x = p.sigSpace_y = 20.0f;
    std::vector<float> outf(inf.size());
    ASSERT_EQ(bilateralFilter_32F(inf.data(), outf.data(), 320, 480, &p), 1);
    const auto want = ref::bilateral(inf, 320, 480, 5, 5, 1.5f, 1.5f, 20.0f, 20.0f);
    for (std::size_t i = 0; i < inf.size(); ++i)
        ASSERT_NEAR(outf[i], want[i], 2e-4) << i;

    const auto in16 = ref::randomImage<std::uint16_t>(1300, 600, 302);
    std::vector<std::uint16_t> out16(in16.size());
    for (int r : {1, 2}) {
        ASSERT_EQ(Median_Blur(in16.data(), out16.data(), 1300, 600, r, MIRELO_16U), 1);
        EXPECT_EQ(out16, ref::median(in16, 1300, 600, r)) << "r " << r;
    }
}

// ---- WLN ------------------------------------------------------------------------------------

TEST(Wln, ExamplesAndReference)
{
    const auto in = ref::randomRange<std::uint16_t>(13, 7, 60, 0, 5000);
    // Filled with 9 so that the zeros expected below must have been written by WLN.
    std::vector<std::uint16_t> out(in.size(), 9);
    struWLNParam p;  // wl = wr = 0: everything clamps to 0 and stays 0
    ASSERT_EQ(WLN(in.data(), out.data(), 13, 7, &p, ""), 1);
    EXPECT_EQ(out, std::vector<std::uint16_t>(in.size(), 0));

    std::vector<std::uint16_t> ramp = {500, 1000, 2000, 3000, 4000, 1500};
    p.wl = 1000;
    p.wr = 3000;
    p.specifymin = 0;
    p.specifymax = 65535;
    // The window 1000..3000 is stretched to 0..65535: 2000 gives 32767.5, rounded to 32768, and
    // 1500 gives 16383.75, rounded to 16384. Values outside the window take the nearer end.
    ASSERT_EQ(WLN(ramp.data(), out.data(), 3, 2, &p, ""), 1);
    // The call covers 3 x 2 pixels of a buffer of 91, so just the first six are compared.
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.begin() + 6),
              (std::vector<std::uint16_t>{0, 0, 32768, 65535, 65535, 16384}));

    struct Case {
        int wl, wr, smin, smax;
    };
    // In turn: the window's ends swapped, the output range descending from 60000 to 100, and a
    // window that reaches beyond 16 bits on both sides.
    const Case cases[] = {{3000, 1000, 0, 65535}, {200, 4000, 60000, 100}, {-1, 70000, 10, 20}};
    for (const Case c : cases) {
        p.wl = c.wl;
        p.wr = c.wr;
        p.specifymin = c.smin;
        p.specifymax = c.smax;
        std::vector<std::uint16_t> inPlace = in;
        // A null path is accepted like the empty one used above, and the record's values apply.
        ASSERT_EQ(WLN(inPlace.data(), inPlace.data(), 13, 7, &p, nullptr), 1);
        EXPECT_EQ(inPlace, ref::wln(in, 13, 7, c.wl, c.wr, c.smin, c.smax)) << c.wl << " " << c.wr;
    }
    EXPECT_EQ(WLN(nullptr, out.data(), 13, 7, &p, ""), -1);
    EXPECT_EQ(WLN(in.data(), nullptr, 13, 7, &p, ""), -2);
    EXPECT_EQ(WLN(in.data(), out.data(), 13, 7, nullptr, ""), -4);
}

} // namespace
