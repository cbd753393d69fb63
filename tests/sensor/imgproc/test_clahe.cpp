// CLAHE: the shipped functions against the plain reference, bit for bit, on random images of
// odd sizes in all four pixel types; the edge cases of tiles, bins and clipping; errors.

#include "mirelo/clahe.h"

#include "tests/sensor/imgproc/reference/clahe.h"
#include "tests/sensor/imgproc/reference/random_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One overload per pixel type, so the typed tests can call the matching library function through a
// single name. The record and the path are passed on unchanged.
int claheOf(const std::uint8_t* in, std::uint8_t* out, int w, int h, claheParam* p, const char* path) { return clahe_8U(in, out, w, h, p, path); }
int claheOf(const std::uint16_t* in, std::uint16_t* out, int w, int h, claheParam* p, const char* path) { return clahe_16U(in, out, w, h, p, path); }
int claheOf(const float* in, float* out, int w, int h, claheParam* p, const char* path) { return clahe_32F(in, out, w, h, p, path); }
int claheOf(const double* in, double* out, int w, int h, claheParam* p, const char* path) { return clahe_64F(in, out, w, h, p, path); }

// The same for the functions that take the settings as plain numbers, in the order columns, rows,
// bins, peak.
int manualOf(const std::uint8_t* in, std::uint8_t* out, int w, int h, int c, int r, int b, int pk) { return clahe_8U_Manual(in, out, w, h, c, r, b, pk, ""); }
int manualOf(const std::uint16_t* in, std::uint16_t* out, int w, int h, int c, int r, int b, int pk) { return clahe_16U_Manual(in, out, w, h, c, r, b, pk, ""); }
int manualOf(const float* in, float* out, int w, int h, int c, int r, int b, int pk) { return clahe_32F_Manual(in, out, w, h, c, r, b, pk, ""); }
int manualOf(const double* in, double* out, int w, int h, int c, int r, int b, int pk) { return clahe_64F_Manual(in, out, w, h, c, r, b, pk, ""); }

// Filled by position, with tile columns before tile rows, followed by the bin count and the clip
// limit.
struct Case {
    int width, height, cols, rows, bins, peak;
    const char* why;
};

// Tile sizes come from integer division: 61 columns in 5 tiles give tiles of 12 that cover 60, so
// one column is left over, and 47 rows in 4 tiles give 11 each with 3 rows left over. The last
// entry is the finest grid allowed, with as many tiles as pixels in each direction.
const Case kCases[] = {
    {1, 1, 1, 1, 256, 600, "one pixel, one tile"},
    {37, 23, 3, 2, 256, 754, "the data source's settings on an odd size"},
    {100, 100, 8, 8, 256, 600, "tiles of 12: the last 4 columns and rows lie outside every tile"},
    {61, 47, 5, 4, 4096, 3, "many bins, tiny clip limit"},
    {17, 9, 1, 1, 16, 2, "one tile: every column left or right of it"},
    {19, 31, 1, 5, 64, 10, "one tile column, several rows"},
    {64, 64, 8, 8, 70000, 1, "bin count above the limit"},
    {33, 21, 4, 3, 1, 600, "one bin: every output 0"},
    {33, 21, 4, 3, 0, 600, "zero bins count as one"},
    {29, 27, 3, 3, 128, 0, "peak 0 clips everything away"},
    {29, 27, 3, 3, 128, -5, "negative peak"},
    {13, 11, 13, 11, 65536, 600, "one pixel per tile"},
};

template <typename T>
class ClaheTyped : public ::testing::Test {};
using ClaheTypes = ::testing::Types<std::uint8_t, std::uint16_t, float, double>;
TYPED_TEST_SUITE(ClaheTyped, ClaheTypes);

