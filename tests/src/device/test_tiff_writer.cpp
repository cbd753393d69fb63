/*
 * Checks CTiffWriter both byte by byte and through FreeImage as an independent reader. The calls
 * follow a fixed path: construct with the geometry, set the resolution if needed, write the
 * header, write the rows, then close. Only close puts the file under its final name, so a test
 * reads the result after that, and the last test shows what remains when it is left out.
 */
#include "device/tiff_writer.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Binary mode keeps each byte as stored; a file that cannot be opened gives an empty vector, which
// the size checks then catch.
std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes with the lowest first, so C8 00 00 00 gives 200. The top byte is cast before
// its shift so that it cannot land in the sign bit of an int. The caller makes sure that i + 3
// lies inside the vector.
std::uint32_t at32(const std::vector<unsigned char>& b, std::size_t i)
{
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24;
}

// One row per writeData, as the transfer writes it; FreeImage (libtiff) must read it back.
TEST(TiffWriter, WritesAHeaderThatReadersUnderstand)
{
    struct Case { std::uint16_t bits; std::uint32_t width, rowBytes; int fiBpp; };
    // The row sizes carry no padding: 3 pixels of 24 bits take 9 bytes, and 10 pixels of 1 bit
    // take (10 + 7) / 8 = 2.
    const Case cases[] = {{8, 5, 5, 8}, {24, 3, 9, 24}, {1, 10, 2, 1}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const std::string path = dir.filePath("x.tif").toStdString();
        const std::uint32_t length = 4;
        {
            CTiffWriter writer(path, c.width, length, c.bits, c.rowBytes);
            // Different values for the two directions would reveal a swap in the header.
            writer.setXResolution(200, 1);
            writer.setYResolution(150, 1);
            ASSERT_TRUE(writer.writeHeader());
            for (std::uint32_t y = 0; y < length; ++y) {
                // Each row has its own value, 0, 40, 80 and 120, so the order of the rows can be
                // checked after reading.
                std::vector<unsigned char> row(c.rowBytes, static_cast<unsigned char>(40 * y));
                ASSERT_TRUE(writer.writeData(row.data(), row.size()));
            }
            ASSERT_TRUE(writer.close());
        }
        const auto bytes = fileBytes(path);
        ASSERT_EQ(bytes.size(), CTiffWriter::kHeaderBytes + length * c.rowBytes) << c.bits;
        // The length 4 is given because the signature ends in a zero byte, which would otherwise
        // cut the string to three characters.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4));
        EXPECT_EQ(at32(bytes, 4), 8u);
        EXPECT_EQ(bytes[8], 12);
        // The directory starts at 8 with a two-byte count and 12 entries of 12 bytes, so the link
        // to a next directory is at 8 + 2 + 144 = 154; zero means there is none. The two
        // resolutions follow at 158 and 166, each as numerator and denominator.
        EXPECT_EQ(at32(bytes, 154), 0u);
        EXPECT_EQ(at32(bytes, 158), 200u);
        EXPECT_EQ(at32(bytes, 166), 150u);

        FIBITMAP* read = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
        ASSERT_NE(read, nullptr) << c.bits;
        EXPECT_EQ(FreeImage_GetWidth(read), c.width);
        EXPECT_EQ(FreeImage_GetHeight(read), length);
        EXPECT_EQ(static_cast<int>(FreeImage_GetBPP(read)), c.fiBpp);
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(read), static_cast<unsigned>(200 * 39.37 + 0.5));
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(read), static_cast<unsigned>(150 * 39.37 + 0.5));
        if (c.bits == 8) {  // top row first: FreeImage's last scan line is the file's first row
            EXPECT_EQ(FreeImage_GetScanLine(read, length - 1)[0], 0);
            EXPECT_EQ(FreeImage_GetScanLine(read, 0)[0], 120);
        }
        FreeImage_Unload(read);
    }
}

TEST(TiffWriter, DefaultResolutionIsOneHundred)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("d.tif").toStdString();
    {
        CTiffWriter writer(path, 1, 1, 8, 1);
        writer.writeHeader();
        // Closing succeeds although the announced row was never written; the file then consists of
        // the header alone.
        ASSERT_TRUE(writer.close());
    }
    const auto bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), CTiffWriter::kHeaderBytes);
    EXPECT_EQ(at32(bytes, 158), 100u);
    EXPECT_EQ(at32(bytes, 162), 1u);
}

TEST(TiffWriter, MissingFolderFailsAtTheFirstWrite)
{
    CTiffWriter writer("/nonexistent-folder/x.tif", 2, 2, 8, 2);
    // The header call still reports success for a folder that does not exist; the failure appears
    // with the first row, and close reports it again.
    EXPECT_TRUE(writer.writeHeader());
    const unsigned char row[2] = {1, 2};
    EXPECT_FALSE(writer.writeData(row, sizeof row));
    EXPECT_FALSE(writer.close());
}

// The image takes its name only when complete: until close an old file of that name stays as it
// was, a writer given up leaves nothing, and a link at the name is replaced, not written through.
TEST(TiffWriter, TheFileTakesItsNameOnlyWhenComplete)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.tif").toStdString();
    const std::string victim = dir.filePath("victim.txt").toStdString();
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // writer starts.
    std::ofstream(victim) << "operator's";
    std::ofstream(path) << "old image";
    const unsigned char row[2] = {1, 2};
    {
        CTiffWriter writer(path, 2, 1, 8, 2);
        writer.writeHeader();
        ASSERT_TRUE(writer.writeData(row, sizeof row));
        const auto before = fileBytes(path);
        EXPECT_EQ(std::string(before.begin(), before.end()), "old image");
    } // given up: no close
    const auto kept = fileBytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old image");
    // The two are victim.txt and x.tif; a working file left behind by the abandoned writer would
    // raise the count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // The name must be free before a link to the victim can be created there.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    ASSERT_TRUE(QFile::link(QString::fromStdString(victim), QString::fromStdString(path)));
    CTiffWriter writer(path, 2, 1, 8, 2);
    writer.writeHeader();
    ASSERT_TRUE(writer.writeData(row, sizeof row));
    ASSERT_TRUE(writer.close());
    EXPECT_FALSE(QFileInfo(QString::fromStdString(path)).isSymLink());
    EXPECT_EQ(fileBytes(path).size(), CTiffWriter::kHeaderBytes + 2);
    const auto untouched = fileBytes(victim);
    // Writing through the link would have replaced this text with the image.
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "operator's");
}

} // namespace
