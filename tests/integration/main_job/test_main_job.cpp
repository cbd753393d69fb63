// Enable with "Show UI?" off → the source starts by itself → the virtual sensor exposes →
// MSG_XFERREADY → memory transfer → MSG_ENDXFER → MSG_CLOSEDSREQ → disable → close.

#include "tests/integration/main_job/sensor_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using twaintest::TwainApp;

// The bytes the source transfers for its float image: (v − min) × 255 / (max − min), the last
// row of the image first.
std::vector<unsigned char> scaled(const std::vector<float>& values, std::size_t width)
{
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    const float low = *mn, scale = 255.0f / (*mx - *mn);
    const std::size_t height = values.size() / width;
    std::vector<unsigned char> bytes(values.size());
    for (std::size_t line = 0; line < height; ++line)
        for (std::size_t c = 0; c < width; ++c)
            bytes[line * width + c] = static_cast<unsigned char>((values[(height - 1 - line) * width + c] - low) * scale);
    return bytes;
}

class MainJob : public ::testing::TestWithParam<int> {};

TEST_P(MainJob, AutomaticAcquisitionThroughTheDsm)
{
    sensorjob::SensorJob job(GetParam());
    const std::uint32_t width = job.width(), height = job.height();
    ASSERT_TRUE(job.open());
    TwainApp& app = job.app;
    ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_TRUE(job.acquire());

    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, TW_INT32(width));
    EXPECT_EQ(info.ImageLength, TW_INT32(height));
    EXPECT_EQ(info.PixelType, TWPT_GRAY);

    TW_UINT32 bytesPerRow = 0;
    const std::vector<unsigned char> image = job.memoryTransfer(bytesPerRow);
    ASSERT_EQ(image.size(), std::size_t(width) * height);
    // The transfer is the 8-bit scaling of the enhanced sensor image.
    const std::vector<float> raw = job.deliveredImage(false);
    ASSERT_EQ(raw.size(), image.size());
    EXPECT_TRUE(image == scaled(raw, width));
    const auto [lo, hi] = std::minmax_element(image.begin(), image.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 255);
    // One document, "Show UI?" off: the source asks to be closed once the transfer has ended.
    job.finish();
}

INSTANTIATE_TEST_SUITE_P(SensorSizes, MainJob, ::testing::Values(1, 2));

} // namespace
