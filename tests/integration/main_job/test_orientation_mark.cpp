// The virtual sensor's orientation mark, a dense disc 2 mm wide whose centre lies 3 mm from the
// left and from the top edge of the picture the application receives, is found there in every
// transfer an application can choose through our DSM (native, memory, BMP and TIFF file; 8 and
// 16 bits; both sensors): no transfer mirrors or turns the X-ray.

#include "tests/integration/main_job/sensor_job.h"
#include "tests/support/orientation_mark.h"
#include "twain/fix32.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using orientation::Corner;
using orientation::GreyImage;
using sensorjob::SensorJob;
using twaintest::TwainApp;

// The chosen value steers both halves of a test: setUpTransfer negotiates it before the
// acquisition and transfer reads the result afterwards. Bmp and Tiff share TWSX_FILE and differ
// only in the file format.
enum class Mechanism { Native, Memory, Bmp, Tiff };

struct MarkCase {
    const char* name;
    int size;
    int bits;
    int level;  // post-processing
    Mechanism mechanism;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of a dump of its bytes.
    friend void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }
};

// The native transfer's bitmap, rows bottom-up and padded to four bytes.
GreyImage fromDib(const unsigned char* dib, int width, int height)
{
    // The header fields are copied out with memcpy, so the pointer needs no particular alignment.
    // Offset 0 holds the header's size and offset 32 the number of palette entries used.
    std::uint32_t headerBytes = 0, colours = 0;
    std::memcpy(&headerBytes, dib, 4);
    std::memcpy(&colours, dib + 32, 4);
    // A colour count of zero means the full palette of an 8-bit bitmap. With a 40-byte header the
    // pixels then start at 40 + 4 * 256 = 1064.
    const unsigned char* bits = dib + headerBytes + 4 * (colours ? colours : 256);
    // Rounds the row up to a multiple of four: a width of 1000 stays 1000, 1001 would become 1004.
    const std::size_t stride = (std::size_t(width) + 3) / 4 * 4;
    GreyImage image(width, height);
    // Row 0 of the result is read from stored row height - 1. Without this flip an upright picture
    // would show its mark at the bottom left.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at(x, y) = bits[std::size_t(height - 1 - y) * stride + std::size_t(x)];
    return image;
}

GreyImage fromFile(const std::string& path, FREE_IMAGE_FORMAT format)
{
    FIBITMAP* file = FreeImage_Load(format, path.c_str(), 0);
    // A file that cannot be loaded becomes an empty image, which the caller's width check then
    // reports.
    if (!file)
        return GreyImage(0, 0);
    const int width = int(FreeImage_GetWidth(file)), height = int(FreeImage_GetHeight(file));
    // Samples are two bytes wide only for FIT_UINT16; any other type is read as one byte per
    // pixel.
    const bool sixteen = FreeImage_GetImageType(file) == FIT_UINT16;
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y) {  // FreeImage keeps the rows bottom-up
        const BYTE* line = FreeImage_GetScanLine(file, height - 1 - y);
        for (int x = 0; x < width; ++x)
            image.at(x, y) = sixteen ? reinterpret_cast<const std::uint16_t*>(line)[x] : line[x];
    }
    // The pixels have been copied into the GreyImage by now, so the result does not depend on the
    // FreeImage bitmap.
    FreeImage_Unload(file);
    return image;
}

GreyImage fromRows(const std::vector<unsigned char>& rows, int width, int height, int bits)
{
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, so this is a pixel index, doubled below for
            // 16 bits. Samples have their low byte first: bytes 0x34, 0x12 give 0x1234.
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            image.at(x, y) = bits == 16 ? (rows[2 * i] | rows[2 * i + 1] << 8) : rows[i];
        }
    return image;
}

