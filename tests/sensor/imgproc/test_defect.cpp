// Defect fill (ImgFix, FixBadPixel) and gain map (ImgGainCorrect).

#include "mirelo/defect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Image = std::vector<float>;

// Plain reference of the pass-by-pass fill: every pass works on a snapshot of the marks and of
// the image taken when the pass begins.
Image referenceFix(const Image& in, const Image& map, int w, int h, int r, int passes)
{
    // Starting from a copy means a defect that no pass manages to fill still holds its input value
    // at the end.
    Image out = in;
    std::vector<bool> bad(in.size());
    // The mark test is >= 1, so 0.999 leaves a pixel good. A NaN mark compares false and also
    // counts as good.
    for (std::size_t i = 0; i < in.size(); ++i)
        bad[i] = map[i] >= 1.0f;
    // A pass count of 0 or below still runs one pass. Passes beyond the point where nothing is
    // left to fill change nothing, so 200 is just a generous limit.
    for (int pass = 0; pass < std::max(passes, 1); ++pass) {
        // Marks are read from this snapshot and cleared in bad. Without it, a pixel filled early
        // in the scan would count as good for its right and lower neighbours, and a large block
        // could fill in one sweep instead of ring by ring.
        const std::vector<bool> wasBad = bad;
        const Image before = out;
        auto good = [&](int x, int y) { return !wasBad[static_cast<std::size_t>(y) * w + x]; };
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (good(x, y))
                    continue;
                // A defect is filled in this pass only if a pixel directly above, below, left or
                // right of it is good; a good diagonal neighbour is not enough. At the border the
                // clamped coordinate is the defect itself, which is bad, so a missing neighbour
                // cannot open the gate.
                if (!good(x, std::max(y - 1, 0)) && !good(x, std::min(y + 1, h - 1)) &&
                    !good(std::max(x - 1, 0), y) && !good(std::min(x + 1, w - 1), y))
                    continue;
                float sum = 0.0f;
                int n = 0;
                // The window is clipped to the image, not mirrored or repeated, so a corner pixel
                // with r = 1 averages at most 3 neighbours.
                for (int yy = std::max(y - r, 0); yy <= std::min(y + r, h - 1); ++yy)
                    for (int xx = std::max(x - r, 0); xx <= std::min(x + r, w - 1); ++xx)
                        if (good(xx, yy)) {
                            sum += before[static_cast<std::size_t>(yy) * w + xx];
                            ++n;
                        }
                // With r = 0 the window holds just the defect itself, and with a negative r it is
                // empty. In both cases n stays 0 and the pixel remains defective, which also
                // avoids dividing by 0.
                if (n > 0) {
                    out[static_cast<std::size_t>(y) * w + x] = sum / static_cast<float>(n);
                    // Clearing the mark makes the filled value a source for the next pass, which
                    // takes its snapshot after this.
                    bad[static_cast<std::size_t>(y) * w + x] = false;
                }
            }
        }
    }
    return out;
}

TEST(ImgFix, MatchesReferenceOnRandomMaps)
{
    struct Case {
        int w, h, r, passes;
        double density;
    };
    // The rows include a single defective pixel with nothing to fill from, one-column and one-row
    // images where two of the four direct neighbours are missing, far more passes than needed, and
    // a radius of 0 that fills nothing.
    const Case cases[] = {
        {1, 1, 1, 3, 1.0},  {1, 7, 1, 5, 0.4},   {9, 1, 2, 5, 0.4},  {13, 11, 1, 200, 0.3},
        {16, 9, 2, 2, 0.5}, {31, 17, 3, 200, 0.6}, {20, 20, 1, 1, 0.9}, {20, 20, 0, 10, 0.2},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
        Image in(n), map(n);
        std::uniform_real_distribution<float> value(0.0f, 4000.0f);
        std::bernoulli_distribution defect(c.density);
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = value(rng);
            // Marks run from 1 to 300 depending on the index (i = 299 gives 300), so any value
            // from 1 up has to count as a defect, not just 1 itself.
            map[i] = defect(rng) ? 1.0f + static_cast<float>(i % 300) : 0.0f;
        }
        const Image expected = referenceFix(in, map, c.w, c.h, c.r, c.passes);
        // The input lies between 0 and 4000, so a leftover -7 shows a pixel that was not written.
        Image out(n, -7.0f);
        EXPECT_EQ(ImgFix(in.data(), out.data(), map.data(), c.w, c.h, c.r, 6, c.passes), 1);
        // The comparison is exact. The fractions make a float sum depend on the order of its
        // additions, so ImgFix has to match the rounding of the row-by-row window sum above.
        EXPECT_EQ(out, expected) << c.w << " x " << c.h << " r " << c.r;
        // With one buffer as input and output, a fill that reads pixels already replaced in the
        // same pass would differ from the reference.
        Image inPlace = in;
        EXPECT_EQ(ImgFix(inPlace.data(), inPlace.data(), map.data(), c.w, c.h, c.r, 6, c.passes), 1);
        EXPECT_EQ(inPlace, expected) << "in place, " << c.w << " x " << c.h;
    }
}

