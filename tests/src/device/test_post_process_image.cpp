#include "device/image_accessor.h"
#include "device/image_pipeline.h"
#include "mirelo/imgmat.h"
#include "mirelo/params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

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
        EXPECT_EQ(at(c.corner / 4, c.corner / 4), 0);
        // Outside the corners the image keeps a 16-bit range of real content.
        float lo = 65535, hi = 0;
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

// The fused last pass against its two steps, on sizes that have no row or column in common
// with a vector width: 1 × 1, a single row, a single column, odd sizes.
TEST(PostProcessImage, FusedLastPassEqualsConvertThenRotate)
{
    struct Size { int width, height; };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(0, 65535);
    for (const Size size : {Size{1, 1}, Size{7, 1}, Size{1, 7}, Size{5, 3}, Size{64, 33}}) {
        std::vector<std::uint16_t> pixels(std::size_t(size.width) * size.height);
        for (std::uint16_t& p : pixels)
            p = std::uint16_t(value(rng));
        pixels.front() = 0;
        pixels.back() = 65535;
        ImageAccessor b;
        ASSERT_EQ(b.assignData(4, size.width, size.height, pixels.data()), 1);

        ImageAccessor stepwise;
        ASSERT_EQ(b.convertTo(stepwise, 6), 1);
        rotateImage(stepwise, 1);
        ASSERT_EQ(stepwise.width, size.height);
        ASSERT_EQ(stepwise.height, size.width);

        std::vector<float> fused(pixels.size(), -1.0f);
        rotateClockwiseToFloat(b, fused.data());
        EXPECT_TRUE(std::equal(fused.begin(), fused.end(), stepwise.as<float>()))
            << size.width << " x " << size.height;
    }
}

// One fixed exposure of each sensor size, enhanced at three levels: any change of a value the
// pipeline gives shows here. The checksums are FNV-1a over the output floats' bits; an intended
// change of the enhancement writes new ones (the test prints them).
std::uint64_t checksum(const imgmat& image)
{
    std::uint64_t hash = 14695981039346656037ull;
    const std::size_t count = std::size_t(image.cols) * image.rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &image.data[i], sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

TEST(PostProcessImage, FixedExposuresGiveTheirKnownImages)
{
    struct Golden { int cols, rows, level; std::uint64_t sum; };
    const Golden kGolden[] = {
        {1000, 1500, 1, 0xfed84afc7e46b000ull},
        {1000, 1500, 3, 0x25b53a1cb5a1a8ceull},
        {1000, 1500, 5, 0x8be391807b298828ull},
        {1300, 1800, 1, 0xea14c9adf8590c52ull},
        {1300, 1800, 3, 0x5c3eab5959b382a6ull},
        {1300, 1800, 5, 0x5a193de2f2fa3b26ull},
    };
    for (const Golden& g : kGolden) {
        const imgmat image = syntheticExposure(g.cols, g.rows);
        imgmat out;
        postProcessImage(image, out, g.level);
        ASSERT_NE(out.data, nullptr);
        EXPECT_EQ(checksum(out), g.sum) << g.cols << " x " << g.rows << " level " << g.level << ": 0x"
                                        << std::hex << checksum(out) << "ull";
    }
}

// For a 16-bit transfer the tone curve of CLAHE is read between its 256 bins: the same tone
// (the images differ by less than a bin's step on average), finer. The image for an 8-bit
// transfer is the one above, bit for bit.
TEST(PostProcessImage, FineToneIsTheSameToneWithoutTheBinsSteps)
{
    const imgmat image = syntheticExposure(1000, 1500);
    imgmat coarse, fine;
    postProcessImage(image, coarse, 3);
    postProcessImage(image, fine, 3, true);
    ASSERT_NE(coarse.data, nullptr);
    ASSERT_NE(fine.data, nullptr);
    const std::size_t n = std::size_t(image.cols) * image.rows;
    const auto [lo, hi] = std::minmax_element(coarse.data, coarse.data + n);
    double difference = 0.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        difference += std::fabs(double(fine.data[i]) - double(coarse.data[i]));
        changed += fine.data[i] != coarse.data[i];
    }
    EXPECT_GT(changed, n / 4);
    EXPECT_LT(difference / double(n), double(*hi - *lo) / 256.0);
}

TEST(PostProcessImage, OtherSizesGiveNothing)
{
    const imgmat image = syntheticExposure(1200, 1600);
    imgmat out;
    postProcessImage(image, out, 3);
    EXPECT_EQ(out.data, nullptr);
}

} // namespace
