// Enable with "Show UI?" off → the source starts by itself → the virtual sensor exposes →
// MSG_XFERREADY → memory transfer → MSG_ENDXFER → MSG_CLOSEDSREQ → disable → close.

#include "tests/host/twain_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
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
    const int size = GetParam();
    const std::uint32_t width = size == 1 ? 1000 : 1300, height = size == 1 ? 1500 : 1800;
    twaintest::TempFolder folder("mainjob");
    const std::string sensor = folder / "sensor";
    ASSERT_EQ(platform::runProgram(twaintest::outDir() + "/kestrix-sensor", {"init", sensor, "--size", std::to_string(size)},
                                   platform::ProgramOptions::quiet()),
              0);
    // Keep the enhanced image as temp.raw, to compare the transfer with.
    std::ofstream(sensor + "/Twain.ini") << "[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\n"
                                            "Sensor_Type=" << size << "\nPost_Process=3\nSave_Raw=1\n";
    const std::string data = folder / "data";
    std::filesystem::create_directories(data + "/Kestrix/TwainDS");
    std::ofstream(data + "/Kestrix/TwainDS/workdir_path.txt") << sensor << "\n";
    std::ofstream(data + "/Kestrix/TwainDS/datasource.ini") << "[Progress]\nShowUI=0\n";
    platform::setEnvironment("KESTRIX_DATA_ROOT", data);
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");

    TwainApp app;
    ASSERT_TRUE(app.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, 30000));

    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, TW_INT32(width));
    EXPECT_EQ(info.ImageLength, TW_INT32(height));
    EXPECT_EQ(info.PixelType, TWPT_GRAY);

    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(app.ds(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    std::vector<unsigned char> strip(setup.Preferred), image;
    TW_UINT16 rc;
    do {
        TW_IMAGEMEMXFER xfer{};
        xfer.Compression = TWON_DONTCARE16;
        xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        xfer.Memory.Length = TW_UINT32(strip.size());
        xfer.Memory.TheMem = strip.data();
        rc = app.ds(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
            image.insert(image.end(), strip.begin(), strip.begin() + xfer.BytesWritten);
    } while (rc == TWRC_SUCCESS);
    ASSERT_EQ(rc, TWRC_XFERDONE);
    ASSERT_EQ(image.size(), std::size_t(width) * height);
    // The transfer is the 8-bit scaling of the enhanced sensor image that the source kept.
    std::vector<float> raw(std::size_t(width) * height);
    std::ifstream rawFile(sensor + "/temp.raw", std::ios::binary);
    ASSERT_TRUE(rawFile.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size() * sizeof(float))));
    EXPECT_TRUE(image == scaled(raw, width));
    const auto [lo, hi] = std::minmax_element(image.begin(), image.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 255);

    TW_PENDINGXFERS pending{};
    ASSERT_EQ(app.endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // One document, "Show UI?" off: the source asks to be closed once the transfer has ended.
    EXPECT_TRUE(app.waitFor(MSG_CLOSEDSREQ, 10000));
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(SensorSizes, MainJob, ::testing::Values(1, 2));

} // namespace
