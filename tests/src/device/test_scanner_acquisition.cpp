// The sensor-backed scanner against the virtual detector, in work directories made by
// kestrix-sensor.

#include "device/image_pipeline.h"
#include "device/scanner_kestrix.h"
#include "tests/src/device/test_scanner.h"
#include "device/work_directory_files.h"
#include "mirelo/imgmat.h"
#include "platform/platform.h"
#include "tests/support/orientation_mark.h"
#include "tests/support/paths.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include "twain/twain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::outDir;

bool makeSensor(const std::string& dir, int size)
{
    testsupport::SensorOptions options;
    options.size = size;
    options.force = true;
    return testsupport::VirtualSensor(dir, options).ready();
}


// The bytes the scanner transfers for a float image: (v − min) × 255 / (max − min), top line of
// the picture = last row of the image.
std::vector<unsigned char> expectedBytes(const imgmat& image)
{
    const std::size_t w = image.cols, h = image.rows;
    const auto [mn, mx] = std::minmax_element(image.data, image.data + w * h);
    const float low = *mn, scale = 255.0f / (*mx - *mn);
    std::vector<unsigned char> bytes(w * h);
    for (std::size_t line = 0; line < h; ++line)
        for (std::size_t c = 0; c < w; ++c)
            bytes[line * w + c] = static_cast<unsigned char>((image.data[(h - 1 - line) * w + c] - low) * scale);
    return bytes;
}

// The 16-bit values the scanner transfers, in the same line order: the enhanced image stretched
// to 0 … 65535 as the 8-bit one is, (v − min) × (65535 / (max − min)) in single precision,
// rounded; or the corrected detector values themselves (clamped, truncated) when the pipeline
// is off.
std::vector<std::uint16_t> expectedWords(const imgmat& image, bool enhanced)
{
    const std::size_t w = image.cols, h = image.rows;
    const auto [mn, mx] = std::minmax_element(image.data, image.data + w * h);
    const float scale = 65535.0f / (*mx - *mn);
    std::vector<std::uint16_t> words(w * h);
    for (std::size_t line = 0; line < h; ++line)
        for (std::size_t c = 0; c < w; ++c) {
            const float v = image.data[(h - 1 - line) * w + c];
            words[line * w + c] = enhanced ? std::uint16_t(std::min((v - *mn) * scale + 0.5f, 65535.0f))
                                           : std::uint16_t(std::clamp(v, 0.0f, 65535.0f));
        }
    return words;
}

std::vector<std::uint16_t> asWords(const std::vector<unsigned char>& bytes)
{
    std::vector<std::uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
}

ScanSettings grey16(const ScanSettings& current)
{
    ScanSettings settings = current;
    settings.pixelType = TWPT_GRAY;
    settings.bitDepth = 16;
    settings.xResolution = settings.yResolution = 200;
    return settings;
}

class SensorAcquisition : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "200");
        platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "50");
        ASSERT_TRUE(makeSensor(dir.path().toStdString(), GetParam()));
    }
    QTemporaryDir dir;
};

// At 8 bits and at 16 bits (grey), described at the sensor's 1270 dpi whatever was negotiated.
TEST_P(SensorAcquisition, TransferIsThePipelineOfTheCorrectedImage)
{
    const int cols = GetParam() == 1 ? 1000 : 1300, rows = GetParam() == 1 ? 1500 : 1800;
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16 bits" : "8 bits");
        TestScanner s;
        ASSERT_EQ(s.openWorkDirectory(dir.path().toStdString()), 0);
        EXPECT_EQ(s.sensorSize(), GetParam());
        if (sixteen)
            s.applySettings(grey16(s.currentSettings()));

        // Level 0: the corrected detector image (saved as temp.raw), scaled to 8 bits, or its
        // values themselves at 16 bits.
        s.setPostProcessLevel(0);
        s.setSaveRaw(true);
        ASSERT_TRUE(s.acquireFrame()) << s.lastError();
        EXPECT_EQ(s.lastError(), 0);
        EXPECT_TRUE(s.isDeviceOnline());
        EXPECT_EQ(s.statusText().toStdString(), "Done");
        EXPECT_EQ(s.preparedImage().bitDepth, sixteen ? 16 : 8);
        EXPECT_EQ(s.preparedImage().xResolution, 1270.0f);
        EXPECT_EQ(s.transferLineBytes(), std::uint32_t(sixteen ? 2 * cols : cols));
        imgmat corrected;
        ASSERT_TRUE(readOfflineImage(dir.path(), corrected));
        ASSERT_EQ(corrected.cols, std::uint64_t(cols));
        ASSERT_EQ(corrected.rows, std::uint64_t(rows));
        if (sixteen) {
            const std::vector<std::uint16_t> level0 = asWords(s.transferredBytes());
            EXPECT_TRUE(level0 == expectedWords(corrected, false));
            EXPECT_GT(*std::max_element(level0.begin(), level0.end()), 255) << "more than 8 bits of detector values";
        } else {
            EXPECT_EQ(s.transferredBytes(), expectedBytes(corrected));
        }

        // The same image replayed through the pipeline at level 3.
        s.setSaveRaw(false);
        s.setOfflineTest(true);
        s.setPostProcessLevel(3);
        ASSERT_TRUE(s.acquireFrame()) << s.lastError();
        imgmat processed;
        postProcessImage(corrected, processed, 3, sixteen);
        ASSERT_EQ(processed.cols, std::uint64_t(cols));
        if (sixteen)
            EXPECT_TRUE(asWords(s.transferredBytes()) == expectedWords(processed, true));
        else
            EXPECT_EQ(s.transferredBytes(), expectedBytes(processed));
        // The preview shows 8 bits of either.
        std::unique_ptr<QImage> preview(s.previewImage());
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->format(), QImage::Format_Grayscale8);
        EXPECT_EQ(preview->width(), cols);
    }
}

