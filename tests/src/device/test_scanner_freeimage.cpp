/*
 * Exercises CScanner_FreeImage from the request to the delivered bytes. A test builds settings
 * with settingsFor, hands them over with applySettings, prepares a picture with acquireFrame, and
 * then checks the prepared size or pulls lines through readLines, often by way of readAll.
 * Settings have to come before acquireFrame, because resolution, pixel type and frame are worked
 * into the prepared picture, and reading before a successful acquireFrame fails. Environment
 * variables belong to the whole process, so the fixture clears two of them before each test.
 */
#include "device/scanner_freeimage.h"
#include "src/device/test_image/test_chart.h"
#include "platform/platform.h"

#include "twain/twain.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Opens the protected state to the tests, and lets them point the scanner at another file.
struct Scanner : CScanner_FreeImage {
    using CScanner_FreeImage::documentsLeft;
    using CScanner_FreeImage::bitmap;
    // std::string::copy writes no terminator, so the zero is set separately at path.size(). The
    // next acquireFrame then looks for this file instead of the chart.
    void useImage(const std::string& path) { path.copy(testImagePath, sizeof testImagePath - 1); testImagePath[path.size()] = '\0'; }
};

// What the connection hands over: 200 dpi, whole image unless a frame is given.
ScanSettings settingsFor(std::uint16_t pixelType, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    // The braces give the fields not set below, such as contrast and brightness, a defined value.
    ScanSettings s{};
    // With singleSheet at 0 the number of images follows CAP_XFERCOUNT; at 1 it is one per enable.
    s.singleSheet = 0;
    s.pixelType = pixelType;
    s.frameLeft = left;
    s.frameTop = top;
    s.frameRight = right;
    s.frameBottom = bottom;
    s.xResolution = s.yResolution = 200;
    s.gamma = 1;
    // The black-and-white test compares against the same 128, so changing it here means changing
    // that check too.
    s.threshold = 128;
    return s;
}

// Pulls up to the given number of lines in chunks, as a transfer would, and returns only the bytes
// delivered. Callers ask for more lines than the frame holds to show that the scanner ends the
// transfer by itself.
std::vector<unsigned char> readAll(CScanner_FreeImage& scanner, std::uint32_t lines)
{
    // The 0xAB filling differs from black, so a zero found later was written by the scanner and
    // not left over from the allocation.
    std::vector<unsigned char> out(static_cast<std::size_t>(lines) * scanner.transferLineBytes(), 0xAB);
    std::uint32_t done = 0;
    while (done < out.size()) {
        std::uint32_t written = 0;
        // A chunk is the largest number of whole lines within 64000 bytes, cut to what is still
        // open: with 1200-byte lines, 64000 / 1200 = 53 lines, or 63600 bytes.
        const std::uint32_t ask = std::min<std::uint32_t>(64000 / scanner.transferLineBytes() * scanner.transferLineBytes(),
                                                          static_cast<std::uint32_t>(out.size()) - done);
        // Success with nothing written marks the end of the frame; without that second check the
        // loop would never finish when more lines are asked for than exist.
        if (!scanner.readLines(out.data() + done, ask, written) || written == 0)
            break;
        done += written;
    }
    // Cutting the buffer lets the callers check the delivered amount through size().
    out.resize(done);
    return out;
}

// Rec. 709 luma, the weights of the 8-bit grey conversion.
int luma(test_chart::Rgb c) { return static_cast<int>(0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b + 0.5); }

class ScannerTest : public ::testing::Test {
protected:
    // The tests share one process, so a value left by an earlier one would change the document
    // count or add console lines here.
    void SetUp() override { qunsetenv("TWAIN_SHOWCONSOLEMESSAGES"); qunsetenv("CAP_XFERCOUNT"); }
};