// Sets the transfer up (before the acquisition).
void setUpTransfer(SensorJob& job, Mechanism mechanism, int bits, const std::string& path)
{
    TwainApp& app = job.app;
    // The depth can be set while the mechanism is still native, because the combination is judged
    // at the enable. A failed ASSERT leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE
    // around its calls.
    ASSERT_EQ(app.set(ICAP_BITDEPTH, TWTY_UINT16, TW_UINT32(bits)), TWRC_SUCCESS);
    // Negotiated as a program must: the enable refuses 16 bits for the native transfer.
    if (mechanism == Mechanism::Memory) {
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    }
    // A file transfer takes its name and format from this setup, not from the transfer call, so
    // both must be in place before the image is fetched. Native needs neither branch.
    if (mechanism == Mechanism::Bmp || mechanism == Mechanism::Tiff) {
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
        TW_SETUPFILEXFER setup{};
        twaintest::setText(setup.FileName, sizeof setup.FileName, path.c_str());
        setup.Format = mechanism == Mechanism::Bmp ? TWFF_BMP : TWFF_TIFF;
        ASSERT_EQ(app.ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    }
}

// The announced image, transferred: top row first.
GreyImage transfer(SensorJob& job, Mechanism mechanism, int bits, int width, int height, const std::string& path)
{
    TwainApp& app = job.app;
    switch (mechanism) {
    case Mechanism::Native: {
        TW_HANDLE dib = nullptr;
        // EXPECT is used because ASSERT cannot return from a function that has a result. The null
        // check below then stops a failed transfer from being read.
        EXPECT_EQ(app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        if (!dib)
            return GreyImage(0, 0);
        // fromDib copies the pixels while the handle is locked. The application owns the handle
        // after the transfer, so it unlocks and frees it here.
        GreyImage image = fromDib(static_cast<const unsigned char*>(app.memory.DSM_MemLock(dib)), width, height);
        app.memory.DSM_MemUnlock(dib);
        app.memory.DSM_MemFree(dib);
        return image;
    }
    case Mechanism::Memory: {
        TW_UINT32 bytesPerRow = 0;
        const std::vector<unsigned char> rows = job.memoryTransfer(bytesPerRow);
        // fromRows indexes without checks, so the byte count must match exactly: 1000 x 1500 at 16
        // bits is 3,000,000 bytes.
        if (rows.size() != std::size_t(width) * std::size_t(height) * std::size_t(bits / 8))
            return GreyImage(0, 0);
        return fromRows(rows, width, height, bits);
    }
    case Mechanism::Bmp:
    case Mechanism::Tiff:
        // No data is passed: the source writes to the file named in setUpTransfer, which must be
        // the same path that is read back here.
        EXPECT_EQ(app.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        return fromFile(path, mechanism == Mechanism::Bmp ? FIF_BMP : FIF_TIFF);
    }
    return GreyImage(0, 0);
}

class OrientationMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(OrientationMark, AtTheTopLeftCornerOfEveryTransfer)
{
    const MarkCase& c = GetParam();
    SensorJob job(c.size, c.level);
    ASSERT_TRUE(job.open());
    // Native and memory cases also get a path, but nothing is written to it or read from it.
    const std::string path = job.file(c.mechanism == Mechanism::Bmp ? "x.bmp" : "x.tif");
    ASSERT_NO_FATAL_FAILURE(setUpTransfer(job, c.mechanism, c.bits, path));
    ASSERT_TRUE(job.acquire());
    const int width = int(job.width()), height = int(job.height());
    const GreyImage image = transfer(job, c.mechanism, c.bits, width, height, path);
    // A failed transfer comes back as a 0 x 0 image, so the size is asserted before the mark is
    // looked for.
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    EXPECT_EQ(orientation::markedCorner(image), Corner::TopLeft) << orientation::describeMarks(image);
    job.finish();
}

// The 16-bit rows use only memory and TIFF, since native is refused at that depth. The lambda
// turns each name into the test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Transfers, OrientationMark, ::testing::Values(
    MarkCase{"LargeNative8", 2, 8, 3, Mechanism::Native},
    MarkCase{"LargeMemory8", 2, 8, 3, Mechanism::Memory},
    MarkCase{"LargeBmp8", 2, 8, 3, Mechanism::Bmp},
    MarkCase{"LargeTiff16", 2, 16, 3, Mechanism::Tiff},
    MarkCase{"SmallNative8", 1, 8, 3, Mechanism::Native},
    MarkCase{"SmallTiff8", 1, 8, 3, Mechanism::Tiff},
    MarkCase{"SmallMemory16", 1, 16, 3, Mechanism::Memory}),
    [](const ::testing::TestParamInfo<MarkCase>& row) { return std::string(row.param.name); });

struct TurnCase {
    const char* name;
    int degrees;  // ICAP_ROTATION, clockwise
    int bits;
    Mechanism mechanism;
    // Turning clockwise moves the top left corner to the top right at 90 degrees, the bottom right
    // at 180 and the bottom left at 270.
    Corner mark;  // where the mark is then
    friend void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }
};

