// Sensor images as a dental program receives them through our DSM: the physical resolution of
// the sensor (20 µm pixels, 1270 dpi) in the image description and in every bitmap and file
// header, whatever resolution was negotiated; and 16-bit grey by memory and TIFF file, which
// the bitmap transfers (native, BMP) refuse without writing anything.

#include "tests/integration/main_job/sensor_job.h"
#include "twain/fix32.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

using sensorjob::SensorJob;
using twaintest::TwainApp;

// Runs whole acquisitions of the virtual sensor and checks what each transfer path delivers. The
// parameterized tests negotiate through SensorJob, acquire, read the image description, transfer,
// and let finish() end the transfer and close the source. Resolutions are checked both at raw
// header offsets and through FreeImage; 16-bit pixels are compared with values recomputed from the
// float image that the source saved. The last test runs kestrix-scan as a separate process and
// uses SensorJob just for its sensor and folders.
constexpr double kSensorDpi = 1270;  // 25.4 mm / 20 µm

// Names the file and format of the next file transfer. It can be called before the acquisition or
// while an image waits, as the 16-bit test does to go from BMP to TIFF.
TW_UINT16 setupFile(TwainApp& app, const std::string& path, TW_UINT16 format)
{
    TW_SETUPFILEXFER setup{};
    twaintest::setText(setup.FileName, sizeof setup.FileName, path.c_str());
    setup.Format = format;
    return app.ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
}

// A file that cannot be opened gives an empty vector, so callers check the size before they read
// at an offset.
std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian, without a bounds check: at + 3 must lie inside b. The bytes F6 04 00 00 give 246
// + 4 × 256 = 1270. The top byte is made unsigned first, because shifting it as an int could reach
// the sign bit.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// The resolution a file states, in dots per inch: FreeImage's reading of it.
double fileDpi(const std::string& path, FREE_IMAGE_FORMAT format)
{
    FIBITMAP* image = FreeImage_Load(format, path.c_str(), 0);
    // 0 is far from any expected resolution, so an unreadable file fails the caller's comparison.
    if (!image)
        return 0;
    // A metre is 39.37 inches: 50000 dots per metre give 1270.0025 dpi. The headers hold rounded
    // numbers, hence the callers' tolerance of 0.5.
    const double dpi = FreeImage_GetDotsPerMeterX(image) / 39.37;
    FreeImage_Unload(image);
    return dpi;
}

enum class Mechanism { Native, Memory, Bmp, Tiff };

struct ResolutionCase {
    const char* name;
    TW_UINT16 unit;
    // The same 1270 dpi in each unit: 1270 / 2.54 = 500 per centimetre, and 1 when the unit is
    // pixels.
    double described;  // DAT_IMAGEINFO's resolution in that unit
    Mechanism mechanism;
    // GoogleTest finds this by the argument's type and prints the case's name instead of the bytes
    // of the struct.
    friend void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }
};

class SensorResolution : public ::testing::TestWithParam<ResolutionCase> {};