TEST_F(ScannerTest, ResetGivesTheInitialSettingsAndKeepsToneValues)
{
    Scanner scanner;
    // Each value differs from what a reset gives or from its neighbours, so a field that is
    // wrongly kept or wrongly cleared shows up.
    ScanSettings s = settingsFor(TWPT_GRAY, 1, 2, 3, 4);
    s.singleSheet = 1;
    s.gamma = 2.2f; s.contrast = 5; s.brightness = -7; s.threshold = 99;
    scanner.applySettings(s);
    ASSERT_TRUE(scanner.resetSettings());
    const ScanSettings r = scanner.currentSettings();
    EXPECT_EQ(r.singleSheet, 0);
    EXPECT_EQ(r.pixelType, TWPT_RGB);
    // The OR is zero only if all four edges are zero.
    EXPECT_EQ(r.frameLeft | r.frameTop | r.frameRight | r.frameBottom, 0);
    EXPECT_EQ(r.xResolution, 200.0f);
    EXPECT_EQ(r.yResolution, 200.0f);
    EXPECT_EQ(r.gamma, 2.2f);
    EXPECT_EQ(r.contrast, 5.0f);
    EXPECT_EQ(r.brightness, -7.0f);
    EXPECT_EQ(r.threshold, 99.0f);
}

TEST_F(ScannerTest, DocumentCountFromTheEnvironment)
{
    struct Case { const char* value; std::int16_t expected; };
    const Case cases[] = {
        {"3", 3}, {"1", 1}, {"0", 1}, {"-4", 1}, {"many", 1}, {"", 1},
        {"123456789", 32767},  // nine characters fit, clamped to the 16-bit count
        {"1234567890", 1},     // ten characters do not fit the buffer
        {nullptr, 1},
    };
    for (const Case& c : cases) {
        // The variable is set before the scanner is built, so it is in place whenever the scanner
        // reads it. The null case has to remove it, or the value of the round before would still
        // count.
        if (c.value) qputenv("CAP_XFERCOUNT", c.value); else qunsetenv("CAP_XFERCOUNT");
        Scanner scanner;
        scanner.resetSettings();
        EXPECT_EQ(scanner.maxDocuments, c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(ScannerTest, SingleSheetGivesOneImagePerEnableThenReArms)
{
    // A count of 3 is set on purpose: the single sheet has to win over it and stop after one
    // image.
    qputenv("CAP_XFERCOUNT", "3");
    Scanner scanner;
    scanner.resetSettings();
    ScanSettings s = settingsFor(TWPT_GRAY);
    s.singleSheet = 1;
    scanner.applySettings(s);
    EXPECT_TRUE(scanner.hasDocument());
    ASSERT_TRUE(scanner.acquireFrame());
    EXPECT_FALSE(scanner.hasDocument());  // exhausted: answers false once and re-arms
    EXPECT_TRUE(scanner.hasDocument());

    // With the feeder the environment's count decides.
    s.singleSheet = 0;
    scanner.applySettings(s);
    // Three images follow although one was already taken above, so the earlier image does not
    // count against this run.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(scanner.hasDocument()) << i;
        ASSERT_TRUE(scanner.acquireFrame());
    }
    EXPECT_FALSE(scanner.hasDocument());
}

TEST_F(ScannerTest, SetDocumentCountAcceptsOnlyTheSixteenBitRange)
{
    struct Case { int count; std::int16_t left, max; };
    const Case cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {32766, 32766, 32766},
                          {32767, 5, 5}, {-1, 5, 5}};
    for (const Case& c : cases) {
        Scanner scanner;
        // Starting from 5 makes a refusal visible: a refused count leaves both numbers at 5. The
        // accepted range is 0 to 32766; 32767 is refused although it fits 16 bits, and 0 leaves no
        // document but keeps the maximum at 1.
        scanner.setDocumentCount(5);
        scanner.setDocumentCount(c.count);
        EXPECT_EQ(scanner.documentsLeft, c.left) << c.count;
        EXPECT_EQ(scanner.maxDocuments, c.max) << c.count;
    }
}

TEST_F(ScannerTest, MissingTestImageFailsWithTheErrorLineAndNoBitmap)
{
    Scanner scanner;
    scanner.applySettings(settingsFor(TWPT_GRAY));
    // A first good frame puts a bitmap in place, so the null check below proves that the failed
    // attempt dropped it instead of keeping the old picture.
    ASSERT_TRUE(scanner.acquireFrame());
    scanner.useImage("/nonexistent/Tavrendel_Twain.png");
    platform::setEnvironment("KESTRIX_LOG_CONSOLE", "1");  // the lines reach the console too
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scanner.acquireFrame());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ds: Could not find required file: /nonexistent/Tavrendel_Twain.png\n");
    EXPECT_EQ(scanner.bitmap, nullptr);
    // Starts at 1 so that the zero below must come from readLines, which clears the count even
    // when it fails.
    std::uint32_t written = 1;
    unsigned char line[8000];
    EXPECT_FALSE(scanner.readLines(line, sizeof line, written));
    EXPECT_EQ(written, 0u);
}

