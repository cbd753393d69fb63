// The virtual sensor's orientation mark, a dense disc 2 mm wide whose centre lies 3 mm from the
// left and from the top edge of the picture the application receives, is found there in every
// transfer an application can choose through our DSM (native, memory, BMP and TIFF file; 8 and
// 16 bits; both sensors): no transfer mirrors or turns the X-ray.

#include "tests/integration/main_job/sensor_job.h"
#include "tests/support/orientation_mark.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using orientation::Corner;
using orientation::GreyImage;
using sensorjob::SensorJob;
using twaintest::TwainApp;

enum class Mechanism { Native, Memory, Bmp, Tiff };

struct MarkCase {
    const char* name;
    int size;
    int bits;
    int level;  // post-processing
    Mechanism mechanism;
    friend void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }
};

// The native transfer's bitmap, rows bottom-up and padded to four bytes.
GreyImage fromDib(const unsigned char* dib, int width, int height)
{
    std::uint32_t headerBytes = 0, colours = 0;
    std::memcpy(&headerBytes, dib, 4);
    std::memcpy(&colours, dib + 32, 4);
    const unsigned char* bits = dib + headerBytes + 4 * (colours ? colours : 256);
    const std::size_t stride = (std::size_t(width) + 3) / 4 * 4;
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at(x, y) = bits[std::size_t(height - 1 - y) * stride + std::size_t(x)];
    return image;
}

GreyImage fromFile(const std::string& path, FREE_IMAGE_FORMAT format)
{
    FIBITMAP* file = FreeImage_Load(format, path.c_str(), 0);
    if (!file)
        return GreyImage(0, 0);
    const int width = int(FreeImage_GetWidth(file)), height = int(FreeImage_GetHeight(file));
    const bool sixteen = FreeImage_GetImageType(file) == FIT_UINT16;
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y) {  // FreeImage keeps the rows bottom-up
        const BYTE* line = FreeImage_GetScanLine(file, height - 1 - y);
        for (int x = 0; x < width; ++x)
            image.at(x, y) = sixteen ? reinterpret_cast<const std::uint16_t*>(line)[x] : line[x];
    }
    FreeImage_Unload(file);
    return image;
}

GreyImage fromRows(const std::vector<unsigned char>& rows, int width, int height, int bits)
{
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            image.at(x, y) = bits == 16 ? (rows[2 * i] | rows[2 * i + 1] << 8) : rows[i];
        }
    return image;
}

class OrientationMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(OrientationMark, AtTheTopLeftCornerOfEveryTransfer)
{
    const MarkCase& c = GetParam();
    SensorJob job(c.size, c.level);
    ASSERT_TRUE(job.open());
    TwainApp& app = job.app;
    ASSERT_EQ(app.set(ICAP_BITDEPTH, TWTY_UINT16, TW_UINT32(c.bits)), TWRC_SUCCESS);
    const std::string path = job.file(c.mechanism == Mechanism::Bmp ? "x.bmp" : "x.tif");
    if (c.mechanism == Mechanism::Bmp || c.mechanism == Mechanism::Tiff) {
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
        TW_SETUPFILEXFER setup{};
        twaintest::setText(setup.FileName, sizeof setup.FileName, path.c_str());
        setup.Format = c.mechanism == Mechanism::Bmp ? TWFF_BMP : TWFF_TIFF;
        ASSERT_EQ(app.ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    }
    ASSERT_TRUE(job.acquire());
    const int width = int(job.width()), height = int(job.height());

    GreyImage image(0, 0);
    switch (c.mechanism) {
    case Mechanism::Native: {
        TW_HANDLE dib = nullptr;
        ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        image = fromDib(static_cast<const unsigned char*>(app.memory.DSM_MemLock(dib)), width, height);
        app.memory.DSM_MemUnlock(dib);
        app.memory.DSM_MemFree(dib);
        break;
    }
    case Mechanism::Memory: {
        TW_UINT32 bytesPerRow = 0;
        const std::vector<unsigned char> rows = job.memoryTransfer(bytesPerRow);
        ASSERT_EQ(rows.size(), std::size_t(width) * std::size_t(height) * std::size_t(c.bits / 8));
        image = fromRows(rows, width, height, c.bits);
        break;
    }
    case Mechanism::Bmp:
    case Mechanism::Tiff:
        ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        image = fromFile(path, c.mechanism == Mechanism::Bmp ? FIF_BMP : FIF_TIFF);
        break;
    }
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    const std::string found = orientation::describeMarks(image);
    EXPECT_EQ(orientation::markedCorner(image), Corner::TopLeft) << found;
    job.finish();
}

INSTANTIATE_TEST_SUITE_P(Transfers, OrientationMark, ::testing::Values(
    MarkCase{"LargeNative8", 2, 8, 3, Mechanism::Native},
    MarkCase{"LargeMemory8", 2, 8, 3, Mechanism::Memory},
    MarkCase{"LargeBmp8", 2, 8, 3, Mechanism::Bmp},
    MarkCase{"LargeTiff16", 2, 16, 3, Mechanism::Tiff},
    MarkCase{"SmallNative8", 1, 8, 3, Mechanism::Native},
    MarkCase{"SmallTiff8", 1, 8, 3, Mechanism::Tiff},
    MarkCase{"SmallMemory16", 1, 16, 3, Mechanism::Memory}),
    [](const ::testing::TestParamInfo<MarkCase>& row) { return std::string(row.param.name); });

} // namespace
