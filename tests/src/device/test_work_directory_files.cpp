/*
 * Tests the functions that read and write the files of a work directory: "config.ini" with the
 * detector's product and serial, "Twain.ini" with the acquisition settings, and the raw image with
 * its companion file. Each test writes the files it needs into the fixture's temporary folder,
 * calls one of the functions and compares the values returned or the text left on disk. The order
 * matters for the serial: readStoredSerial has to run before checkDetectorConfig, which clears it
 * in the file.
 */
#include "device/work_directory_files.h"
#include "mirelo/imgmat.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream(&f) << text;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison. Text mode turns line ends into a plain newline, which lets the templates be compared
// on any platform.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// A missing key also gives an empty string, so a comparison with "" does not tell a cleared key
// from a removed one.
QString iniValue(const QString& path, const char* key)
{
    QSettings s(path, QSettings::IniFormat);
    // The codec has to be set before the first value is read, or it would not apply to what was
    // already loaded.
    s.setIniCodec("UTF8");
    return s.value(key).toString();
}

class ConfigFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString config() const { return workDirectoryFile(dir.path(), "config.ini"); }
    QString twain() const { return workDirectoryFile(dir.path(), "Twain.ini"); }
};

TEST_F(ConfigFiles, KnownProductSetsSizeAndClearsSerialKeepingOtherKeys)
{
    writeText(config(), "[System]\nCfg_ProductNo = 146\nCfg_SN = ABC123\nCfg_LogLevel = 4\n"
                        "[Connection]\nCfg_USBConnStr = usb:1\n");
    EXPECT_EQ(readStoredSerial(config()), "ABC123");
    // Starts with the wrong size, so the 2 below can only come from product 146 in the file.
    int size = 1;
    checkDetectorConfig(config(), size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(iniValue(config(), "System/Cfg_SN"), "");
    EXPECT_EQ(iniValue(config(), "Connection/Cfg_USBConnStr"), "");
    // Only the serial and the connection string are cleared; an operator's setting such as the log
    // level survives.
    EXPECT_EQ(iniValue(config(), "System/Cfg_LogLevel"), "4");
}

TEST_F(ConfigFiles, UnknownOrMissingProductRegeneratesFromTheSizeTemplate)
{
    struct Case { const char* content; int size; const char* firstLines; };
    // The cases are an unknown product, no product and no file at all. The two templates differ in
    // their spacing, "=" for size 1 and " = " for size 2, so the first lines show which one was
    // written.
    const Case cases[] = {
        {"[System]\nCfg_ProductNo=150\n", 1, "[System]\nCfg_DetectorImp=E4S\nCfg_ConnImp=ConnUSBfifo\n"},
        {"[System]\nCfg_LogLevel=1\n", 2, "[System]\nCfg_DetectorImp = E4S\nCfg_ConnImp = ConnUSBfifo\n"},
        {nullptr, 2, "[System]\nCfg_DetectorImp = E4S\n"},
    };
    for (const Case& c : cases) {
        // Removes the file of the round before, so that the null case really starts without one.
        QFile::remove(config());
        if (c.content)
            writeText(config(), c.content);
        int size = c.size;
        checkDetectorConfig(config(), size);
        const QString text = readText(config());
        EXPECT_TRUE(text.startsWith(c.firstLines)) << text.toStdString();
        // Without a known product the size is the input that picks the template, and it comes back
        // unchanged.
        EXPECT_EQ(size, c.size);
    }
    // The whole 111 template, line by line.
    QFile::remove(config());
    int size = 1;
    checkDetectorConfig(config(), size);
    EXPECT_EQ(readText(config()),
              "[System]\nCfg_DetectorImp=E4S\nCfg_ConnImp=ConnUSBfifo\nCfg_CaliImp=CaliImpl\nCfg_LogLevel=1\n"
              "Cfg_ProductNo=111\nCfg_SN=\nCfg_ProtocolEdition=5\n[Connection]\nCfg_USBConnStr=\n"
              "[Calibration]\nCfg_OffsetAlarmMinute=10\nCfg_GainAlarmTime=180\nCfg_DefectAlarmTime=180\n"
              "Cfg_CaliValidity_PreWarnMinute=5\nCfg_CaliValidity_Enable=1\nCfg_DefaultSubset=\n"
              "Cfg_DefaultCorrectOption=131072\n[SDK]\nCfg_ClearAcqParam_DelayTime=1000\nCfg_FWUpdTimeOut=2000\n"
              "Cfg_ResetTimeout=20\nCfg_TemperatureHighThreshold=65535\nCfg_AllowMismatchSN=0\n"
              "Cfg_FwAllowedDefectPoints=1500000\n");
    // The generated file must be readable by the same parser, which finds 111, the product
    // belonging to size 1.
    EXPECT_EQ(readProductNumber(config()), 111);
}

TEST_F(ConfigFiles, MissingConfigWithUnknownSizeWritesNothing)
{
    // Size 0 has no template, so there is nothing to generate and no file may appear.
    int size = 0;
    checkDetectorConfig(config(), size);
    EXPECT_FALSE(QFile::exists(config()));
    EXPECT_EQ(readStoredSerial(config()), "");
}

TEST_F(ConfigFiles, TwainIniAcceptsOnlyValidValues)
{
    struct Case { const char* content; TwainIniValues expected; const char* why; };
    // The fields are threshold, mode, delay, sensor type, level and raw saving. Apart from the
    // delay's 700, the values are chosen so that a kept one can be told from a default: a missing
    // threshold or raw saving falls back to 0, while the other missing keys keep what is here.
    const TwainIniValues start{3, 7, 700, 2, 4, 1};
    const Case cases[] = {
        {"[Acquisition]\nTrigger_Mode=7\n", {0, 7, 700, 2, 4, 0}, "missing threshold reads 0, missing save raw switches off"},
        {"[Acquisition]\nTrigger_Threshold=4\nTrigger_Mode=6\nDelay_Time=10000\nPost_Process=0\nSave_Raw=1\n",
         {4, 6, 700, 2, 0, 1}, "delay 10000 refused; level 0 (enhancement off) accepted"},
        {"[Acquisition]\nTrigger_Mode=7\nPost_Process=6\n", {0, 7, 700, 2, 4, 0}, "level 6 refused"},
        {"[Acquisition]\nTrigger_Mode=7\nPost_Process=off\n", {0, 7, 700, 2, 4, 0}, "a level that is no number keeps it"},
        {"[Acquisition]\nTrigger_Threshold=5\nTrigger_Mode=8\nDelay_Time=9999\nSensor_Type=1\nPost_Process=5\n",
         {3, 7, 9999, 1, 5, 0}, "threshold 5 and mode 8 refused"},
        {"[Acquisition]\nTrigger_Threshold=12abc\nDelay_Time=1\n", {0, 7, 1, 2, 4, 0}, "no number reads 0"},
    };
    for (const Case& c : cases) {
        writeText(twain(), c.content);
        // Each case starts from a fresh copy, or values accepted in one round would pass as kept
        // values in the next.
        TwainIniValues v = start;
        EXPECT_EQ(loadTwainIni(twain(), v), 0) << c.why;
        EXPECT_EQ(v.Trigger_Threshold, c.expected.Trigger_Threshold) << c.why;
        EXPECT_EQ(v.Trigger_Mode, c.expected.Trigger_Mode) << c.why;
        EXPECT_EQ(v.Delay_Time, c.expected.Delay_Time) << c.why;
        EXPECT_EQ(v.Sensor_Type, c.expected.Sensor_Type) << c.why;
        EXPECT_EQ(v.Post_Process, c.expected.Post_Process) << c.why;
        EXPECT_EQ(v.Save_Raw, c.expected.Save_Raw) << c.why;
    }
    TwainIniValues v = start;
    // A missing file is reported by its own error code and leaves the caller's values as they
    // were.
    EXPECT_EQ(loadTwainIni(workDirectoryFile(dir.path(), "missing.ini"), v), kErrorNoTwainIni);
    EXPECT_EQ(v.Delay_Time, 700);
}

TEST_F(ConfigFiles, SavingWritesOnlyWhatChangedAndTheKnownSize)
{
    // 1234 differs from the 500 passed below in both the values and the reference. Since those two
    // agree, the delay counts as unchanged and the file keeps its own number.
    writeText(twain(), "[Acquisition]\nDelay_Time=1234\n");
    const TwainIniValues reference{2, 6, 500, 0, 3, 0};
    // Only the mode, 6 to 7, and the sensor type, 0 to 2, differ from the reference, so just these
    // two keys are added.
    saveTwainIni(twain(), {2, 7, 500, 2, 3, 0}, reference);
    QSettings s(twain(), QSettings::IniFormat);
    s.beginGroup("Acquisition");
    QStringList keys = s.childKeys();
    // Sorting makes the comparison independent of the order in which QSettings lists the keys.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Delay_Time", "Sensor_Type", "Trigger_Mode"}));
    EXPECT_EQ(s.value("Trigger_Mode").toInt(), 7);
    EXPECT_EQ(s.value("Delay_Time").toInt(), 1234);
    EXPECT_EQ(s.value("Sensor_Type").toInt(), 2);
}

TEST_F(ConfigFiles, RawImageRoundTripAndRefusedCompanions)
{
    imgmat empty;
    EXPECT_FALSE(saveRawImage(dir.path(), empty));
    imgmat out;
    EXPECT_FALSE(readOfflineImage(dir.path(), out)) << "no raw file yet";

    imgmat image(5, 3, 1);
    // The values run from -4 to 17 in steps of 1.5, so any rounding, clamping or conversion to
    // bytes on the way would be noticed.
    for (int i = 0; i < 15; ++i)
        image.data[i] = float(i) * 1.5f - 4;
    ASSERT_TRUE(saveRawImage(dir.path(), image));
    // The file holds just the 15 floats of 4 bytes with no header; width and height are found only
    // in the companion file.
    EXPECT_EQ(QFileInfo(rawImagePath(dir.path())).size(), 15 * 4);
    EXPECT_EQ(iniValue(rawImagePath(dir.path()) + ".ini", "ImageInfo/width"), "5");
    ASSERT_TRUE(readOfflineImage(dir.path(), out));
    ASSERT_EQ(out.cols, 5u);
    ASSERT_EQ(out.rows, 3u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(out.data[i], image.data[i]);

    struct Case { const char* width; const char* height; const char* why; };
    // The first case needs 6 * 3 * 4 = 72 bytes where the file has 60. In the last one, 2^32 *
    // 2^32 is 2^64, which wraps to 0 in 64 bits and would slip past a check made after the
    // multiplication.
    const Case refused[] = {
        {"6", "3", "file one row short"},
        {"100000", "100000", "absurd size from the companion"},
        {"-5", "3", "negative width"},
        {"abc", "3", "no number"},
        {"4294967296", "4294967296", "product overflows 64 bits"},
    };
    for (const Case& c : refused) {
        // A folder of its own per case: settings files are cached by path within a process.
        QTemporaryDir caseDir;
        // Only the pixel data is copied; the companion with the case's size is written next to it.
        QFile::copy(rawImagePath(dir.path()), rawImagePath(caseDir.path()));
        writeText(rawImagePath(caseDir.path()) + ".ini",
                  QString("[ImageInfo]\nwidth=%1\nheight=%2\n").arg(c.width, c.height));
        // A small image with a known value shows that a refused read leaves the caller's image
        // untouched, both in size and in content.
        imgmat keep(2, 2, 1);
        keep.data[0] = 42;
        EXPECT_FALSE(readOfflineImage(caseDir.path(), keep)) << c.why;
        EXPECT_EQ(keep.cols, 2u) << c.why;
        EXPECT_EQ(keep.data[0], 42) << c.why;
    }
}

} // namespace
