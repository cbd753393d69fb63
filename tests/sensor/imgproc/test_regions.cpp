// Regions: edge clipping, region paste, square mirrors, watermark blend, line and line mask.

#include "mirelo/regions.h"

#include "tests/sensor/imgproc/reference/random_images.h"
#include "tests/sensor/imgproc/reference/regions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <numeric>
#include <string>
#include <vector>

namespace {

using ref::Bytes;

// Pixel type codes with the byte sizes the region functions give them.
struct TypeSize { int type, bytes; };
// Drives both the paste and the mirror tests. The code goes to the function, the byte size to the
// reference and the buffer lengths, so the two must agree for each entry. The sizes cover pixels
// of 1, 2, 3, 4, 6 and 8 bytes.
const TypeSize kTypeSizes[] = {{1, 3}, {2, 4}, {3, 1}, {4, 2}, {5, 2}, {6, 4}, {7, 4}, {8, 4},
                               {9, 6}, {11, 8}, {12, 1}, {13, 4}, {42, 8}};

Bytes randomBytes(std::size_t n, std::uint32_t seed) { return testimg::random<std::uint8_t>(n, seed); }

// Packs the kept window tightly, with no gaps between rows. For the 23 x 31 image and margins 3,
// 2, 5, 1 it keeps rows 3 to 20 and columns 5 to 29, so 18 x 25 = 450 values. Margins that leave
// no row or column give an empty vector.
template <typename T>
std::vector<T> clipRef(const std::vector<T>& in, int height, int width, int up, int down, int left, int right)
{
    // A negative margin counts as 0 and never widens the window: -4, 1, -2, 30 keeps rows 0 to 21
    // of column 0 alone, 22 values.
    up = std::max(up, 0), down = std::max(down, 0), left = std::max(left, 0), right = std::max(right, 0);
    std::vector<T> out;
    for (int r = up; r < height - down; ++r)
        for (int c = left; c < width - right; ++c)
            out.push_back(in[r * width + c]);
    return out;
}

template <typename T, typename F>
void checkClip(F clip)
{
    const int height = 23, width = 31;
    const auto in = testimg::random<T>(height * width, 3);
    struct Row { int up, down, left, right; } const rows[] = {{3, 2, 5, 1}, {0, 0, 0, 0}, {-4, 1, -2, 30}, {22, 0, 0, 0}};
    for (const Row& r : rows) {
        clipParam m;
        m.up = r.up, m.down = r.down, m.left = r.left, m.right = r.right;
        const auto expected = clipRef(in, height, width, r.up, r.down, r.left, r.right);
        std::vector<T> out(in.size(), T(0));
        ASSERT_EQ(clip(in.data(), out.data(), height, width, &m, ""), 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        // A kept pixel's packed index is never above its source index, so a front-to-back copy can
        // share one buffer. The null path here and the empty one above must both leave the
        // record's margins in force.
        std::vector<T> inPlace = in;
        ASSERT_EQ(clip(inPlace.data(), inPlace.data(), height, width, &m, nullptr), 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), inPlace.begin()));
        EXPECT_EQ(m.up, r.up) << "the record is only read";
    }
}

TEST(EdgeClip, AllMembersMatchReferenceAndWorkInPlace)
{
    checkClip<std::uint8_t>(edgeClip_8U);
    checkClip<std::uint16_t>(edgeClip_16U);
    checkClip<float>(edgeClip_32F);
}

TEST(EdgeClip, DefaultMarginsWiderThanTheImageWriteNothing)
{
    // 100 rows of 300: 60 rows of -100 columns remain.
    std::vector<std::uint16_t> in(100 * 300, 5), out(100 * 300, 9);
    // Left at its defaults, whose left and right margins total 400 on 300 columns. The kept width
    // is negative, and its product with 60 rows must not turn into a copy length.
    clipParam m;
    ASSERT_EQ(edgeClip_16U(in.data(), out.data(), 100, 300, &m, ""), 1);
    EXPECT_EQ(out, std::vector<std::uint16_t>(out.size(), 9));
}