// The reference runs once per case. The record call, the in-place call and the manual call must
// then each give the same bytes, so a change to one way in can't drift from the others.
TYPED_TEST(ClaheTyped, MatchesReferenceOutOfPlaceInPlaceAndManual)
{
    using T = TypeParam;
    // One seed per case, 1 to 12, so the images differ from each other but stay the same from run
    // to run.
    std::uint32_t seed = 1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
        // Integers over the full range; floats with an offset, which only enters the range.
        const std::vector<T> in = std::is_integral<T>::value ? testimg::random<T>(n, seed++)
                                                              : testimg::random<T>(n, seed++, 100.0, 900.0);
        // The settings are also an output: after the call they hold the bin count, scale and
        // maximum that the caller's record is compared with below.
        ref::ClaheSettings s{c.cols, c.rows, c.bins, c.peak};
        std::vector<T> expected(n);
        ASSERT_EQ(ref::clahe(in.data(), expected.data(), c.width, c.height, s), 1);

        claheParam p;
        p.widthBlockNum = c.cols;
        p.heightBlockNum = c.rows;
        p.histBin = c.bins;
        p.peak = c.peak;
        // The fill of 7 makes pixels that were left unwritten stand out.
        std::vector<T> out(n, T(7));
        ASSERT_EQ(claheOf(in.data(), out.data(), c.width, c.height, &p, ""), 1);
        // Comparing bytes is stricter than comparing values for float and double: 0.0 and -0.0
        // would count as different.
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), n * sizeof(T)), 0);
        // The call writes the bin count it really used, with the scale and the maximum, back into
        // the caller's record.
        EXPECT_EQ(p.histBin, s.bins);
        EXPECT_EQ(p.binScale, s.binScale);
        EXPECT_EQ(p.maxValue, s.maxValue);

        std::vector<T> inPlace = in;
        // A fresh record is needed, because the first call may have changed the bin count in p;
        // with 70000 given, p no longer holds the value of the case.
        claheParam q;
        q.widthBlockNum = c.cols;
        q.heightBlockNum = c.rows;
        q.histBin = c.bins;
        q.peak = c.peak;
        ASSERT_EQ(claheOf(inPlace.data(), inPlace.data(), c.width, c.height, &q, nullptr), 1);
        EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), n * sizeof(T)), 0);

        std::vector<T> manual(n);
        ASSERT_EQ(manualOf(in.data(), manual.data(), c.width, c.height, c.cols, c.rows, c.bins, c.peak), 1);
        EXPECT_EQ(std::memcmp(manual.data(), expected.data(), n * sizeof(T)), 0);
    }
}

TYPED_TEST(ClaheTyped, SmoothImageLargeEnoughForThreadsMatchesReference)
{
    using T = TypeParam;
    // Neither side divides evenly by 8: tiles are 76 by 52 pixels, leaving 5 columns and 3 rows
    // outside the grid at a size where several threads can share the work.
    const int w = 613, h = 419;
    const std::vector<T> in = testimg::textured<T>(w, h, 5, 0.0, std::is_same<T, std::uint8_t>::value ? 255.0 : 60000.0);
    // For 8-bit pixels 65536 is above the limit of 256, so both rounds use 256 bins there; the
    // other types get a coarse and a fine histogram.
    for (int bins : {256, 65536}) {
        ref::ClaheSettings s{8, 8, bins, 40};
        std::vector<T> expected(in.size()), out(in.size());
        ref::clahe(in.data(), expected.data(), w, h, s);
        ASSERT_EQ(manualOf(in.data(), out.data(), w, h, 8, 8, bins, 40), 1);
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), in.size() * sizeof(T)), 0) << bins;
    }
}