// "Save Raw?" keeps the corrected detector image, before the enhancement: the offline test
// replays it at the level of the acquisition to the very image that acquisition delivered, at
// every level, at 8 and at 16 bits (a file holding the enhanced image would be enhanced twice).
TEST(SensorScanner, SavedRawImageReplaysToTheDeliveredImage)
{
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "200");
    platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "50");
    QTemporaryDir dir;
    ASSERT_TRUE(makeSensor(dir.path().toStdString(), 1));
    for (const bool sixteen : {false, true}) {
        TestScanner s;
        ASSERT_EQ(s.openWorkDirectory(dir.path().toStdString()), 0);
        if (sixteen)
            s.applySettings(grey16(s.currentSettings()));
        for (int level = 0; level <= 5; ++level) {
            SCOPED_TRACE(std::string(sixteen ? "16 bits" : "8 bits") + ", level " + std::to_string(level));
            s.setOfflineTest(false);
            s.setPostProcessLevel(level);
            s.setSaveRaw(true);
            ASSERT_TRUE(s.acquireFrame()) << s.lastError();
            const std::vector<unsigned char> delivered = s.transferredBytes();
            imgmat saved;
            ASSERT_TRUE(readOfflineImage(dir.path(), saved));
            s.setOfflineTest(true);
            ASSERT_TRUE(s.acquireFrame()) << s.lastError();
            EXPECT_TRUE(s.transferredBytes() == delivered) << "the replay differs from the acquisition";
            // The file is the corrected image itself: what the offline replay gives at level 0.
            s.setPostProcessLevel(0);
            ASSERT_TRUE(s.acquireFrame()) << s.lastError();
            if (sixteen)
                EXPECT_TRUE(asWords(s.transferredBytes()) == expectedWords(saved, false));
            else
                EXPECT_EQ(s.transferredBytes(), expectedBytes(saved));
            if (level > 0) {
                EXPECT_FALSE(s.transferredBytes() == delivered) << "the file holds the enhanced image";
            }
        }
    }
}

orientation::GreyImage pictureOf(const std::vector<unsigned char>& bytes, int width, int height, bool sixteen)
{
    orientation::GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            image.at(x, y) = sixteen ? (bytes[2 * i] | bytes[2 * i + 1] << 8) : bytes[i];
        }
    return image;
}

orientation::GreyImage pictureOf(const QImage& preview)
{
    orientation::GreyImage image(preview.width(), preview.height());
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            image.at(x, y) = preview.constScanLine(y)[x];
    return image;
}

// The operator checks the picture the program stores: the preview is the transferred picture,
// the same way up, with the sensor's orientation mark at the same corner; at 8 bits pixel for
// pixel. Also without the enhancement, where the mark is dark (the disc lets fewer X-rays
// through).
TEST_P(SensorAcquisition, PreviewIsTheTransferredPictureTheSameWayUp)
{
    const int cols = GetParam() == 1 ? 1000 : 1300, rows = GetParam() == 1 ? 1500 : 1800;
    for (const int level : {3, 0}) {
        for (const bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(sixteen ? "16 bits" : "8 bits") + ", level " + std::to_string(level));
            TestScanner s;
            ASSERT_EQ(s.openWorkDirectory(dir.path().toStdString()), 0);
            if (sixteen)
                s.applySettings(grey16(s.currentSettings()));
            s.setPostProcessLevel(level);
            ASSERT_TRUE(s.acquireFrame()) << s.lastError();
            const orientation::GreyImage transferred = pictureOf(s.transferredBytes(), cols, rows, sixteen);
            std::unique_ptr<QImage> preview(s.previewImage());
            ASSERT_TRUE(preview);
            ASSERT_EQ(preview->format(), QImage::Format_Grayscale8);
            const orientation::GreyImage shown = pictureOf(*preview);
            EXPECT_EQ(orientation::markedCorner(transferred), orientation::Corner::TopLeft)
                << orientation::describeMarks(transferred);
            EXPECT_EQ(orientation::markedCorner(shown), orientation::Corner::TopLeft)
                << orientation::describeMarks(shown);
            if (!sixteen) {
                EXPECT_TRUE(shown.values() == transferred.values());
            }
        }
    }
}