class Rotation : public ::testing::TestWithParam<TurnCase> {};

// The small sensor (1000 x 1500 pixels, 0.787 x 1.181 inches) turned clockwise: the description,
// the layout and every transfer show the turned picture, the mark at the turned corner.
TEST_P(Rotation, TurnsTheDescriptionTheLayoutAndThePicture)
{
    const TurnCase& c = GetParam();
    SensorJob job(1);
    ASSERT_TRUE(job.open());
    TwainApp& app = job.app;
    ASSERT_EQ(app.set(ICAP_ROTATION, TWTY_FIX32, fix32ToItem(doubleToFix32(c.degrees))), TWRC_SUCCESS);
    // A quarter or three-quarter turn swaps the sides: 1000 x 1500 becomes 1500 x 1000. A half
    // turn keeps them.
    const bool across = c.degrees == 90 || c.degrees == 270;
    const int width = across ? 1500 : 1000, height = across ? 1000 : 1500;
    TW_IMAGELAYOUT layout{};
    // The layout is read before anything is acquired, so it must follow from the negotiated
    // rotation alone.
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    // 1000 / 1270 is 0.7874, but the layout holds thousandths. The tolerance is tight enough to
    // require the rounded 0.787.
    EXPECT_NEAR(fix32ToDouble(layout.Frame.Right), across ? 1.181 : 0.787, 1e-4);
    EXPECT_NEAR(fix32ToDouble(layout.Frame.Bottom), across ? 0.787 : 1.181, 1e-4);

    const std::string path = job.file("turned.tif");
    ASSERT_NO_FATAL_FAILURE(setUpTransfer(job, c.mechanism, c.bits, path));
    ASSERT_TRUE(job.acquire());
    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, width);
    EXPECT_EQ(info.ImageLength, height);
    const GreyImage image = transfer(job, c.mechanism, c.bits, width, height, path);
    ASSERT_EQ(image.width(), width);
    EXPECT_EQ(orientation::markedCorner(image), c.mark) << orientation::describeMarks(image);
    job.finish();
}

INSTANTIATE_TEST_SUITE_P(Turns, Rotation, ::testing::Values(
    TurnCase{"None", 0, 8, Mechanism::Memory, Corner::TopLeft},
    TurnCase{"QuarterNative8", 90, 8, Mechanism::Native, Corner::TopRight},
    TurnCase{"HalfMemory16", 180, 16, Mechanism::Memory, Corner::BottomRight},
    TurnCase{"ThreeQuartersTiff16", 270, 16, Mechanism::Tiff, Corner::BottomLeft},
    TurnCase{"ThreeQuartersBmp8", 270, 8, Mechanism::Bmp, Corner::BottomLeft}),
    [](const ::testing::TestParamInfo<TurnCase>& row) { return std::string(row.param.name); });

// The test chart does not turn: a turn is refused, not accepted and ignored.
TEST(Rotation, TheTestChartRefusesToTurn)
{
    // Declared before the application so that it is destroyed after it.
    testsupport::SourceDataFolder data(false);
    TwainApp app;
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    EXPECT_EQ(app.set(ICAP_ROTATION, TWTY_FIX32, fix32ToItem(doubleToFix32(90))), TWRC_FAILURE);
    // The condition belongs to the call that just failed, so it is read before any other request.
    EXPECT_EQ(app.sourceCondition(), TWCC_BADVALUE);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
}

} // namespace