// The application asks for 300 dpi (the test image would be delivered so): the sensor refuses
// it, and the image is what the sensor measured, as every header says.
TEST_P(SensorResolution, DescriptionAndHeadersCarryTheSensorsResolution)
{
    const ResolutionCase& c = GetParam();
    SensorJob job(1);
    ASSERT_TRUE(job.open());
    TwainApp& app = job.app;
    EXPECT_EQ(app.set(ICAP_XRESOLUTION, TWTY_FIX32, fix32ToItem(doubleToFix32(300))), TWRC_FAILURE);
    EXPECT_EQ(app.sourceCondition(), TWCC_BADVALUE);
    EXPECT_EQ(app.set(ICAP_YRESOLUTION, TWTY_FIX32, fix32ToItem(doubleToFix32(kSensorDpi))), TWRC_SUCCESS);
    ASSERT_EQ(app.set(ICAP_UNITS, TWTY_UINT16, c.unit), TWRC_SUCCESS);
    const std::string path = job.file(c.mechanism == Mechanism::Bmp ? "x.bmp" : "x.tif");
    if (c.mechanism == Mechanism::Bmp || c.mechanism == Mechanism::Tiff) {
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
        ASSERT_EQ(setupFile(app, path, c.mechanism == Mechanism::Bmp ? TWFF_BMP : TWFF_TIFF), TWRC_SUCCESS);
    }
    ASSERT_TRUE(job.acquire());

    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_NEAR(fix32ToDouble(info.XResolution), c.described, 1.0 / 65536);
    EXPECT_NEAR(fix32ToDouble(info.YResolution), c.described, 1.0 / 65536);
    EXPECT_EQ(info.ImageWidth, 1000);
    const std::int32_t dotsPerMetre = static_cast<std::int32_t>(kSensorDpi * 39.37 + 0.5);  // 50000

    switch (c.mechanism) {
    case Mechanism::Native: {
        TW_HANDLE dib = nullptr;
        ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        const auto* header = static_cast<const unsigned char*>(app.memory.DSM_MemLock(dib));
        std::int32_t x = 0, y = 0;
        std::memcpy(&x, header + 24, 4);
        std::memcpy(&y, header + 28, 4);
        app.memory.DSM_MemUnlock(dib);
        app.memory.DSM_MemFree(dib);
        EXPECT_EQ(x, dotsPerMetre);
        EXPECT_EQ(y, dotsPerMetre);
        break;
    }
    case Mechanism::Memory: {
        TW_UINT32 bytesPerRow = 0;
        EXPECT_EQ(job.memoryTransfer(bytesPerRow).size(), 1000u * 1500u);
        break;
    }
    case Mechanism::Bmp: {
        ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        const std::vector<unsigned char> bmp = fileBytes(path);
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(le32(bmp, 14 + 24), std::uint32_t(dotsPerMetre));
        EXPECT_EQ(le32(bmp, 14 + 28), std::uint32_t(dotsPerMetre));
        EXPECT_NEAR(fileDpi(path, FIF_BMP), kSensorDpi, 0.5);
        break;
    }
    case Mechanism::Tiff: {
        ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        const std::vector<unsigned char> tiff = fileBytes(path);
        ASSERT_GT(tiff.size(), 174u);
        // XResolution and YResolution: 1270 / 1, per inch.
        EXPECT_EQ(le32(tiff, 158), 1270u);
        EXPECT_EQ(le32(tiff, 162), 1u);
        EXPECT_EQ(le32(tiff, 166), 1270u);
        EXPECT_NEAR(fileDpi(path, FIF_TIFF), kSensorDpi, 0.5);
        break;
    }
    }
    job.finish();
}

INSTANTIATE_TEST_SUITE_P(Transfers, SensorResolution, ::testing::Values(
    ResolutionCase{"NativeInInches", TWUN_INCHES, 1270, Mechanism::Native},
    ResolutionCase{"BmpInCentimetres", TWUN_CENTIMETERS, 500, Mechanism::Bmp},
    ResolutionCase{"TiffInCentimetres", TWUN_CENTIMETERS, 500, Mechanism::Tiff},
    ResolutionCase{"MemoryInPixels", TWUN_PIXELS, 1, Mechanism::Memory}),
    [](const ::testing::TestParamInfo<ResolutionCase>& row) { return std::string(row.param.name); });

// The 16-bit grey values of the enhanced image as transferred: (v − min) × (65535 / (max − min))
// in single precision, rounded, the last row of the image first (as for 8 bits).
std::vector<std::uint16_t> stretched16(const std::vector<float>& values, std::size_t width)
{
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    // With a minimum of 10 and a maximum of 30 the scale is 3276.75, and 20 becomes 32767.5 + 0.5
    // = 32768. The tests compare exactly, so the arithmetic must stay in float and in this order.
    const float scale = 65535.0f / (*mx - *mn);
    const std::size_t height = values.size() / width;
    std::vector<std::uint16_t> words(values.size());
    for (std::size_t line = 0; line < height; ++line)
        for (std::size_t c = 0; c < width; ++c)
            words[line * width + c] = static_cast<std::uint16_t>(
                std::min((values[(height - 1 - line) * width + c] - *mn) * scale + 0.5f, 65535.0f));
    return words;
}

struct DepthCase {
    const char* name;
    Mechanism refused;    // the bitmap transfer tried first
    Mechanism delivered;  // then the one that carries 16 bits
    friend void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }
};

class SixteenBitGrey : public ::testing::TestWithParam<DepthCase> {};

