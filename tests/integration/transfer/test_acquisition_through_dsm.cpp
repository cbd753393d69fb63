// The data source driven through our DSM exactly as a TWAIN application drives it: open,
// enable, the image announced by callback, its description, the transfer by one mechanism
// (native, memory, BMP file, TIFF file), the end of the transfer, disable and close. For each
// pixel type the delivered pixels are compared with the test chart.

#include "tests/support/twain_app.h"
#include "tests/support/source_data_folder.h"
#include "tests/integration/transfer/reference_image.h"
#include "src/device/test_image/test_chart.h"

#include "twain/fix32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace twaintest;

namespace {

constexpr int kWaitMs = 30000;
// Without a work directory the source delivers the whole chart at its pixel size; the
// negotiated resolution is what the image description and the files report.
constexpr int kDpi = 100;
// The chart's own constants, so the sizes expected of the image description, the strips, the DIB
// and the files all follow the chart.
constexpr int kWidth = test_chart::kWidth, kLength = test_chart::kHeight;

// One row of the parameter table. bitsPerPixel is checked against the source's image description,
// while the reference image derives its own depth from pixelType, so the two have to agree.
struct PixelCase {
    TW_UINT16 pixelType;
    int bitsPerPixel;
    const char* name;
};

// Holds what one connection needs. connect() is called once per mechanism and replaces both the
// data folder and the application, so no acquisition inherits capabilities set on an earlier
// connection; only the folder for transferred files lasts for the whole test.
class ThroughDsm : public ::testing::TestWithParam<PixelCase> {
protected:
    void SetUp() override { platform::setEnvironment("KESTRIX_TWAIN_DIR", outDir().c_str()); }
    void TearDown() override
    {
        platform::unsetEnvironment("KESTRIX_TWAIN_DIR");
        data.reset();
    }