TEST(ImgFix, ClusterFilledOneRingPerPass)
{
    // A 5 x 5 block of defects in a uniform image of 100; the defects hold 9999 until filled.
    const int w = 11, h = 9;
    Image in(w * h, 100.0f), map(w * h, 0.0f);
    for (int y = 2; y < 7; ++y)
        for (int x = 3; x < 8; ++x) {
            in[y * w + x] = 9999.0f;
            map[y * w + x] = 1.0f;
        }
    // A pass count of 0 gives the same result as 1. The block shrinks from 25 by its 16 outer
    // pixels to 9, then by 8 to 1, then by the centre to 0.
    const struct {
        int passes;
        int stillOpen;  // 25, then 9 after the outer ring, 1 after the next, 0 after the centre
    } cases[] = {{0, 9}, {1, 9}, {2, 1}, {3, 0}, {200, 0}};
    for (const auto& c : cases) {
        Image out(w * h);
        ASSERT_EQ(ImgFix(in.data(), out.data(), map.data(), w, h, 1, 6, c.passes), 1);
        // A mean of values that are exactly 100 is exactly 100, so counting by equality works.
        // Together the two counts cover the whole image: a pixel blended from 9999 and 100 would
        // be missing from both.
        EXPECT_EQ(std::count(out.begin(), out.end(), 9999.0f), c.stillOpen) << c.passes << " passes";
        EXPECT_EQ(std::count(out.begin(), out.end(), 100.0f), w * h - c.stillOpen);
    }

    Image single(w * h, 100.0f), singleMap(w * h, 0.0f);
    // Index 40 is x = 7, y = 3 in a row of 11, an interior pixel, so it has eight good neighbours
    // of 100.
    single[40] = 0.0f;
    singleMap[40] = 255.0f;
    ASSERT_EQ(ImgFix(single.data(), single.data(), singleMap.data(), w, h, 1, 6, 1), 1);
    EXPECT_EQ(single[40], 100.0f);
}

TEST(DefectMarks, ThresholdsOfTheTwoFills)
{
    // A map value against whether each fill treats the pixel as defective.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // ImgFix starts at 1, while FixBadPixel starts somewhere above 0.005 and at or below 0.01. NaN
    // fails every ordered comparison, so the two fills differ on it: a test for "at least the
    // limit" leaves it good, whereas FixBadPixel has to count whatever is not below its limit.
    const struct {
        float mapValue;
        bool imgFix;
        bool fixBadPixel;
    } cases[] = {
        {0.0f, false, false},   {1e-7f, false, false}, {0.005f, false, false},
        {0.01f, false, true},   {0.5f, false, true},   {0.999f, false, true},
        {1.0f, true, true},     {300.0f, true, true},  {-5.0f, false, false},
        {nan, false, true},
    };
    for (const auto& c : cases) {
        // 3 x 3 of 10 with 40 in the centre, whose map value is the one under test.
        Image in(9, 10.0f), map(9, 0.0f);
        in[4] = 40.0f;
        map[4] = c.mapValue;
        Image out(9);
        ASSERT_EQ(ImgFix(in.data(), out.data(), map.data(), 3, 3, 1, 6, 1), 1);
        // The eight neighbours are 10, so a filled centre is exactly 10 and an untouched one stays
        // 40.
        EXPECT_EQ(out[4], c.imgFix ? 10.0f : 40.0f) << "ImgFix, map " << c.mapValue;
        ASSERT_EQ(FixBadPixel(in.data(), out.data(), map.data(), 3, 3), 1);
        EXPECT_EQ(out[4], c.fixBadPixel ? 10.0f : 40.0f) << "FixBadPixel, map " << c.mapValue;
    }
}