TEST_F(ScannerTest, UndecodableFileFailsOnStandardOutput)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Tavrendel_Twain.png").toStdString();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file exists but holds plain text, so the search for the file succeeds and only decoding
    // fails. That message goes to standard output, while the one for a missing file goes to
    // standard error.
    std::fputs("not an image", f);
    std::fclose(f);
    Scanner scanner;
    scanner.applySettings(settingsFor(TWPT_GRAY));
    scanner.useImage(path);
    platform::setEnvironment("KESTRIX_LOG_CONSOLE", "1");  // the lines reach the console too
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scanner.acquireFrame());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ds: Failed - could not acquire image\n");
}

TEST_F(ScannerTest, VerboseLinesOnlyWithTheEnvironmentVariable)
{
    for (const bool verbose : {false, true}) {
        if (verbose) qputenv("TWAIN_SHOWCONSOLEMESSAGES", "1"); else qunsetenv("TWAIN_SHOWCONSOLEMESSAGES");
        Scanner scanner;
        scanner.applySettings(settingsFor(TWPT_GRAY));
        platform::setEnvironment("KESTRIX_LOG_CONSOLE", "1");  // the lines reach the console too
        testing::internal::CaptureStdout();
        ASSERT_TRUE(scanner.acquireFrame());
        const std::string out = testing::internal::GetCapturedStdout();
        // The order of the lines shows the order of the work: the picture is scaled first and
        // converted to the requested pixel type afterwards.
        EXPECT_EQ(out, verbose ? "ds: rescaling... to 1200 x 1800\nds: converting to TWPT_GRAY...\n" : "") << verbose;
    }
}

// The chart is 6.5 x 9 inches at 200 dpi: whole inches times the requested resolution.
TEST_F(ScannerTest, RescalesByWholeInchesAndFillsTheWholeFrame)
{
    struct Case { float dpi; int width, height; };
    // The half inch of width is dropped: at 150 dpi the picture is 6 * 150 = 900 wide and 9 * 150
    // = 1350 high.
    const Case cases[] = {{200, 1200, 1800}, {50, 300, 450}, {150, 900, 1350}, {300, 1800, 2700}};
    for (const Case& c : cases) {
        Scanner scanner;
        ScanSettings s = settingsFor(TWPT_GRAY);
        s.xResolution = s.yResolution = c.dpi;
        scanner.applySettings(s);
        ASSERT_TRUE(scanner.acquireFrame());
        EXPECT_EQ(scanner.preparedWidth(), c.width);
        EXPECT_EQ(scanner.preparedHeight(), c.height);
        const PreparedImage r = scanner.preparedImage();  // right edge 0: the whole image
        EXPECT_EQ(r.frameRight, c.width);
        EXPECT_EQ(r.frameBottom, c.height);
        EXPECT_EQ(scanner.currentSettings().frameRight, 0) << "the request stays what was asked";
        // The bitmap must carry the requested resolution, converted to dots per metre and rounded:
        // 200 * 39.37 + 0.5 cuts to 7874.
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(scanner.bitmap), static_cast<unsigned>(c.dpi * 39.37 + 0.5));
        // Five lines too many are requested, yet exactly width times height bytes arrive: one byte
        // per grey pixel and no padding at the line ends.
        EXPECT_EQ(readAll(scanner, c.height + 5).size(), static_cast<std::size_t>(c.width) * c.height);
    }
}