TEST(Clahe, BinCountIsClampedPerMemberAndWrittenBack)
{
    // The lower limit is 1 for both types, while the upper one depends on the pixel type: 300
    // becomes 256 for 8-bit images but stays 300 for 16-bit ones.
    struct Row { int given, expect8U, expect16U; } const rows[] = {
        {70000, 256, 65536}, {65536, 256, 65536}, {300, 256, 300}, {2, 2, 2}, {1, 1, 1}, {0, 1, 1}, {-4, 1, 1},
    };
    std::vector<std::uint8_t> a(16 * 16, 9);
    std::vector<std::uint16_t> b(16 * 16, 9);
    for (const Row& r : rows) {
        claheParam p8, p16;
        p8.histBin = p16.histBin = r.given;
        p8.widthBlockNum = p8.heightBlockNum = p16.widthBlockNum = p16.heightBlockNum = 2;
        ASSERT_EQ(clahe_8U(a.data(), a.data(), 16, 16, &p8, ""), 1);
        ASSERT_EQ(clahe_16U(b.data(), b.data(), 16, 16, &p16, ""), 1);
        EXPECT_EQ(p8.histBin, r.expect8U) << r.given;
        EXPECT_EQ(p16.histBin, r.expect16U) << r.given;
        // Both images hold only the value 9, yet the maximum is 255 or 65535: integer images use
        // the full range of their type, not the range found in the pixels.
        EXPECT_EQ(p8.maxValue, 255.0f);
        EXPECT_EQ(p16.maxValue, 65535.0f);
    }
}

TEST(Clahe, UniformImageMapsToZero)
{
    // Every tile has all pixels in one bin b0; the curve starts after b0, so b0 maps to 0.
    std::vector<std::uint16_t> img(50 * 40, 30000);
    ASSERT_EQ(clahe_16U_Manual(img.data(), img.data(), 50, 40, 3, 2, 256, 754, ""), 1);
    for (std::uint16_t v : img)
        ASSERT_EQ(v, 0);
}

TEST(Clahe, SaturatedTileFarFromOthersMapsToZero)
{
    // Left tile column all 65535, right one mid-grey: the far-left pixels use only the saturated
    // tiles' curves, which are 0 (first occupied bin is the last bin).
    const int w = 80, h = 40;
    // Two tile columns over 80 pixels are 40 wide each, so the left tile is saturated throughout
    // and has its centre near x = 20. Beyond that, pixels start to blend in the right tile's
    // curve, which is why the check stops at x = 20.
    std::vector<std::uint16_t> img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = x < 40 ? 65535 : static_cast<std::uint16_t>(20000 + (x * 37 + y * 11) % 5000);
    std::vector<std::uint16_t> out(img.size());
    ASSERT_EQ(clahe_16U_Manual(img.data(), out.data(), w, h, 2, 1, 256, 754, ""), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x <= 20; ++x)
            ASSERT_EQ(out[y * w + x], 0) << x << "," << y;
}