TEST(ImgFix, ArgumentsAndUnfillableImages)
{
    Image in(4, 1.0f), out(4, -1.0f), map(4, 1.0f);
    // A null pointer is reported by its position, as -1, -2 or -3, and an unaccepted type as -4.
    const struct {
        const float* in;
        float* out;
        const float* map;
        int type;
        int expected;
    } cases[] = {
        {nullptr, out.data(), map.data(), 6, -1},
        {in.data(), nullptr, map.data(), 6, -2},
        {in.data(), out.data(), nullptr, 6, -3},
        {in.data(), out.data(), map.data(), 4, -4},
        {in.data(), out.data(), map.data(), 3, -4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImgFix(c.in, c.out, c.map, 2, 2, 1, c.type, 1), c.expected);
        // The vector is checked on the row that passes a null output as well, so a refused call
        // must leave this buffer at -1 in each row.
        EXPECT_EQ(out, Image(4, -1.0f)) << "nothing written";
    }
    // Every pixel defective: nothing to fill from, the input is kept.
    EXPECT_EQ(ImgFix(in.data(), out.data(), map.data(), 2, 2, 1, 6, 200), 1);
    EXPECT_EQ(out, in);
    EXPECT_EQ(ImgFix(in.data(), out.data(), map.data(), 0, 2, 1, 6, 1), 1) << "empty size";
    // Radii far beyond the image or negative never read outside it.
    Image one(4, 2.0f), oneMap(4, 0.0f);
    oneMap[0] = 1.0f;
    one[0] = 50.0f;
    // The clipped window covers the whole 2 x 2 image, and the three good pixels average to 2.
    // Adding 1 << 30 to a coordinate of 0 or 1 still fits in an int.
    EXPECT_EQ(ImgFix(one.data(), out.data(), oneMap.data(), 2, 2, 1 << 30, 6, 1), 1);
    EXPECT_EQ(out[0], 2.0f);
    // A negative radius gives an empty window, so the defect keeps its 50. The buffer held 2 from
    // the call before, which shows that the input value was written again.
    EXPECT_EQ(ImgFix(one.data(), out.data(), oneMap.data(), 2, 2, -3, 6, 1), 1);
    EXPECT_EQ(out[0], 50.0f);
}

TEST(FixBadPixel, SinglePassOverTheInput)
{
    // 4 x 3 image; defects at (1, 1), (2, 1) and the corner (0, 0).
    const int w = 4, h = 3;
    const Image in = {1, 2, 3, 4,
                      5, 60, 70, 8,
                      9, 10, 11, 12};
    Image map(w * h, 0.0f);
    map[0] = map[5] = map[6] = 1.0f;
    Image expected = in;
    expected[0] = (2.0f + 5.0f) / 2.0f;                               // (0,0): 2, 5 good; 60 not
    expected[5] = (2.0f + 3.0f + 5.0f + 9.0f + 10.0f + 11.0f) / 6.0f;  // reads input, not results
    // If the result for (1, 1) were read here, 40 / 6 would join the sum as an eighth value.
    // Defects are left out even after they have been filled.
    expected[6] = (2.0f + 3.0f + 4.0f + 8.0f + 10.0f + 11.0f + 12.0f) / 7.0f;

    Image out(w * h);
    EXPECT_EQ(FixBadPixel(in.data(), out.data(), map.data(), w, h), 1);
    EXPECT_EQ(out, expected);
    // In place, the original values around a pixel have to survive until its neighbours are
    // computed, although the scan has already passed it.
    Image inPlace = in;
    EXPECT_EQ(FixBadPixel(inPlace.data(), inPlace.data(), map.data(), w, h), 1);
    EXPECT_EQ(inPlace, expected) << "in place gives the same";

    // All eight neighbours defective: 0.
    Image ring(9, 5.0f), ringMap(9, 1.0f);
    // Here an unfillable pixel becomes 0, whereas ImgFix keeps its input value. The output has
    // room for 12 values and the 3 x 3 call uses the first 9.
    EXPECT_EQ(FixBadPixel(ring.data(), out.data(), ringMap.data(), 3, 3), 1);
    EXPECT_EQ(out[4], 0.0f);

    // A null map is a valid request here, unlike in ImgFix, which answers it with -3.
    EXPECT_EQ(FixBadPixel(in.data(), out.data(), nullptr, w, h), 1);
    EXPECT_EQ(out, in) << "no map: a copy";
    EXPECT_EQ(FixBadPixel(nullptr, out.data(), map.data(), w, h), -1);
    EXPECT_EQ(FixBadPixel(in.data(), nullptr, map.data(), w, h), -2);
}

