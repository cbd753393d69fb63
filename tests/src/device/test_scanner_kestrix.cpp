/*
 * Tests CScanner_Kestrix without a detector: trigger settings, the files of a work directory and
 * the offline path that turns a stored float image into transferred bytes. The fixture gives each
 * of its tests a fresh directory; files such as "config.ini" and "Twain.ini" are written there
 * before openWorkDirectory reads them. For pictures, writeRaw stores the floats, acquireFrame
 * loads them in offline mode, and transferredBytes or previewImage shows the result. The remaining
 * cases use a scanner with no directory, or two scanners side by side.
 */
#include "device/acquisition_error_text.h"
#include "device/scanner_kestrix.h"
#include "tests/src/device/test_scanner.h"
#include "device/work_directory_files.h"
#include "mirelo/imgmat.h"

#include "twain/twain.h"

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Replaces the whole file. A failed assertion leaves only this helper and not the calling test,
// and the temporary stream flushes at the end of its statement, before the file closes.
void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream(&f) << text;
}


TEST(DetectorTrigger, DelayAndThresholdPerMode)
{
    struct Case { int mode, index, delaySetting, delay, threshold; };
    // 777 marks the operator's delay: modes 6 and 7 ignore it for a fixed 1000 and 1500, while
    // mode 5 passes it on. The index is mapped and not used as it is: in mode 6, index 4 gives
    // threshold 6, not 5.
    const Case cases[] = {
        {6, 0, 777, 1000, 1}, {6, 1, 777, 1000, 2}, {6, 2, 777, 1000, 3}, {6, 3, 777, 1000, 4}, {6, 4, 777, 1000, 6},
        {7, 0, 777, 1500, 3}, {7, 1, 777, 1500, 4}, {7, 2, 777, 1500, 5},
        {5, 2, 777, 777, 2},
    };
    for (const Case& c : cases) {
        const DetectorTrigger t = detectorTrigger(c.mode, c.index, c.delaySetting);
        EXPECT_EQ(t.delay, c.delay) << c.mode << "/" << c.index;
        EXPECT_EQ(t.threshold, c.threshold) << c.mode << "/" << c.index;
    }
}

TEST(SensorScanner, ThresholdIndexRememberedPerTriggerMode)
{
    CScanner_Kestrix s;
    EXPECT_EQ(s.triggerMode(), 6);
    EXPECT_EQ(s.thresholdIndex(), 2);
    s.setThresholdIndex(4);
    s.setTriggerMode(7);
    // Mode 7 offers only three choices, so the 4 chosen for mode 6 must not carry over; it starts
    // at its own index 0.
    EXPECT_EQ(s.thresholdIndex(), 0);
    std::vector<int> choices;
    s.thresholdChoices(choices);
    EXPECT_EQ(choices, (std::vector<int>{50, 100, 200}));
    s.setThresholdIndex(1);
    s.setTriggerMode(6);
    // Going back brings the 4 again: the choice made in mode 7 was stored apart from it.
    EXPECT_EQ(s.thresholdIndex(), 4);
    s.thresholdChoices(choices);
    EXPECT_EQ(choices, (std::vector<int>{5, 20, 50, 100, 200}));
    s.setTriggerMode(7);
    EXPECT_EQ(s.thresholdIndex(), 1);
    // A mode without threshold choices must empty the list, which still holds the five entries of
    // mode 6 or the three of mode 7 if it is not cleared.
    s.setTriggerMode(3);
    s.thresholdChoices(choices);
    EXPECT_TRUE(choices.empty());
    EXPECT_EQ(s.statusText().toStdString(), "Initialize the sensor [Unknwon]");
    EXPECT_EQ(s.sensorDescription().toStdString(), " [SIZE Unknown]");
}

class WorkDirectory : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path() const { return dir.path().toStdString(); }
    // The values fill the image row by row and must not number more than cols * rows, because the
    // copy runs to the end of the vector. saveRawImage also writes the companion file with the
    // size, which offline reading needs.
    void writeRaw(int cols, int rows, const std::vector<float>& values)
    {
        imgmat image(cols, rows, 1);
        std::copy(values.begin(), values.end(), image.data);
        ASSERT_TRUE(saveRawImage(dir.path(), image));
    }
};

TEST_F(WorkDirectory, ProductOfConfigWinsOverTwainIniSensorType)
{
    writeText(workDirectoryFile(dir.path(), "config.ini"), "[System]\nCfg_ProductNo = 146\nCfg_SN = KX-146-0042\n");
    writeText(workDirectoryFile(dir.path(), "Twain.ini"),
              "[Acquisition]\nSensor_Type=1\nTrigger_Mode=7\nTrigger_Threshold=2\nPost_Process=5\nSave_Raw=1\n");
    CScanner_Kestrix s;
    EXPECT_EQ(s.openWorkDirectory(path()), 0);
    // Product 146 stands for size 2, although Sensor_Type in "Twain.ini" says 1.
    EXPECT_EQ(s.sensorSize(), 2);
    EXPECT_EQ(s.triggerMode(), 7);
    EXPECT_EQ(s.thresholdIndex(), 2);
    EXPECT_EQ(s.postProcessLevel(), 5);
    EXPECT_TRUE(s.saveRaw());
    EXPECT_EQ(s.sensorDescription().toStdString(), "KX-146-0042 [SIZE 2]");
}