TEST(EdgeClip, PathReplacesTheMarginsAndNullsAreRefused)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("edgeclip-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::string path = (dir / "clip.ini").string();
    std::ofstream(path) << "[clipParam]\nup=1\ndown=2\nleft=3\n";
    clipParam m;
    // Zeroed to tell values from the file apart from old ones; right must go back to its default
    // of 200, not keep this 0.
    m.up = m.down = m.left = m.right = 0;
    const auto in = testimg::random<std::uint8_t>(10 * 20, 1);
    std::vector<std::uint8_t> out(in.size());
    // With left 3 and right 200 on 20 columns no pixel is kept, so this call checks the return
    // value and the updated record, not the output.
    ASSERT_EQ(edgeClip_8U(in.data(), out.data(), 10, 20, &m, path.c_str()), 1);
    EXPECT_EQ(m.up, 1);
    EXPECT_EQ(m.down, 2);
    EXPECT_EQ(m.left, 3);
    EXPECT_EQ(m.right, 200) << "a key missing from the file keeps its default";
    std::filesystem::remove_all(dir);

    EXPECT_EQ(edgeClip_8U(nullptr, out.data(), 10, 20, &m, ""), -1);
    EXPECT_EQ(edgeClip_8U(in.data(), nullptr, 10, 20, &m, ""), -1);
    EXPECT_EQ(edgeClip_8U(in.data(), out.data(), 10, 20, nullptr, ""), -1);
}

TEST(CopyRoiTo, MatchesReferenceForEveryPixelSize)
{
    const int width = 19, height = 13;
    // Around the 19 x 13 image: inside, negative corner, larger than the image, over the right and
    // bottom edge (at 15, 11 only 4 columns and 2 rows fit), one column past the last, and zero
    // width.
    struct Row { int rw, rh, x, y; } const rows[] = {
        {5, 4, 3, 2}, {5, 4, -5, -1}, {30, 20, 0, 0}, {7, 3, 15, 11}, {4, 4, 19, 0}, {0, 3, 1, 1},
    };
    std::uint32_t seed = 1;
    for (const TypeSize& t : kTypeSizes)
        for (const Row& r : rows) {
            const Bytes image = randomBytes(static_cast<std::size_t>(width) * height * t.bytes, seed++);
            // The extra byte keeps the buffer non-empty for the zero-width region: data() of an
            // empty vector may be null, and a null region is refused with -3.
            const Bytes region = randomBytes(static_cast<std::size_t>(r.rw) * r.rh * t.bytes + 1, seed++);
            Bytes expected, out(image.size(), 0);
            ref::copyRoi(image, expected, region, t.bytes, width, height, r.rw, r.rh, r.x, r.y);
            ASSERT_EQ(CopyRoiTo(image.data(), out.data(), region.data(), t.type, width, height, r.rw, r.rh, r.x, r.y), 1);
            EXPECT_EQ(out, expected) << "type " << t.type << " at " << r.x << "," << r.y;
            Bytes inPlace = image;
            ASSERT_EQ(CopyRoiTo(inPlace.data(), inPlace.data(), region.data(), t.type, width, height, r.rw, r.rh, r.x, r.y), 1);
            EXPECT_EQ(inPlace, expected);
        }
}

TEST(CopyRoiTo, NegativeCornerPastesFromTheRegionsFirstColumn)
{
    std::vector<std::uint8_t> image(6 * 2, 0), region = {1, 2, 3, 4};
    // Cropping a 4 x 1 region at x = -5 would leave nothing of it. The corner moves to 0 instead,
    // and the region's columns 0 to 3 land in the image's columns 0 to 3.
    ASSERT_EQ(CopyRoiTo(image.data(), image.data(), region.data(), 3, 6, 2, 4, 1, -5, 0), 1);
    EXPECT_EQ(image, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CopyRoiTo(nullptr, image.data(), region.data(), 3, 6, 2, 4, 1, 0, 0), -1);
    EXPECT_EQ(CopyRoiTo(image.data(), nullptr, region.data(), 3, 6, 2, 4, 1, 0, 0), -2);
    EXPECT_EQ(CopyRoiTo(image.data(), image.data(), nullptr, 3, 6, 2, 4, 1, 0, 0), -3);
}

TEST(DiagonalCopy, DocumentedThreeByThree)
{
    const std::vector<std::uint8_t> sq = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::uint8_t> out(9);
    // Mirrors across the main diagonal: the 4, 7 and 8 below it replace the 2, 3 and 6 above it.
    // The diagonal 1, 5, 9 and the lower half stay.
    ASSERT_EQ(Copy_LeftDown_To_RightUp(sq.data(), out.data(), 3, 3, 3, 0, 0, 3), 1);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 4, 7, 4, 5, 8, 7, 8, 9}));
    // Mirrors across the other diagonal 3, 5, 7: from the lower right, 9 takes the place of 1, 6
    // that of 2 and 8 that of 4.
    ASSERT_EQ(Copy_RightDown_To_LeftUp(sq.data(), out.data(), 3, 3, 3, 0, 0, 3), 1);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 6, 3, 8, 5, 6, 7, 8, 9}));
}