TEST(Clahe, FloatRangeIgnoresTheOffset)
{
    // 1000..2000 with 256 bins: range 1000, every v·binScale >= 255, so all pixels share the
    // last bin and the whole output is 0.
    const int w = 31, h = 17;
    std::vector<float> in = testimg::random<float>(w * h, 3, 1000.0, 2000.0);
    // Random values needn't reach the ends of their interval. Setting both ends by hand makes the
    // range exactly 1000 and the scale 255 / 1000 = 0.255.
    in[0] = 1000.0f;
    in[1] = 2000.0f;
    claheParam p;
    p.histBin = 256;
    p.widthBlockNum = 3;
    p.heightBlockNum = 2;
    std::vector<float> out(in.size(), 5.0f);
    ASSERT_EQ(clahe_32F(in.data(), out.data(), w, h, &p, ""), 1);
    EXPECT_EQ(p.maxValue, 1000.0f);
    EXPECT_FLOAT_EQ(p.binScale, 0.255f);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(Clahe, NegativeAndNanFloatInputsStayInsideTheTables)
{
    const int w = 23, h = 19;
    // Negative pixels times a positive scale give a negative bin position, which must not be used
    // as a table index as it stands.
    std::vector<double> in = testimg::random<double>(w * h, 8, -500.0, 500.0);
    std::vector<double> out(in.size());
    ASSERT_EQ(clahe_64F_Manual(in.data(), out.data(), w, h, 2, 2, 256, 5, ""), 1);
    std::vector<float> f(w * h, 1.0f);
    // NaN compares false with everything, so a plain pair of limit comparisons doesn't catch it,
    // and an infinity can't be converted to a valid index. Only the return code is checked here,
    // not the pixels.
    f[3] = std::numeric_limits<float>::quiet_NaN();
    f[4] = -std::numeric_limits<float>::infinity();
    std::vector<float> fo(f.size());
    EXPECT_EQ(clahe_32F_Manual(f.data(), fo.data(), w, h, 2, 2, 256, 5, ""), 1);
}

TEST(Clahe, PathResetsTheCallersRecord)
{
    // All four settings differ from the defaults 8, 8, 256 and 600, so each check below proves
    // that its field was overwritten. As in Ace_Gamma, a file that can't be opened still returns
    // 1.
    claheParam p;
    p.widthBlockNum = 3;
    p.heightBlockNum = 2;
    p.histBin = 64;
    p.peak = 754;
    std::vector<std::uint16_t> img(40 * 40, 100);
    ASSERT_EQ(clahe_16U(img.data(), img.data(), 40, 40, &p, "/nonexistent/clahe.ini"), 1);
    EXPECT_EQ(p.widthBlockNum, 8);
    EXPECT_EQ(p.heightBlockNum, 8);
    EXPECT_EQ(p.histBin, 256);
    EXPECT_EQ(p.peak, 600);
    ASSERT_NE(p.filePath, nullptr);
    EXPECT_STREQ(p.filePath, "/nonexistent/clahe.ini");
}

TEST(Clahe, ErrorsAndTheirOrder)
{
    std::vector<std::uint16_t> in(20 * 10, 1000), out(20 * 10, 77);
    // For a 20x10 image these are one tile too many in each direction, zero in each direction, and
    // a negative count. A tile count equal to the image size is still valid.
    struct Row { int cols, rows; } const badBlocks[] = {{0, 1}, {21, 1}, {1, 0}, {1, 11}, {-3, 2}};
    for (const Row& r : badBlocks) {
        claheParam p;
        p.widthBlockNum = r.cols;
        p.heightBlockNum = r.rows;
        // 70000 would be lowered to 65536 by the clamp, so finding it unchanged shows that the
        // block check refused the call first and left the record alone.
        p.histBin = 70000;
        EXPECT_EQ(clahe_16U(in.data(), out.data(), 20, 10, &p, ""), -1) << r.cols << "x" << r.rows;
        EXPECT_EQ(p.histBin, 70000) << "bins are clamped only after the block check";
        EXPECT_EQ(out[0], 77) << "nothing written";
    }

    claheParam p;
    p.widthBlockNum = p.heightBlockNum = 2;
    // A null input returns 0, not a negative code, so callers can't test for errors with "less
    // than zero" alone. It is also decided before the output: with both null, the result below is
    // 0 and not -4.
    EXPECT_EQ(clahe_16U(nullptr, out.data(), 20, 10, &p, ""), 0);
    EXPECT_EQ(clahe_16U(in.data(), nullptr, 20, 10, &p, ""), -4);
    EXPECT_EQ(clahe_16U(in.data(), out.data(), 20, 10, nullptr, ""), -3);
    EXPECT_EQ(clahe_8U_Manual(nullptr, nullptr, 20, 10, 2, 2, 256, 600, ""), 0);
    // The 200 pixels of 16 bits occupy 400 bytes, exactly the size of a 10x10 float image.
    EXPECT_EQ(clahe_32F_Manual(reinterpret_cast<const float*>(in.data()), nullptr, 10, 10, 2, 2, 256, 600, ""), -4);

    // Tables that cannot be had: a tile per pixel of a large image with 65536 bins.
    std::vector<std::uint16_t> big(1000 * 1000, 5);
    // A million tiles with 65536 bins each need about 65.5 billion table entries, over 60 GB even
    // at one byte per entry. The call must report -2 and leave the in-place image as it was.
    EXPECT_EQ(clahe_16U_Manual(big.data(), big.data(), 1000, 1000, 1000, 1000, 65536, 600, ""), -2);
    EXPECT_EQ(big[0], 5);
}

} // namespace