TEST_F(ScannerTest, LineGeometryPerPixelType)
{
    struct Case { std::uint16_t type; int left, right; std::uint32_t lineBytes; std::int32_t offset; };
    // For a frame from 10 to 110, black and white needs (100 + 7) / 8 = 13 bytes and starts at
    // byte (10 + 7) / 8 = 2; grey takes one byte per pixel and RGB three, for the width and the
    // offset alike.
    const Case cases[] = {
        {TWPT_BW, 10, 110, 13, 2},   // left edge rounded up to the next byte
        {TWPT_BW, 0, 1700, 213, 0},
        {TWPT_GRAY, 10, 110, 100, 10},
        {TWPT_RGB, 10, 110, 300, 30},
    };
    for (const Case& c : cases) {
        Scanner scanner;
        scanner.applySettings(settingsFor(c.type, c.left, 0, c.right, 100));
        ASSERT_TRUE(scanner.acquireFrame());
        EXPECT_EQ(scanner.preparedImage().lineBytes, c.lineBytes) << c.type << " " << c.left;
        EXPECT_EQ(scanner.preparedImage().leftOffsetBytes, c.offset) << c.type << " " << c.left;
    }
}

// Patch k of the chart covers chart columns 144k..144k+143, rows 100..299; at 200 dpi the
// chart's 6 whole inches of width become 1200 pixels, its 9 inches of height stay 1800.
TEST_F(ScannerTest, DeliversChartPixelsTopLineFirstInEachPixelType)
{
    Scanner gray, rgb, bw;
    gray.applySettings(settingsFor(TWPT_GRAY));
    rgb.applySettings(settingsFor(TWPT_RGB));
    bw.applySettings(settingsFor(TWPT_BW));
    ASSERT_TRUE(gray.acquireFrame());
    ASSERT_TRUE(rgb.acquireFrame());
    ASSERT_TRUE(bw.acquireFrame());
    const auto g = readAll(gray, 1800), c = readAll(rgb, 1800), b = readAll(bw, 1800);
    ASSERT_EQ(g.size(), 1200u * 1800);
    ASSERT_EQ(c.size(), 3u * 1200 * 1800);
    ASSERT_EQ(b.size(), 150u * 1800);
    for (int k = 0; k < 9; ++k) {
        const test_chart::Rgb p = test_chart::kPatchColours[k];
        // Samples the middle of each patch, away from edges blurred by scaling. For k = 1 the
        // chart column 144 + 72 = 216 becomes 216 * 1200 / 1300 = 199; row 200 is the middle of
        // rows 100 to 299.
        const std::size_t x = (144 * k + 72) * 1200 / 1300, y = 200;
        // One grey step of tolerance allows for different rounding in luma and in the conversion.
        EXPECT_NEAR(g[y * 1200 + x], luma(p), 1) << k;
        // RGB lines keep the bitmap's own order: blue, green, red.
        EXPECT_EQ(c[(y * 1200 + x) * 3 + 0], p.b) << k;
        EXPECT_EQ(c[(y * 1200 + x) * 3 + 1], p.g) << k;
        EXPECT_EQ(c[(y * 1200 + x) * 3 + 2], p.r) << k;
        // The leftmost pixel sits in the highest bit: x = 199 is byte 24, shifted by 7 - 7 = 0. A
        // set bit means white.
        const bool white = (b[y * 150 + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(white, luma(p) >= 128) << k;
    }
    // The orientation mark is white near the bottom-left, the ramp black at the top-left.
    EXPECT_EQ(g[1760 * 1200 + 37], 255);
    // The same row outside the mark is black, so the 255 before it belongs to the mark and not to
    // a light background.
    EXPECT_EQ(g[1760 * 1200 + 400], 0);
    EXPECT_EQ(g[10 * 1200 + 0], 0);
}

TEST_F(ScannerTest, FrameOutsideTheImageReadsAsZeroLines)
{
    // 600 lines of the 1800-line image, then 300 lines below it; 100 columns beyond its right.
    Scanner scanner;
    scanner.applySettings(settingsFor(TWPT_GRAY, 1100, 1200, 1300, 2100));
    ASSERT_TRUE(scanner.acquireFrame());
    const auto lines = readAll(scanner, 900 + 7);
    ASSERT_EQ(lines.size(), 200u * 900);  // never more than the frame holds
    for (std::size_t y = 0; y < 900; ++y) {
        const unsigned char* row = &lines[y * 200];
        for (int x = 100; x < 200; ++x) {
            ASSERT_EQ(row[x], 0) << y << " " << x;
        }
        if (y >= 600) {
            for (int x = 0; x < 100; ++x) {
                ASSERT_EQ(row[x], 0) << y << " " << x;
            }
        }
    }
    std::uint32_t written = 7;
    // Room for two 200-byte lines, so the zero count below comes from the end of the frame and not
    // from a short buffer.
    unsigned char more[400];
    EXPECT_TRUE(scanner.readLines(more, sizeof more, written));  // the frame is delivered
    EXPECT_EQ(written, 0u);
}

TEST_F(ScannerTest, ReadLinesRefusesMissingOrTooSmallBuffers)
{
    Scanner scanner;
    std::uint32_t written = 9;
    unsigned char buffer[4000];
    EXPECT_FALSE(scanner.readLines(buffer, sizeof buffer, written));  // nothing prepared yet
    EXPECT_EQ(written, 0u);
    scanner.applySettings(settingsFor(TWPT_GRAY));
    ASSERT_TRUE(scanner.acquireFrame());
    written = 9;
    EXPECT_FALSE(scanner.readLines(nullptr, sizeof buffer, written));
    EXPECT_EQ(written, 0u);
    // Index 1199 is the first byte past the 1199 offered, so the marker shows whether a refused
    // call writes beyond its limit.
    buffer[1199] = 0x5A;
    EXPECT_FALSE(scanner.readLines(buffer, 1199, written));
    EXPECT_EQ(buffer[1199], 0x5A);
    // 3599 bytes hold two lines of 1200 and a rest of 1199, which is one byte short of a third
    // line.
    EXPECT_TRUE(scanner.readLines(buffer, 1200 * 2 + 1199, written));
    EXPECT_EQ(written, 2400u);  // whole lines only
}

TEST_F(ScannerTest, UnknownPixelTypeAndEmptyFrameFail)
{
    Scanner scanner;
    scanner.applySettings(settingsFor(7));
    EXPECT_FALSE(scanner.acquireFrame());
    // Left and right are both 50. A right edge of 0 would select the whole image, so the empty
    // frame needs a nonzero edge; it passes acquireFrame and is refused only on reading.
    scanner.applySettings(settingsFor(TWPT_GRAY, 50, 0, 50, 100));  // zero-width frame
    ASSERT_TRUE(scanner.acquireFrame());
    std::uint32_t written = 0;
    unsigned char buffer[100];
    EXPECT_FALSE(scanner.readLines(buffer, sizeof buffer, written));
}

// A file whose stored resolution rounds to 0 dpi is used at its pixel size.
TEST_F(ScannerTest, ImageWithoutResolutionKeepsItsPixelSize)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("flat.bmp").toStdString();
    FIBITMAP* flat = FreeImage_Allocate(300, 120, 24);
    ASSERT_NE(flat, nullptr);
    FreeImage_SetDotsPerMeterX(flat, 0);
    FreeImage_SetDotsPerMeterY(flat, 19);  // 0.48 dpi rounds to 0
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, flat, path.c_str(), 0));
    FreeImage_Unload(flat);

    Scanner scanner;
    scanner.applySettings(settingsFor(TWPT_GRAY));
    scanner.useImage(path);
    platform::setEnvironment("KESTRIX_LOG_CONSOLE", "1");  // the lines reach the console too
    testing::internal::CaptureStderr();
    // The missing resolution is reported but is no failure: the frame is still prepared, at 300 x
    // 120, although 200 dpi was requested.
    ASSERT_TRUE(scanner.acquireFrame());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no usable resolution"), std::string::npos);
    EXPECT_EQ(scanner.preparedWidth(), 300);
    EXPECT_EQ(scanner.preparedHeight(), 120);
}

} // namespace