// Turned clockwise, the preview turns with the transferred picture.
TEST_P(SensorAcquisition, PreviewTurnsWithThePicture)
{
    const int cols = GetParam() == 1 ? 1000 : 1300, rows = GetParam() == 1 ? 1500 : 1800;
    struct Turn { std::uint16_t degrees; orientation::Corner mark; };
    for (const Turn turn : {Turn{90, orientation::Corner::TopRight}, Turn{180, orientation::Corner::BottomRight}}) {
        SCOPED_TRACE(turn.degrees);
        TestScanner s;
        ASSERT_EQ(s.openWorkDirectory(dir.path().toStdString()), 0);
        ScanSettings settings = s.currentSettings();
        settings.rotation = turn.degrees;
        s.applySettings(settings);
        ASSERT_TRUE(s.acquireFrame()) << s.lastError();
        const int width = turn.degrees == 90 ? rows : cols, height = turn.degrees == 90 ? cols : rows;
        const orientation::GreyImage transferred = pictureOf(s.transferredBytes(), width, height, false);
        std::unique_ptr<QImage> preview(s.previewImage());
        ASSERT_TRUE(preview);
        ASSERT_EQ(preview->width(), width);
        const orientation::GreyImage shown = pictureOf(*preview);
        EXPECT_EQ(orientation::markedCorner(shown), turn.mark) << orientation::describeMarks(shown);
        EXPECT_TRUE(shown.values() == transferred.values());
    }
}

// A gain file of the right size but no flat field in it (all zeros: a black image) is refused
// before the detector is armed, as missing calibration, and the operator's text names it.
TEST_P(SensorAcquisition, AnImplausibleGainFileIsNamedAndNoImageIsDelivered)
{
    const QString calibration = dir.path() + "/Correct/Default";
    QString gainPath;
    for (const QFileInfo& f : QDir(calibration).entryInfoList({"*.gn"}, QDir::Files))
        gainPath = f.absoluteFilePath();
    ASSERT_FALSE(gainPath.isEmpty());
    QFile gain(gainPath);
    const qint64 size = gain.size();
    ASSERT_TRUE(gain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(gain.write(QByteArray(int(size), '\0')), size);
    gain.close();

    TestScanner s;
    ASSERT_EQ(s.openWorkDirectory(dir.path().toStdString()), 0);
    EXPECT_FALSE(s.acquireFrame());
    EXPECT_EQ(s.lastError(), -3);
    const std::string detail = s.lastErrorDetail();
    EXPECT_NE(detail.find("Gain file "), std::string::npos) << detail;
    EXPECT_NE(detail.find(QFileInfo(gainPath).fileName().toStdString()), std::string::npos) << detail;
    EXPECT_NE(detail.find("mean of 0.0"), std::string::npos) << detail;
}

TEST(SensorScanner, TestImageKeepsEightBitsAndTheNegotiatedResolution)
{
    TestScanner s;
    s.applySettings(grey16(s.currentSettings()));
    ASSERT_TRUE(s.acquireFrame()) << s.lastError();
    EXPECT_EQ(s.preparedImage().bitDepth, 8);
    EXPECT_EQ(s.preparedImage().xResolution, 200.0f);
    EXPECT_EQ(s.currentSettings().bitDepth, 16) << "the request stays what was asked";
    EXPECT_EQ(s.transferLineBytes(), s.preparedWidth());
}

TEST_P(SensorAcquisition, StopWhileWaitingForTheExposure)
{
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "0");
    TestScanner s;
    s.openWorkDirectory(dir.path().toStdString());
    std::thread stopper([&] {
        for (int i = 0; i < 100 && s.progressValue() < 6; ++i)
            platform::sleepMs(50);
        EXPECT_EQ(s.statusText().toStdString(), "Waiting for exposure");
        s.stopAcquisition();
    });
    EXPECT_FALSE(s.acquireFrame());
    stopper.join();
    EXPECT_EQ(s.lastError(), -9);
}

INSTANTIATE_TEST_SUITE_P(SensorSizes, SensorAcquisition, ::testing::Values(1, 2));

} // namespace