// Two connections of one process: each scanner saves against what its own "Twain.ini" held, so
// an operator's change that matches the other folder's file is still written.
TEST(SensorScanner, EachScannerSavesAgainstItsOwnSettingsFile)
{
    QTemporaryDir first, second;
    const QString firstIni = workDirectoryFile(first.path(), "Twain.ini");
    const QString secondIni = workDirectoryFile(second.path(), "Twain.ini");
    writeText(firstIni, "[Acquisition]\nTrigger_Mode=7\nPost_Process=5\n");
    writeText(secondIni, "[Acquisition]\nTrigger_Mode=6\nPost_Process=2\n");
    {
        // Both scanners live at the same time and b loads last, so a reference shared between them
        // would hold the second file's values when a saves.
        CScanner_Kestrix a, b;
        a.openWorkDirectory(first.path().toStdString());
        b.openWorkDirectory(second.path().toStdString());
        EXPECT_EQ(a.triggerMode(), 7);
        EXPECT_EQ(a.postProcessLevel(), 5);
        EXPECT_EQ(b.triggerMode(), 6);
        // The new values 6 and 2 are exactly those of the second file. Compared with that file
        // they would look unchanged and the operator's choice would be lost.
        a.setTriggerMode(6);
        a.setPostProcessLevel(2);
        a.saveAcquisitionSettings();
        b.saveAcquisitionSettings();
    }
    QSettings written(firstIni, QSettings::IniFormat);
    EXPECT_EQ(written.value("Acquisition/Trigger_Mode").toInt(), 6);
    EXPECT_EQ(written.value("Acquisition/Post_Process").toInt(), 2);
    QSettings untouched(secondIni, QSettings::IniFormat);
    untouched.beginGroup("Acquisition");
    // Saving b without a change must add no key, so the two written above remain the only ones.
    EXPECT_EQ(untouched.childKeys().size(), 2) << "nothing changed in the second folder";
}

TEST_F(WorkDirectory, OfflineTestWithoutRawFileFailsWith5015)
{
    CScanner_Kestrix s;
    s.openWorkDirectory(path());
    s.setOfflineTest(true);
    EXPECT_FALSE(s.acquireFrame());
    // The code is the same number that the message shows in brackets, so the two have to change
    // together.
    EXPECT_EQ(s.lastError(), 5015);
    EXPECT_EQ(acquisitionErrorText(s.lastError()).toStdString(), "Cannot perform offline test [5015]");
}

TEST_F(WorkDirectory, OfflineFlatImageIsBlackAndPlainScalingKeepsRowOrder)
{
    TestScanner s;
    s.openWorkDirectory(path());
    s.setOfflineTest(true);
    s.setPostProcessLevel(0);
    // All values are equal, so there is no range to stretch; the expected result is black instead
    // of a division by zero.
    writeRaw(4, 2, std::vector<float>(8, 123.0f));
    ASSERT_TRUE(s.acquireFrame()) << s.lastError();
    EXPECT_EQ(s.transferredBytes(), std::vector<unsigned char>(8, 0));

    // Values 0 … 70: first row of the float image is the bottom line of the picture.
    writeRaw(4, 2, {0, 10, 20, 30, 40, 50, 60, 70});
    ASSERT_TRUE(s.acquireFrame());
    // Each value becomes v * 255 / 70 with the fraction cut: 10 gives 36.4 and so 36, 40 gives
    // 145.7 and so 145. The second float row comes first because lines are delivered from the top.
    EXPECT_EQ(s.transferredBytes(), (std::vector<unsigned char>{145, 182, 218, 255, 0, 36, 72, 109}));
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(s.currentBitmap()), 50000u);
    // The preview is the transferred picture, the same way up: first row of the float image at
    // the bottom, left and right kept.
    std::unique_ptr<QImage> preview(s.previewImage());
    // The caller owns the preview, so the pointer goes straight into a unique_ptr.
    ASSERT_TRUE(preview);
    const std::vector<unsigned char> shown{145, 182, 218, 255, 0, 36, 72, 109};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(preview->pixelColor(x, y).red(), shown[std::size_t(y * 4 + x)]) << x << "," << y;
}

TEST_F(WorkDirectory, UnknownSensorSizeIsTransferredUnprocessed)
{
    TestScanner s;
    s.openWorkDirectory(path());
    s.setOfflineTest(true);
    s.setPostProcessLevel(3);
    std::vector<float> values(1200 * 1600);
    // Each row is a ramp from 0 to 255, so stretching it to the byte range changes nothing and
    // only real processing could. Column 600 holds 127.6 and is expected as 127. All rows are
    // alike, so their order does not matter here.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 1200) * 255.0f / 1199.0f;
    writeRaw(1200, 1600, values);
    ASSERT_TRUE(s.acquireFrame()) << s.lastError();
    const auto bytes = s.transferredBytes();
    ASSERT_EQ(bytes.size(), 1200u * 1600u);
    for (int c : {0, 1, 600, 1199})
        EXPECT_EQ(bytes[c], static_cast<unsigned char>(values[c])) << c;
}

TEST(SensorScanner, WithoutWorkDirectoryTheTestImageIsAcquired)
{
    CScanner_Kestrix s;
    const bool ok = s.acquireFrame();
    // The outcome depends on whether the test image is installed: either the frame succeeds with
    // error 0, or it fails with 5011.
    EXPECT_EQ(ok, QFile::exists(s.testImageFile()));
    EXPECT_EQ(s.lastError(), ok ? 0 : 5011);
}

} // namespace