TEST_P(SixteenBitGrey, BitmapsRefusedAtEnableMemoryAndTiffCarryTheFullDepth)
{
    const DepthCase& c = GetParam();
    SensorJob job(1);
    ASSERT_TRUE(job.open());
    TwainApp& app = job.app;
    ASSERT_EQ(app.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(app.set(ICAP_BITDEPTH, TWTY_UINT16, 16), TWRC_SUCCESS);
    const std::string bmp = job.file("x.bmp"), tiff = job.file("x.tif");
    if (c.refused == Mechanism::Bmp) {
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
        ASSERT_EQ(setupFile(app, bmp, TWFF_BMP), TWRC_SUCCESS);
    }
    // A bitmap has no 16-bit grey: the enable is refused before the sensor is armed, so no
    // exposure is given for an image nobody could receive.
    EXPECT_EQ(app.enable(false), TWRC_FAILURE);
    EXPECT_EQ(app.sourceCondition(), TWCC_BADVALUE);
    EXPECT_FALSE(std::filesystem::exists(job.sensor() + "/temp.raw")) << "nothing acquired";
    EXPECT_FALSE(app.waitFor(MSG_XFERREADY, 500));

    if (c.delivered == Mechanism::Memory)
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    else
        ASSERT_EQ(setupFile(app, tiff, TWFF_TIFF), TWRC_SUCCESS);
    ASSERT_TRUE(job.acquire());

    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.BitsPerPixel, 16);
    EXPECT_EQ(info.BitsPerSample[0], 16);
    EXPECT_EQ(info.SamplesPerPixel, 1);
    EXPECT_EQ(info.PixelType, TWPT_GRAY);

    const std::vector<std::uint16_t> expected = stretched16(job.deliveredImage(true), 1000);
    ASSERT_EQ(expected.size(), 1000u * 1500u);
    std::vector<std::uint16_t> words(expected.size());
    if (c.delivered == Mechanism::Memory) {
        TW_UINT32 bytesPerRow = 0;
        const std::vector<unsigned char> rows = job.memoryTransfer(bytesPerRow);
        EXPECT_EQ(bytesPerRow, 2000u);
        ASSERT_EQ(rows.size(), words.size() * 2);
        std::memcpy(words.data(), rows.data(), rows.size());
    } else {
        ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        FIBITMAP* file = FreeImage_Load(FIF_TIFF, tiff.c_str(), 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(FreeImage_GetImageType(file), FIT_UINT16);
        EXPECT_NEAR(FreeImage_GetDotsPerMeterX(file) / 39.37, kSensorDpi, 0.5);
        ASSERT_EQ(FreeImage_GetWidth(file), 1000u);
        ASSERT_EQ(FreeImage_GetHeight(file), 1500u);
        for (unsigned y = 0; y < 1500; ++y)  // FreeImage keeps the rows bottom-up
            std::memcpy(&words[y * 1000], FreeImage_GetScanLine(file, int(1499 - y)), 2000);
        FreeImage_Unload(file);
    }
    EXPECT_TRUE(words == expected);
    const auto [lo, hi] = std::minmax_element(words.begin(), words.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 65535);
    job.finish();
}

// The last argument names each test after its case; GoogleTest accepts only letters, digits and
// underscores there, and each name once.
INSTANTIATE_TEST_SUITE_P(Transfers, SixteenBitGrey, ::testing::Values(
    DepthCase{"NativeRefusedThenMemory", Mechanism::Native, Mechanism::Memory},
    DepthCase{"BmpRefusedThenTiff", Mechanism::Bmp, Mechanism::Tiff}),
    [](const ::testing::TestParamInfo<DepthCase>& row) { return std::string(row.param.name); });

// kestrix-scan, as a process, saves the 16-bit image it received as 16-bit PNG and TIFF, and
// says why it cannot save it as BMP.
TEST(SixteenBitGreyScan, SavedAsSixteenBitPngAndTiff)
{
    SensorJob job(1);
    struct Case {
        const char* output;
        int code;
        FREE_IMAGE_FORMAT format;
    } cases[] = {{"g.png", 0, FIF_PNG}, {"g.tif", 0, FIF_TIFF}, {"g.bmp", 2, FIF_UNKNOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string saved = job.file(c.output);
        platform::ProgramOptions options;
        options.outputFile = job.file("scan.txt");
        const int code = platform::runProgram(twaintest::outDir() + "/kestrix-scan",
                                              {"--twain-dir", twaintest::outDir(), "-s", "Tavrendel Kestrix Sensor", "--set",
                                               "ICAP_PIXELTYPE=TWPT_GRAY", "--set", "ICAP_BITDEPTH=16", "-x", "memory", "-o", saved},
                                              options);
        const std::vector<unsigned char> text = fileBytes(options.outputFile);
        const std::string output(text.begin(), text.end());
        ASSERT_EQ(code, c.code) << output;
        if (c.format == FIF_UNKNOWN) {
            // Refused before the enable: no exposure for a file that could not hold the image.
            EXPECT_NE(output.find("cannot be saved as BMP"), std::string::npos) << output;
            EXPECT_EQ(output.find("enabled"), std::string::npos) << output;
            continue;
        }
        EXPECT_NE(output.find("16 bits per pixel in 1 sample(s), resolution 1270 x 1270"), std::string::npos) << output;
        FIBITMAP* file = FreeImage_Load(c.format, saved.c_str(), 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(FreeImage_GetImageType(file), FIT_UINT16);
        ASSERT_EQ(FreeImage_GetWidth(file), 1000u);
        const std::vector<std::uint16_t> expected = stretched16(job.deliveredImage(true), 1000);
        ASSERT_EQ(expected.size(), 1000u * 1500u);
        bool same = true;
        for (unsigned y = 0; y < 1500 && same; ++y)
            same = std::memcmp(&expected[y * 1000], FreeImage_GetScanLine(file, int(1499 - y)), 2000) == 0;
        EXPECT_TRUE(same) << "the pixels the source transferred";
        FreeImage_Unload(file);
    }
}

// The sensor fails: kestrix-scan, as a process through the DSM, prints the source's own reason
// (DAT_STATUSUTF8 after the close request) and exits with "the source failed", not "cancelled".
struct FailureCase {
    const char* name;
    const char* variable; // the virtual detector's fault
    const char* value;
    const char* reason;   // the start of the text kestrix-scan prints
    const char* condition;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class SourceFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SourceFailure, ScanPrintsTheReasonAndSaysTheSourceFailed)
{
    const FailureCase& c = GetParam();
    SensorJob job(1);
    platform::setEnvironment(c.variable, c.value);
    platform::ProgramOptions options;
    options.outputFile = job.file("scan.txt");
    const int code = platform::runProgram(twaintest::outDir() + "/kestrix-scan",
                                          {"--twain-dir", twaintest::outDir(), "-s", "Tavrendel Kestrix Sensor", "--timeout",
                                           "60", "-o", job.file("x.png")},
                                          options);
    platform::unsetEnvironment(c.variable);
    const std::vector<unsigned char> text = fileBytes(options.outputFile);
    const std::string output(text.begin(), text.end());
    EXPECT_EQ(code, 7) << output;
    EXPECT_NE(output.find(std::string("the source failed: ") + c.reason), std::string::npos) << output;
    EXPECT_NE(output.find(job.sensor()), std::string::npos) << "names the sensor's folder: " << output;
    EXPECT_NE(output.find(c.condition), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(job.file("x.png")));
}

INSTANTIATE_TEST_SUITE_P(Faults, SourceFailure, ::testing::Values(
    FailureCase{"Unplugged", "KESTRIX_SIM_REFUSE_CONNECT", "34", "Communication device not found [34]",
                "TWCC_CHECKDEVICEONLINE"},
    FailureCase{"OfflineWhileArmed", "KESTRIX_SIM_DROP_OFFLINE_MS", "300", "Fail to acquire an image [-8]",
                "TWCC_OPERATIONERROR"}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

// Programs that enhance the image themselves get the corrected, unenhanced image: level 0 from
// "Twain.ini" or from the application's own capability, whose choice is not written into the
// sensor's settings. The level each image had is readable with it.
struct LevelCase {
    const char* name;
    int iniLevel;
    int applicationLevel; // -1: the application does not set it
    int used;
    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class EnhancementLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(EnhancementLevel, LevelZeroDeliversTheCorrectedImageAndEachImageSaysItsLevel)
{
    const LevelCase& c = GetParam();
    SensorJob job(1, c.iniLevel);
    ASSERT_TRUE(job.open());
    TwainApp& app = job.app;
    TW_UINT32 value = 0;
    ASSERT_TRUE(app.current(CUSTCAP_POSTPROCESS_USED, value));
    EXPECT_EQ(TW_INT16(value & 0xffff), -1) << "no image yet";
    if (c.applicationLevel >= 0) {
        ASSERT_EQ(app.set(CUSTCAP_POSTPROCESS_LEVEL, TWTY_INT16, TW_UINT32(c.applicationLevel)), TWRC_SUCCESS);
    }
    ASSERT_EQ(app.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(app.set(ICAP_BITDEPTH, TWTY_UINT16, 16), TWRC_SUCCESS);
    ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_TRUE(job.acquire());
    ASSERT_TRUE(app.current(CUSTCAP_POSTPROCESS_USED, value));
    EXPECT_EQ(TW_INT16(value & 0xffff), c.used);

    TW_UINT32 bytesPerRow = 0;
    const std::vector<unsigned char> rows = job.memoryTransfer(bytesPerRow);
    const std::vector<float> saved = job.deliveredImage(c.used, true);
    ASSERT_EQ(rows.size(), saved.size() * 2);
    std::vector<std::uint16_t> words(saved.size());
    std::memcpy(words.data(), rows.data(), rows.size());
    std::vector<std::uint16_t> expected;
    if (c.used > 0) {
        expected = stretched16(saved, 1000);
    } else { // the corrected detector values themselves, last row first
        expected.resize(saved.size());
        for (std::size_t line = 0; line < 1500; ++line)
            for (std::size_t x = 0; x < 1000; ++x)
                expected[line * 1000 + x] =
                    std::uint16_t(std::min(std::max(saved[(1499 - line) * 1000 + x], 0.0f), 65535.0f));
    }
    EXPECT_TRUE(words == expected);
    job.finish();
    // The sensor's own setting is the operator's: the application's choice is not saved.
    std::ifstream ini(job.sensor() + "/Twain.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Post_Process=" + std::to_string(c.iniLevel)), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Levels, EnhancementLevel, ::testing::Values(
    LevelCase{"FromTheSensorsSettings", 3, -1, 3},
    LevelCase{"OffInTheSensorsSettings", 0, -1, 0},
    LevelCase{"OffByTheApplication", 3, 0, 0},
    LevelCase{"ChosenByTheApplication", 0, 5, 5}),
    [](const ::testing::TestParamInfo<LevelCase>& row) { return std::string(row.param.name); });

// An imaging program's console stays quiet: kestrix-scan, as a process, prints its own report
// and nothing of the source's, the sensor library's or the TIFF library's, even through a TIFF
// file transfer. The source's log file has it all: the sensor, the settings, each phase's time.
TEST(QuietConsole, TheSourceLogsToItsFileOnly)
{
    SensorJob job(1);
    const std::string tiff = job.file("q.tif");
    platform::ProgramOptions options;
    options.outputFile = job.file("scan.txt");
    const int code = platform::runProgram(twaintest::outDir() + "/kestrix-scan",
                                          {"--twain-dir", twaintest::outDir(), "-s", "Tavrendel Kestrix Sensor", "-x",
                                           "file", "--file-format", "tiff", "-o", tiff},
                                          options);
    const std::vector<unsigned char> text = fileBytes(options.outputFile);
    const std::string output(text.begin(), text.end());
    ASSERT_EQ(code, 0) << output;
    for (const char* foreign : {"ds: ", "Load libray", "//////", "Waiting for acquiring", "TIFFFieldWithTag"})
        EXPECT_EQ(output.find(foreign), std::string::npos) << foreign << "\n" << output;

    std::string log;
    const std::filesystem::path folder = std::filesystem::path(platform::environment("KESTRIX_DATA_ROOT")) / "Kestrix" /
                                         "TwainDS" / "{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::vector<unsigned char> bytes = fileBytes(entry.path().string());
        log.append(bytes.begin(), bytes.end());
    }
    const std::vector<std::string> expected{
        "Load libray\t\t\t[Yes]", "//////////////////start//////////////////////",
        "[SIZE 1], work directory " + job.sensor() + ";",
        "; trigger mode 6, threshold 50 uGy/s (index 2), delay 500, post-processing 3, save raw on; TWPT_GRAY, 8 bits",
        "ds: acquisition done: sensor KX111-000001 [SIZE 1], 1000 x 1500; connect ", " ms, pipeline ", " ms; total "};
    for (const std::string& line : expected)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