// The mean is the double sum taken value by value in order, whatever way it is computed: flat
// fields of counts (with a dead pixel), of quarter counts, of arbitrary fractions, and with a
// value of a far larger magnitude in front or an infinity.
TEST(ImgGainCorrect, MeanIsTheSumInOrder)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> fraction(0.1f, 5000.0f);
    std::uniform_int_distribution<int> counts(0, 60000);
    struct Row { const char* what; Image flat; } rows[] = {
        {"counts", Image(5000)}, {"quarter counts", Image(5000)}, {"fractions", Image(5000)},
        {"large first value", Image(5000)}, {"infinity", Image(5000)},
    };
    for (std::size_t i = 0; i < 5000; ++i) {
        // Counts up to 60000 over 5000 pixels add up to at most 3e8, which a double holds exactly;
        // the quarter counts below are exact too.
        rows[0].flat[i] = static_cast<float>(counts(gen));
        rows[1].flat[i] = static_cast<float>(counts(gen)) / 4.0f;
        rows[2].flat[i] = rows[3].flat[i] = rows[4].flat[i] = fraction(gen);
    }
    rows[0].flat[17] = 0.0f;
    // At 3e30 neighbouring doubles lie about 5.6e14 apart, so the values up to 5000 that follow
    // leave the running sum unchanged and the mean is about 6e26.
    rows[3].flat[0] = 3e30f;
    // The mean becomes infinite, so finite pixels get an infinite gain and pixel 99 gets infinity
    // / infinity, which is NaN.
    rows[4].flat[99] = std::numeric_limits<float>::infinity();
    for (const Row& r : rows) {
        double sum = 0.0;
        for (float v : r.flat)
            sum += v;
        const float mean = static_cast<float>(sum / 5000.0);
        Image gain(5000);
        ASSERT_EQ(ImgGainCorrect(r.flat.data(), gain.data(), 100, 50), 1);
        for (std::size_t i = 0; i < 5000; ++i) {
            const float expected = mean / std::max(r.flat[i], 0.001f);
            // Bits are compared because NaN does not equal itself; an equality test would fail on
            // the infinity row even with the right result.
            ASSERT_TRUE(std::memcmp(&gain[i], &expected, sizeof(float)) == 0) << r.what << " " << i;
        }
    }
}

TEST(ImgGainCorrect, GainFromFlatField)
{
    Image flat(6, 200.0f), gain(6, -1.0f);
    EXPECT_EQ(ImgGainCorrect(flat.data(), gain.data(), 3, 2), 1);
    EXPECT_EQ(gain, Image(6, 1.0f));

    Image dark = {0.0f, 100.0f, 200.0f, -4.0f};
    // The negative value enters the mean unclamped: 296 / 4 = 74. The gains are then 74000, 0.74,
    // 0.37 and 74000. In place, the whole mean must be known before the first gain overwrites a
    // flat value.
    const float mean = (0.0f + 100.0f + 200.0f - 4.0f) / 4.0f;
    EXPECT_EQ(ImgGainCorrect(dark.data(), dark.data(), 2, 2), 1) << "in place";
    EXPECT_FLOAT_EQ(dark[0], mean / 0.001f);
    EXPECT_FLOAT_EQ(dark[1], mean / 100.0f);
    EXPECT_FLOAT_EQ(dark[2], mean / 200.0f);
    EXPECT_FLOAT_EQ(dark[3], mean / 0.001f) << "negative flat values clamp too";

    Image untouched(4, -1.0f);
    EXPECT_EQ(ImgGainCorrect(flat.data(), untouched.data(), 0, 4), 1);
    // The product of -2 and -2 is 4, which would pass for a valid pixel count, so the sizes have
    // to be tested one by one before they are multiplied.
    EXPECT_EQ(ImgGainCorrect(flat.data(), untouched.data(), -2, -2), 1) << "negative sizes";
    EXPECT_EQ(untouched, Image(4, -1.0f));
    EXPECT_EQ(ImgGainCorrect(nullptr, gain.data(), 3, 2), -1);
    EXPECT_EQ(ImgGainCorrect(flat.data(), nullptr, 3, 2), -2);
}

} // namespace
