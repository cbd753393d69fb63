// The sensor-backed scanner against the virtual detector, in work directories made by
// kestrix-sensor.

#include "device/image_pipeline.h"
#include "device/scanner_kestrix.h"
#include "device/work_directory_files.h"
#include "mirelo/imgmat.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Falls back to the current directory when the variable is not set.
std::string outDir() { return platform::environment("KESTRIX_OUT_DIR", "."); }

// Returns true only when the tool exits with 0.
bool makeSensor(const std::string& dir, int size)
{
    return platform::runProgram(outDir() + "/kestrix-sensor", {"init", dir, "--size", std::to_string(size), "--force"},
                                platform::ProgramOptions::quiet()) == 0;
}

class TestScanner : public CScanner_Kestrix {
public:
    // Fetches the whole prepared picture in one read and cuts the buffer to the bytes delivered,
    // so a short transfer shows up as a size mismatch.
    std::vector<unsigned char> transferredBytes()
    {
        std::vector<unsigned char> bytes(std::size_t(transferLineBytes()) * preparedHeight());
        std::uint32_t written = 0;
        readLines(bytes.data(), std::uint32_t(bytes.size()), written);
        bytes.resize(written);
        return bytes;
    }
};

// The bytes the scanner transfers for a float image: (v − min) × 255 / (max − min), top line of
// the picture = last row of the image.
std::vector<unsigned char> expectedBytes(const imgmat& image)
{
    const std::size_t w = image.cols, h = image.rows;
    const auto [mn, mx] = std::minmax_element(image.data, image.data + w * h);
    // The image needs at least two different values, as the range is the divisor. With a minimum
    // of 100 and a maximum of 1120 the scale is 0.25, and a pixel of 500 becomes byte 100. The
    // cast drops fractions.
    const float low = *mn, scale = 255.0f / (*mx - *mn);
    std::vector<unsigned char> bytes(w * h);
    for (std::size_t line = 0; line < h; ++line)
        for (std::size_t c = 0; c < w; ++c)
            bytes[line * w + c] = static_cast<unsigned char>((image.data[(h - 1 - line) * w + c] - low) * scale);
    return bytes;
}

class SensorAcquisition : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // Set again for every test because the environment belongs to the process and the stop
        // test below changes the shot delay to 0.
        platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "200");
        platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "50");
        // A failed assertion in SetUp keeps the test body from running without a sensor.
        ASSERT_TRUE(makeSensor(dir.path().toStdString(), GetParam()));
    }
    QTemporaryDir dir;
};

TEST_P(SensorAcquisition, TransferIsThePipelineOfTheCorrectedImage)
{
    const int cols = GetParam() == 1 ? 1000 : 1300, rows = GetParam() == 1 ? 1500 : 1800;
    TestScanner s;
    ASSERT_EQ(s.openWorkDirectory(dir.path().toStdString()), 0);
    EXPECT_EQ(s.sensorSize(), GetParam());

    // Level 0: the plain 8-bit scaling of the corrected detector image, saved as temp.raw.
    s.setPostProcessLevel(0);
    // Saving is switched on so that the test can read back the very image the scanner transferred.
    s.setSaveRaw(true);
    ASSERT_TRUE(s.acquireFrame()) << s.lastError();
    EXPECT_EQ(s.lastError(), 0);
    EXPECT_TRUE(s.isDeviceOnline());
    EXPECT_EQ(s.statusText().toStdString(), "Done");
    imgmat corrected;
    ASSERT_TRUE(readOfflineImage(dir.path(), corrected));
    ASSERT_EQ(corrected.cols, std::uint64_t(cols));
    ASSERT_EQ(corrected.rows, std::uint64_t(rows));
    EXPECT_EQ(s.transferredBytes(), expectedBytes(corrected));

    // The same image replayed through the pipeline at level 3.
    s.setSaveRaw(false);
    // Replaying the saved image instead of taking a new exposure makes an exact comparison
    // possible, since a new frame would carry fresh noise.
    s.setOfflineTest(true);
    s.setPostProcessLevel(3);
    ASSERT_TRUE(s.acquireFrame()) << s.lastError();
    imgmat processed;
    postProcessImage(corrected, processed, 3);
    ASSERT_EQ(processed.cols, std::uint64_t(cols));
    EXPECT_EQ(s.transferredBytes(), expectedBytes(processed));
}

TEST_P(SensorAcquisition, StopWhileWaitingForTheExposure)
{
    // With 0 no shot comes by itself, so acquireFrame waits until it is stopped.
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "0");
    TestScanner s;
    s.openWorkDirectory(dir.path().toStdString());
    // acquireFrame blocks this thread, so the stop has to come from a second one. The loop polls
    // for at most 100 × 50 ms, about 5 seconds, and then stops the scanner in any case; a wrong
    // state fails the check but does not leave acquireFrame waiting.
    std::thread stopper([&] {
        for (int i = 0; i < 100 && s.progressValue() < 6; ++i)
            platform::sleepMs(50);
        EXPECT_EQ(s.statusText().toStdString(), "Waiting for exposure");
        s.stopAcquisition();
    });
    EXPECT_FALSE(s.acquireFrame());
    // Joined before the result is read and before the scanner, which the thread uses by reference,
    // goes out of scope.
    stopper.join();
    EXPECT_EQ(s.lastError(), -9);
}

// Runs each test above once for sensor size 1 and once for size 2.
INSTANTIATE_TEST_SUITE_P(SensorSizes, SensorAcquisition, ::testing::Values(1, 2));

} // namespace