namespace {

// A 16-bit image whose values rise smoothly along each row (a ramp through every bin) with a
// bright block that shapes the histograms.
std::vector<std::uint16_t> ramp16(int width, int height)
{
    std::vector<std::uint16_t> image(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[std::size_t(y) * width + x] = std::uint16_t(
                (x < width / 4 && y < height / 4) ? 60000 : (std::uint32_t(x) * 65535u) / std::uint32_t(width - 1));
    return image;
}

std::size_t distinctValues(const std::vector<std::uint16_t>& v)
{
    std::vector<std::uint16_t> s(v);
    std::sort(s.begin(), s.end());
    return std::size_t(std::unique(s.begin(), s.end()) - s.begin());
}

// With 256 bins for 65536 values the curves are read as steps: one tile maps a ramp to at most
// 256 levels. Read between bin centres the ramp keeps thousands of levels, still rising, and a
// value at a bin's centre maps as before; with a bin per value both are the same.
TEST(Clahe, SixteenBitsBetweenBinsKeepTheRampsPrecision)
{
    const int width = 8192, height = 64;
    const std::vector<std::uint16_t> in = ramp16(width, height);
    for (const int tiles : {1, 2}) {
        SCOPED_TRACE(std::to_string(tiles) + " tiles across");
        std::vector<std::uint16_t> steps(in.size()), smooth(in.size());
        claheParam a, b;
        a.widthBlockNum = b.widthBlockNum = tiles;
        a.heightBlockNum = b.heightBlockNum = 1;
        a.histBin = b.histBin = 256;
        a.peak = b.peak = 4000;
        ASSERT_EQ(clahe_16U(in.data(), steps.data(), width, height, &a, ""), 1);
        ASSERT_EQ(clahe_16U_BetweenBins(in.data(), smooth.data(), width, height, &b, ""), 1);
        EXPECT_EQ(b.binScale, a.binScale);
        const std::size_t row = std::size_t(height - 1) * width; // below the bright block
        const std::vector<std::uint16_t> stepRow(steps.begin() + std::ptrdiff_t(row), steps.end());
        const std::vector<std::uint16_t> smoothRow(smooth.begin() + std::ptrdiff_t(row), smooth.end());
        if (tiles == 1) {
            EXPECT_LE(distinctValues(stepRow), 256u);
        }
        EXPECT_GT(distinctValues(smoothRow), 4000u);
        // One tile: one curve, so the mapping rises with the ramp (across tiles the blend of
        // two curves changes along the row as well).
        for (int x = 1; x < width && tiles == 1; ++x)
            ASSERT_GE(smoothRow[std::size_t(x)], smoothRow[std::size_t(x - 1)]) << x;
        // Near a bin's centre (a step is a few hundred levels here: half a bin off would show).
        for (int x = 0; x < width && tiles == 1; ++x) {
            const double s = double(in[row + std::size_t(x)]) * a.binScale;
            const double off = std::fabs(s - std::floor(s) - 0.5);
            if (off < 0.02) {
                ASSERT_NEAR(smoothRow[std::size_t(x)], stepRow[std::size_t(x)], 1.0 + 1000.0 * off) << x;
            }
        }
    }
    // A bin per value: nothing lies between bins.
    std::vector<std::uint16_t> a(in.size()), b(in.size());
    claheParam pa, pb;
    pa.widthBlockNum = pb.widthBlockNum = 3;
    pa.heightBlockNum = pb.heightBlockNum = 2;
    pa.histBin = pb.histBin = 65536;
    ASSERT_EQ(clahe_16U(in.data(), a.data(), width, height, &pa, ""), 1);
    ASSERT_EQ(clahe_16U_BetweenBins(in.data(), b.data(), width, height, &pb, ""), 1);
    EXPECT_TRUE(a == b);
}

} // namespace
