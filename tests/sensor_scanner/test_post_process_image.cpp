/*
 * Runs postProcessImage on computed exposures, so no recorded image is needed. One test checks
 * properties of the result for both accepted sizes, and one compares it float by float with a
 * reference that performs the steps separately. The last test feeds a size that is not accepted
 * and expects an output without data.
 */
#include "device/image_pipeline.h"
#include "mirelo/imgmat.h"
#include "mirelo/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

namespace {

// A bright bell on a floor of 500 with noise: about 9500 in the centre and 9000 × exp(-2) + 500,
// about 1718, in the corners. The fixed seed gives the same image on every call with the same
// size.
imgmat syntheticExposure(int cols, int rows)
{
    imgmat image(cols, rows, 1);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 30);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float dx = (c - cols / 2.0f) / cols, dy = (r - rows / 2.0f) / rows;
            image.data[std::size_t(r) * cols + c] = 9000.0f * std::exp(-4 * (dx * dx + dy * dy)) + 500 + noise(rng);
        }
    return image;
}

TEST(PostProcessImage, SensorSizesAreProcessedWithMaskedTopCorners)
{
    struct Case { int cols, rows, corner; };
    for (const Case c : {Case{1000, 1500, 211}, Case{1300, 1800, 281}}) {
        const imgmat image = syntheticExposure(c.cols, c.rows);
        imgmat out;
        postProcessImage(image, out, 3);
        ASSERT_EQ(out.cols, std::uint64_t(c.cols));
        ASSERT_EQ(out.rows, std::uint64_t(c.rows));
        auto at = [&](int x, int y) { return out.data[std::size_t(y) * c.cols + x]; };
        EXPECT_EQ(at(0, 0), 0);
        EXPECT_EQ(at(c.cols - 1, 0), 0);
        // For corner 211 this is the point (52, 52), well inside the masked triangle with legs of
        // 211.
        EXPECT_EQ(at(c.corner / 4, c.corner / 4), 0);
        // Outside the corners the image keeps a 16-bit range of real content.
        float lo = 65535, hi = 0;
        // Only the middle half in each direction is scanned, clear of the masked corners, whose
        // zeros would distort the minimum.
        for (int y = c.rows / 4; y < 3 * c.rows / 4; ++y)
            for (int x = c.cols / 4; x < 3 * c.cols / 4; ++x) {
                lo = std::min(lo, at(x, y));
                hi = std::max(hi, at(x, y));
            }
        EXPECT_GT(hi - lo, 1000);
        EXPECT_LE(hi, 65535);
        EXPECT_GE(lo, 0);
    }
}

// The pipeline step by step, as written, on the accessor operations: the fused last steps of
// postProcessImage must give the same floats.
void referencePipeline(const imgmat& image, int level, int corner, float maskFar, std::vector<float>& out)
{
    const int cols = int(image.cols), rows = int(image.rows);
    ImageAccessor a, b;
    a.assignFloat(cols, rows, image.data);
    fillTopCorners(a, corner);
    logTransform(a, a, true);
    normalizeRange(a, a, 0.0, 65535.0);
    a.convertTo(a, 4);
    rotateImage(a, 3);
    windowStretch(a, b, {10, 10000, 65535, 0, 65535});
    struClaheParam clahe;
    clahe.widthBlockNum = 3;
    clahe.heightBlockNum = 2;
    clahe.histBin = 256;
    clahe.peak = 754;
    claheStep(b, b, clahe);
    struAceGammaParam ace;
    ace.param1 = 10;
    ace.param2 = float(level);
    ace.param3 = 1.5f;
    ace.param4 = 0.8f;
    aceGammaStep(b, b, ace);
    medianFilter(b, b, 2);
    maskByLine(b, b, 0, float(corner), float(corner), 0, true, 0);
    // Masks the second corner along a line from maskFar to cols - 1. For 1000 columns and corner
    // 211, maskFar is 999 - 211 = 788.
    maskByLine(b, b, 0, maskFar, float(corner), float(cols - 1), false, 0);
    b.convertTo(a, 6);
    // Turns the image back after the earlier turn by 3, so the copied floats are in the layout of
    // the input.
    rotateImage(a, 1);
    out.assign(a.as<float>(), a.as<float>() + std::size_t(cols) * rows);
}

TEST(PostProcessImage, SameAsTheStepsOneAfterTheOther)
{
    const imgmat image = syntheticExposure(1000, 1500);
    for (int level : {1, 5}) {
        imgmat out;
        postProcessImage(image, out, level);
        // Must stop the test here, since std::equal below reads through this pointer.
        ASSERT_NE(out.data, nullptr);
        std::vector<float> expected;
        referencePipeline(image, level, 211, 788, expected);
        // Exact equality, without tolerance: a change in the order of float operations in either
        // pipeline can fail this.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.data)) << "level " << level;
    }
}

TEST(PostProcessImage, OtherSizesGiveNothing)
{
    const imgmat image = syntheticExposure(1200, 1600);
    imgmat out;
    postProcessImage(image, out, 3);
    EXPECT_EQ(out.data, nullptr);
}

} // namespace