    // A new application with the source open: a fresh connection, with "Show UI?" off.
    void connect()
    {
        // Destroys the old folder before its successor is made. Assignment alone would construct
        // the new one first and run the old one's destructor last.
        data.reset();
        data = std::make_unique<testsupport::SourceDataFolder>();
        app = std::make_unique<TwainApp>();
        ASSERT_TRUE(app->loaded());
        ASSERT_EQ(app->openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(app->openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
        ASSERT_EQ(app->registerCallback(), TWRC_SUCCESS);
    }

    void endTransferExpecting(int count)
    {
        TW_PENDINGXFERS pending;
        ASSERT_EQ(app->endTransfer(pending), TWRC_SUCCESS);
        // The unary plus passes a promoted copy: gtest takes its operands by reference, which
        // cannot bind to a field of a packed TWAIN structure. The other checks on structure fields
        // do the same.
        EXPECT_EQ(+pending.Count, count);
    }

    std::unique_ptr<testsupport::SourceDataFolder> data;
    std::unique_ptr<TwainApp> app;
    TempFolder folder{"transfer"};
};

// Bytes per row rounded up to a multiple of four, as DIB rows are. With 10 pixels of 24 bits: (240
// + 31) / 32 * 4 = 32, where the reference's unpadded row has 30.
int paddedRowBytes(int bits) { return (bits * kWidth + 31) / 32 * 4; }

// Row y of a delivered image, in the reference's byte order, against the reference row.
void expectRow(const reference::Image& expected, int y, const unsigned char* row, bool rgbOrder,
               const char* mechanism)
{
    // The reference is blue-green-red, so only 24-bit rows delivered red first need the swapped
    // comparison; everything else can be compared as raw bytes.
    if (expected.bitsPerPixel == 24 && rgbOrder) {
        for (int x = 0; x < expected.width; ++x) {
            const unsigned char* want = expected.row(y) + 3 * x;
            const unsigned char* got = row + 3 * x;
            ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0])
                << mechanism << " row " << y << " column " << x;
        }
        return;
    }
    // Only the reference's unpadded length is compared, so filler bytes at the end of a delivered
    // row are ignored.
    ASSERT_EQ(std::memcmp(row, expected.row(y), expected.rowBytes()), 0) << mechanism << " row " << y;
}

// Takes over the handle: it locks the DIB, checks header, palette and pixels, then unlocks and
// frees it, so the caller must not use it afterwards.
void expectNative(TwainApp& app, TW_HANDLE dib, const reference::Image& expected)
{
    ASSERT_NE(dib, nullptr);
    const auto* p = static_cast<const unsigned char*>(app.memory.DSM_MemLock(dib));
    BITMAPINFOHEADER header;
    std::memcpy(&header, p, sizeof header);
    // Palette entries expected: 2 for black and white, 256 for grey, none for 24-bit colour.
    const int colours = expected.bitsPerPixel == 1 ? 2 : expected.bitsPerPixel == 8 ? 256 : 0;
    EXPECT_EQ(+header.biSize, 40u);
    EXPECT_EQ(+header.biWidth, kWidth);
    EXPECT_EQ(+header.biHeight, kLength);
    EXPECT_EQ(+header.biBitCount, expected.bitsPerPixel);
    EXPECT_EQ(+header.biSizeImage, static_cast<DWORD>(paddedRowBytes(expected.bitsPerPixel) * kLength));
    // Dots per metre rounded to a whole number: 100 * 39.37 + 0.5 = 3937.5, cut to 3937.
    EXPECT_EQ(+header.biXPelsPerMeter, static_cast<LONG>(kDpi * 39.37 + 0.5));
    EXPECT_EQ(+header.biClrUsed, static_cast<DWORD>(colours));
    const unsigned char* palette = p + 40;
    for (int i = 0; i < colours; ++i) {
        // A grey ramp over the whole range: 0 and 255 for two entries, otherwise the index itself.
        const int v = colours == 2 ? 255 * i : i;
        ASSERT_TRUE(palette[4 * i] == v && palette[4 * i + 1] == v && palette[4 * i + 2] == v) << i;
    }
    // Pixels start after the 40-byte header and 4 bytes per palette entry: at 48 for black and
    // white, 1064 for grey, 40 for colour.
    const unsigned char* rows = palette + 4 * colours;
    for (int y = 0; y < kLength && !::testing::Test::HasFatalFailure(); ++y)  // bottom-up
        expectRow(expected, y, rows + static_cast<std::size_t>(kLength - 1 - y) * paddedRowBytes(expected.bitsPerPixel), false, "native");
    app.memory.DSM_MemUnlock(dib);
    app.memory.DSM_MemFree(dib);
}

// Collects the strips into one padded image and compares it only once complete, so the strip
// height is left to the source.
void expectMemory(TwainApp& app, const reference::Image& expected)
{
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(app.ds(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(+setup.MinBufSize, static_cast<TW_UINT32>(paddedRowBytes(expected.bitsPerPixel)));
    std::vector<unsigned char> buffer(setup.Preferred);
    std::vector<unsigned char> image(static_cast<std::size_t>(paddedRowBytes(expected.bitsPerPixel)) * kLength);
    TW_UINT32 nextRow = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    // With at least one row per strip, kLength strips are enough. The bound ends the loop if the
    // source never reports TWRC_XFERDONE, and the check after the loop then fails.
    for (int strips = 0; rc == TWRC_SUCCESS && strips < kLength; ++strips) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
        rc = app.ds(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        // Strips must follow one another from the top without gap or overlap.
        EXPECT_EQ(+xfer.YOffset, nextRow);
        EXPECT_EQ(+xfer.Columns, static_cast<TW_UINT32>(kWidth));
        EXPECT_EQ(+xfer.BytesPerRow, static_cast<TW_UINT32>(paddedRowBytes(expected.bitsPerPixel)));
        EXPECT_EQ(+xfer.BytesWritten, xfer.Rows * xfer.BytesPerRow);
        // Must stop here rather than merely record a failure, because the copy below would write
        // past the end of the image.
        ASSERT_LE(+xfer.YOffset + xfer.Rows, static_cast<TW_UINT32>(kLength));
        std::memcpy(image.data() + static_cast<std::size_t>(xfer.YOffset) * xfer.BytesPerRow, buffer.data(), xfer.BytesWritten);
        nextRow += xfer.Rows;
    }
    ASSERT_EQ(rc, TWRC_XFERDONE);
    ASSERT_EQ(nextRow, static_cast<TW_UINT32>(kLength));
    for (int y = 0; y < kLength && !::testing::Test::HasFatalFailure(); ++y)
        expectRow(expected, y, image.data() + static_cast<std::size_t>(y) * paddedRowBytes(expected.bitsPerPixel), true, "memory");

    // The chart's patches independently of FreeImage: in memory strips colour comes red first.
    if (expected.bitsPerPixel == 24) {
        for (int k = 0; k < 9; ++k) {
            // Samples at x = 72, 216 and so on up to 1224, half a step into each 144-pixel column.
            const int x = 144 * k + 72, y = 200;
            const unsigned char* px = image.data() + static_cast<std::size_t>(y) * paddedRowBytes(24) + 3 * x;
            const test_chart::Rgb c = test_chart::kPatchColours[k];
            EXPECT_TRUE(px[0] == c.r && px[1] == c.g && px[2] == c.b) << "patch " << k;
        }
    }
}

void expectFile(const std::string& path, FREE_IMAGE_FORMAT format, const reference::Image& expected)
{
    FIBITMAP* file = FreeImage_Load(format, path.c_str(), 0);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(file)), kWidth);
    EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(file)), kLength);
    EXPECT_EQ(static_cast<int>(FreeImage_GetBPP(file)), expected.bitsPerPixel);
    // The file stores whole dots per metre, so the value converted back to dots per inch is
    // allowed half a unit of rounding.
    EXPECT_NEAR(FreeImage_GetDotsPerMeterX(file) / 39.37, kDpi, 0.5);
    EXPECT_NEAR(FreeImage_GetDotsPerMeterY(file) / 39.37, kDpi, 0.5);
    // FreeImage holds every format bottom-up in its own (blue-green-red) order.
    const char* name = format == FIF_BMP ? "bmp" : "tiff";
    // An ASSERT inside expectRow leaves only that function; the loop condition is what stops after
    // the first wrong row.
    for (int y = 0; y < kLength && !::testing::Test::HasFatalFailure(); ++y)
        expectRow(expected, y, FreeImage_GetScanLine(file, kLength - 1 - y), false, name);
    FreeImage_Unload(file);
}