TEST(DiagonalCopy, MatchesReferenceWithClampingForEveryPixelSize)
{
    const int width = 17, height = 12;
    // Squares inside, as tall as the image, too large, with a negative corner, beyond the image,
    // and of side 1, 0 and 2. At 10, 5 a side of 20 meets just 7 columns and 7 rows.
    struct Row { int x, y, n; } const rows[] = {
        {2, 1, 7}, {0, 0, 12}, {10, 5, 20}, {-3, -2, 5}, {40, 40, 3}, {5, 5, 1}, {5, 5, 0}, {3, 2, 2},
    };
    std::uint32_t seed = 100;
    for (const TypeSize& t : kTypeSizes)
        for (const Row& r : rows)
            for (bool anti : {false, true}) {
                const Bytes in = randomBytes(static_cast<std::size_t>(width) * height * t.bytes, seed++);
                Bytes expected, out(in.size(), 0);
                ref::mirrorSquare(in, expected, t.bytes, width, height, r.x, r.y, r.n, anti);
                auto fn = anti ? Copy_RightDown_To_LeftUp : Copy_LeftDown_To_RightUp;
                ASSERT_EQ(fn(in.data(), out.data(), width, height, t.type, r.x, r.y, r.n), 1);
                EXPECT_EQ(out, expected) << "type " << t.type << " n " << r.n << (anti ? " anti" : "");
                Bytes inPlace = in;
                ASSERT_EQ(fn(inPlace.data(), inPlace.data(), width, height, t.type, r.x, r.y, r.n), 1);
                EXPECT_EQ(inPlace, expected);
            }
    std::uint8_t px = 0;
    EXPECT_EQ(Copy_LeftDown_To_RightUp(nullptr, &px, 1, 1, 3, 0, 0, 1), -1);
    EXPECT_EQ(Copy_RightDown_To_LeftUp(&px, nullptr, 1, 1, 3, 0, 0, 1), -2);
}

template <typename S>
void checkWaterMask(int type, int channels, double lo, double hi)
{
    // Overlays narrower and wider than the vector loops of a grey row (and clipped at the edge).
    const int width = 61, height = 17;
    // The small overlay stands inside, at a negative corner and over the bottom edge, where 3 of
    // its 7 rows fit; the 45-column one at x = 20 has 41 columns left. Opacities run from 0 to 1.
    struct Row { int x, y; float alpha; int ow, oh; } const rows[] = {
        {3, 2, 0.4f, 9, 7}, {-2, -3, 0.75f, 9, 7}, {18, 14, 1.0f, 9, 7}, {0, 0, 0.0f, 9, 7},
        {5, 4, 0.3f, 45, 5}, {20, 1, 0.6f, 45, 5},
    };
    std::uint32_t seed = 7;
    for (const Row& r : rows) {
        const int ow = r.ow, oh = r.oh;
        const auto in = testimg::random<S>(static_cast<std::size_t>(width) * height * channels, seed++, 0, 200);
        auto overlay = testimg::random<S>(static_cast<std::size_t>(ow) * oh * channels, seed++, 0, 200);
        // The step of 3 hits the same channel in three-channel pixels and shifts through the
        // channels with four. It never clears such a pixel whole, which is what the zeroed first
        // row below adds.
        for (std::size_t i = 0; i < overlay.size(); i += 3)
            overlay[i] = 0; // some pixels and samples 0: not blended
        std::fill(overlay.begin(), overlay.begin() + ow * channels, S(0));
        std::vector<S> expected = in, out(in.size());
        ref::waterMask(expected, overlay, width, height, ow, oh, r.x, r.y, channels, r.alpha, lo, hi);
        ASSERT_EQ(AddWaterMask(in.data(), out.data(), overlay.data(), width, height, ow, oh, r.x, r.y, type, r.alpha), 1);
        EXPECT_EQ(out, expected) << "type " << type << " alpha " << r.alpha;
    }
}