enum class Mechanism { Native, Memory, BmpFile, TiffFile };

// One acquisition per mechanism, as an operator with "Show UI?" off gets it: the enable starts
// the acquisition, the image is announced by callback, transferred and ended (nothing pending,
// state 5), and the source then asks to be closed.
TEST_P(ThroughDsm, EveryMechanismDeliversTheChart)
{
    const PixelCase c = GetParam();
    const reference::Image expected = reference::chart(outDir() + "/Tavrendel_Twain.png", c.pixelType);
    // A chart that could not be loaded gives an empty reference of length 0, which ends the test
    // here.
    ASSERT_EQ(expected.length, kLength);

    for (const Mechanism mechanism : {Mechanism::Native, Mechanism::Memory, Mechanism::BmpFile, Mechanism::TiffFile}) {
        SCOPED_TRACE(static_cast<int>(mechanism));
        connect();
        TwainApp& session = *this->app;
        // Capabilities are negotiated in state 4, before the enable, which starts the acquisition
        // at once.
        ASSERT_EQ(session.set(ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType), TWRC_SUCCESS);
        ASSERT_EQ(session.set(ICAP_XRESOLUTION, TWTY_FIX32, fix32ToItem(doubleToFix32(kDpi))), TWRC_SUCCESS);
        ASSERT_EQ(session.set(ICAP_YRESOLUTION, TWTY_FIX32, fix32ToItem(doubleToFix32(kDpi))), TWRC_SUCCESS);
        ASSERT_EQ(session.enable(), TWRC_SUCCESS);
        ASSERT_TRUE(session.waitFor(MSG_XFERREADY, kWaitMs));

        TW_IMAGEINFO info{};
        ASSERT_EQ(session.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(+info.ImageWidth, kWidth);
        EXPECT_EQ(+info.ImageLength, kLength);
        EXPECT_EQ(+info.BitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(+info.PixelType, c.pixelType);
        EXPECT_EQ(+info.SamplesPerPixel, c.pixelType == TWPT_RGB ? 3 : 1);
        EXPECT_DOUBLE_EQ(fix32ToDouble(info.XResolution), kDpi);
        EXPECT_EQ(+info.Compression, TWCP_NONE);

        switch (mechanism) {
        case Mechanism::Native: {
            TW_HANDLE dib = nullptr;
            ASSERT_EQ(session.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
            expectNative(session, dib, expected);
            break;
        }
        case Mechanism::Memory:
            expectMemory(session, expected);
            break;
        case Mechanism::BmpFile:
        case Mechanism::TiffFile: {
            const bool bmp = mechanism == Mechanism::BmpFile;
            const std::string file = folder / (bmp ? "image.bmp" : "image.tif");
            TW_SETUPFILEXFER setup{};
            setText(setup.FileName, sizeof setup.FileName, file.c_str());
            setup.Format = bmp ? TWFF_BMP : TWFF_TIFF;
            ASSERT_EQ(session.ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
            // No data argument: the file's name and format come from the setup sent just before.
            ASSERT_EQ(session.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
            expectFile(file, bmp ? FIF_BMP : FIF_TIFF, expected);
            break;
        }
        }
        // A fatal failure in a helper returns only from the helper, so the test has to stop itself
        // before going on with the session.
        ASSERT_FALSE(HasFatalFailure());
        endTransferExpecting(0);

        // Nothing left: state 5, so a transfer is refused; the source asks to be closed.
        TW_HANDLE dib = nullptr;
        EXPECT_EQ(session.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
        // Asked directly after the refused transfer, since the condition code belongs to the
        // latest failure.
        EXPECT_EQ(session.sourceCondition(), TWCC_SEQERROR);
        EXPECT_TRUE(session.waitFor(MSG_CLOSEDSREQ, kWaitMs));
        // Closing down goes back one state at a time: disable to 4, close the source to 3, close
        // the DSM to 2.
        EXPECT_EQ(session.disable(), TWRC_SUCCESS);
        EXPECT_EQ(session.closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(session.closeDsm(), TWRC_SUCCESS);
    }
}

// Three tests of four acquisitions each; the name becomes the suffix of the test's name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(PixelTypes, ThroughDsm,
                         ::testing::Values(PixelCase{TWPT_BW, 1, "bw"}, PixelCase{TWPT_GRAY, 8, "gray"},
                                           PixelCase{TWPT_RGB, 24, "rgb"}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