TEST(AddWaterMask, EveryBlendedTypeMatchesReference)
{
    // The last two arguments reach the reference alone, as the bounds of a blended sample: the
    // full integer range for 8 and 16 bits, the whole finite range for float.
    checkWaterMask<std::uint8_t>(3, 1, 0, 255);
    checkWaterMask<std::uint8_t>(1, 3, 0, 255);
    checkWaterMask<std::uint8_t>(2, 4, 0, 255);
    checkWaterMask<std::uint8_t>(7, 4, 0, 255);
    checkWaterMask<std::uint16_t>(4, 1, 0, 65535);
    checkWaterMask<std::uint16_t>(9, 3, 0, 65535);
    checkWaterMask<float>(6, 1, -FLT_MAX, FLT_MAX);
}

TEST(AddWaterMask, OpacityEndsOtherTypesAndNulls)
{
    const std::vector<std::uint16_t> img = {100, 200, 300, 400};
    const std::vector<std::uint16_t> overlay = {0, 65535, 7, 0};
    std::vector<std::uint16_t> out(4);
    ASSERT_EQ(AddWaterMask(img.data(), out.data(), overlay.data(), 2, 2, 2, 2, 0, 0, 4, 0.0f), 1);
    EXPECT_EQ(out, img);
    ASSERT_EQ(AddWaterMask(img.data(), out.data(), overlay.data(), 2, 2, 2, 2, 0, 0, 4, 1.0f), 1);
    // At opacity 1 the overlay's 65535 and 7 replace the image, but its zeros still leave 100 and
    // 400.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{100, 65535, 7, 400}));

    // Float results keep their sign.
    const float fin[2] = {-50.0f, 10.0f}, fov[2] = {-10.0f, 0.0f};
    float fout[2];
    ASSERT_EQ(AddWaterMask(fin, fout, fov, 2, 1, 2, 1, 0, 0, 6, 0.5f), 1);
    // Half of -50 plus half of -10 is -30, exact in float; the second overlay sample is 0, so 10
    // stays unblended.
    EXPECT_EQ(fout[0], -30.0f);
    EXPECT_EQ(fout[1], 10.0f);

    std::vector<std::uint16_t> untouched(4, 9);
    // Type 5 is accepted with 1 but not blended: nothing is written, not even a copy of the image.
    EXPECT_EQ(AddWaterMask(img.data(), untouched.data(), overlay.data(), 2, 2, 2, 2, 0, 0, 5, 0.5f), 1);
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(4, 9));
    EXPECT_EQ(AddWaterMask(nullptr, out.data(), overlay.data(), 2, 2, 2, 2, 0, 0, 4, 1), -1);
    EXPECT_EQ(AddWaterMask(img.data(), nullptr, overlay.data(), 2, 2, 2, 2, 0, 0, 4, 1), -2);
    EXPECT_EQ(AddWaterMask(img.data(), out.data(), nullptr, 2, 2, 2, 2, 0, 0, 4, 1), -3);
}

TEST(GetLine2D, NormalisedCoefficients)
{
    // a and b form the unit normal, (y2 - y1) / length and -(x2 - x1) / length, and c makes a·x +
    // b·y + c zero on the line. From 0,0 to 3,4 the length is 5, which gives 0.8 and -0.6;
    // swapping the ends flips the signs.
    struct Row { float x1, y1, x2, y2, a, b, c; } const rows[] = {
        {0, 0, 10, 0, 0, -1, 0},
        {0, 0, 0, 5, 1, 0, 0},
        {0, 0, 3, 4, 0.8f, -0.6f, 0},
        {1, 2, 1, 2, 0, 0, 0},          // coinciding points
        {2, 0, 2, 7, 1, 0, -2},
    };
    for (const Row& r : rows) {
        // Started at 9 so that the coinciding points prove zeros are written, not skipped.
        float a = 9, b = 9, c = 9;
        GetLine2D(r.x1, r.y1, r.x2, r.y2, &a, &b, &c);
        EXPECT_FLOAT_EQ(a, r.a);
        EXPECT_FLOAT_EQ(b, r.b);
        EXPECT_FLOAT_EQ(c, r.c);
    }
    GetLine2D(0, 0, 1, 1, nullptr, nullptr, nullptr); // null outputs are skipped
}

// Every pixel against its side of the line, s = A·column + B·row + C from GetLine2D, for lines
// in every direction: through pixel centres (s = 0 exactly), leaving the image on any edge,
// vertical and horizontal, nearly so, entirely outside, and with coefficients that are not
// finite; each with both sides, separate and in place.
TEST(MakeMaskByLine, MatchesThePerPixelSideTest)
{
    struct Row { float x1, y1, x2, y2; } const lines[] = {
        {0, 0, 10, 0}, {0, 20, 30, 0}, {5.5f, 0, 5.5f, 9}, {0, 0, 36, 28},
        {0, 0, 10, 10}, {10, 10, 0, 0}, {36, 0, 0, 36},          // through pixel centres, both directions
        {3, 0, 3, 28}, {0, 7, 36, 7}, {36, 7, 0, 7},               // vertical and horizontal on a column / row
        {-20, 40, 60, -15}, {-5, -5, 50, 3}, {18, -100, 19, 200},  // crossing edges, far ends outside
        {0, 12.25f, 1000, 12.26f}, {0.3f, 0, 0.31f, 1},           // nearly horizontal, nearly vertical
        {100, 100, 200, 50}, {-50, -10, -40, -90},                 // missing the image
        {0, 8, 8, 0}, {0, 20, 8, 28},                              // the pipeline's corner cuts, scaled
        {1e18f, 0, -1e18f, 1}, {INFINITY, 0, 0, 5},               // far and infinite ends
    };
    struct Size { int width, height; } const sizes[] = {{37, 29}, {1, 1}, {1, 17}, {23, 1}};
    for (const Size& size : sizes) {
        const int width = size.width, height = size.height;
        const auto in = testimg::random<std::uint16_t>(std::size_t(width) * height, 5);
        for (const Row& l : lines)
            for (bool side : {false, true}) {
                float a, b, c;
                GetLine2D(l.x1, l.y1, l.x2, l.y2, &a, &b, &c);
                std::vector<std::uint16_t> out(in.size(), 1), inPlace = in;
                ASSERT_EQ(MakeMaskByLine(in.data(), out.data(), width, height, l.x1, l.y1, l.x2, l.y2, side, 777), 1);
                ASSERT_EQ(MakeMaskByLine(inPlace.data(), inPlace.data(), width, height, l.x1, l.y1, l.x2, l.y2, side, 777), 1);
                for (int i = 0; i < height; ++i)
                    for (int j = 0; j < width; ++j) {
                        // Computed in float and in this order: the function must agree pixel by
                        // pixel, and another rounding could move s across 0 next to the line.
                        const float s = j * a + i * b + c;
                        // Written as !(s >= 0) and not s < 0 because s may be NaN: such a pixel is
                        // then filled with side false and kept with side true.
                        const bool fill = side ? s >= 0 : !(s >= 0);
                        ASSERT_EQ(out[i * width + j], fill ? 777 : in[i * width + j])
                            << width << "x" << height << " line " << l.x1 << "," << l.y1 << " " << l.x2 << ","
                            << l.y2 << " side " << side << " at " << j << "," << i;
                    }
                EXPECT_EQ(inPlace, out);
            }
    }
    // Horizontal line through row 0, side clear: rows below (s < 0) are filled, row 0 kept.
    std::vector<std::uint16_t> img(3 * 3, 5);
    // The coefficients are 0, -1, 0, so s = -row: row 0 has s = 0 and counts as the non-negative
    // side, while rows 1 and 2 are below 0 and take the value 0.
    ASSERT_EQ(MakeMaskByLine(img.data(), img.data(), 3, 3, 0, 0, 10, 0, false, 0), 1);
    EXPECT_EQ(img, (std::vector<std::uint16_t>{5, 5, 5, 0, 0, 0, 0, 0, 0}));
}

TEST(MakeMaskByLine, CoincidingPointsWriteNothing)
{
    std::vector<std::uint16_t> in(4, 5), out(4, 9);
    // GetLine2D gives 0, 0, 0 for coinciding points, so the per-pixel rule would fill the whole
    // image with side true. The function returns 1 instead and leaves out at its 9s, without
    // copying the input.
    EXPECT_EQ(MakeMaskByLine(in.data(), out.data(), 2, 2, 3, 3, 3, 3, true, 0), 1);
    EXPECT_EQ(out, std::vector<std::uint16_t>(4, 9));
    EXPECT_EQ(MakeMaskByLine(nullptr, out.data(), 2, 2, 0, 0, 1, 1, true, 0), -1);
    EXPECT_EQ(MakeMaskByLine(in.data(), nullptr, 2, 2, 0, 0, 1, 1, true, 0), -2);
}

} // namespace
