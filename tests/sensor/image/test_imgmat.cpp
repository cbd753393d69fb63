// imgmat: empty state, copy rules, element-wise operations, raw files of every element type.

#include "mirelo/imgmat.h"
#include "tests/support/paths.h"
#include "tests/sensor/file_contents.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// The values count up row by row from first: 3 x 2 from 1 gives 1 to 6. As no two are alike, a
// value in the wrong place shows up in a comparison.
imgmat filled(std::uint64_t cols, std::uint64_t rows, float first)
{
    imgmat m(cols, rows, 1);
    for (std::uint64_t i = 0; i < cols * rows; ++i)
        m.data[i] = first + static_cast<float>(i);
    return m;
}

// Reads as many values as the sizes say. It is therefore not for an image that has sizes without
// data, nor for one whose buffer callMemory made smaller.
std::vector<float> values(const imgmat& m)
{
    return std::vector<float>(m.data, m.data + m.cols * m.rows);
}

bool isEmpty(const imgmat& m)
{
    // The channel count of an empty image is 1, not 0.
    return m.data == nullptr && m.cols == 0 && m.rows == 0 && m.channels == 1;
}

TEST(Imgmat, EmptyAndSizedStates)
{
    imgmat empty;
    EXPECT_TRUE(isEmpty(empty));
    EXPECT_EQ(empty.getDataSize(), 0u);

    imgmat m(3, 2, 1);
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(m.cols, 3u);
    EXPECT_EQ(m.rows, 2u);
    EXPECT_EQ(m.getDataSize(), 6u);
    m.clearData();
    EXPECT_TRUE(isEmpty(m));

    // A file constructor whose file is missing keeps the sizes but has no data; clearData then
    // leaves it as it is.
    const testsupport::TempFolder dir("mirelo");
    // After the path come columns, rows, channels, the offset into the file and the element type.
    imgmat sizedOnly((dir / "missing.raw").c_str(), 5, 4, 1, 0, 3);
    EXPECT_EQ(sizedOnly.data, nullptr);
    sizedOnly.clearData();
    EXPECT_EQ(sizedOnly.cols, 5u);
    EXPECT_EQ(sizedOnly.rows, 4u);
    sizedOnly = 3.0f;  // no data: nothing happens
    // These operators change the image itself, so their result can be ignored.
    sizedOnly * 2.0f;
    sizedOnly + 1.0f;
    EXPECT_EQ(sizedOnly.data, nullptr);

    // The constructor with sizes reports an impossible size by throwing, while the one that reads
    // a file does not throw for such sizes.
    EXPECT_THROW(imgmat(std::uint64_t(1) << 15, std::uint64_t(1) << 15, 1), std::bad_alloc)
        << "2^30 values cannot be allocated";
    EXPECT_THROW(imgmat(100000, 100000, 1), std::bad_alloc);
    EXPECT_THROW(imgmat(std::numeric_limits<std::uint64_t>::max(), 2, 1), std::bad_alloc)
        << "no wrap-round to a small buffer";
}

TEST(Imgmat, CopyIsDeepAndFollowsTheSource)
{
    imgmat a = filled(4, 3, 1.0f);
    imgmat b(a);
    ASSERT_NE(b.data, a.data);
    EXPECT_EQ(values(b), values(a));
    // Writing through the copy shows that the buffers are separate by content, not just by
    // address.
    b.data[0] = -1.0f;
    EXPECT_EQ(a.data[0], 1.0f);

    imgmat c = filled(2, 2, 9.0f);
    c = a;
    EXPECT_EQ(c.cols, 4u);
    EXPECT_EQ(values(c), values(a));

    // The pointer is kept to show that self-assignment neither frees nor replaces the buffer.
    const float* before = c.data;
    c = c;  // self-assignment does nothing
    EXPECT_EQ(c.data, before);
    EXPECT_EQ(values(c), values(a));

    c = imgmat();  // from an empty image: no data, empty sizes
    EXPECT_TRUE(isEmpty(c));

    // A source with sizes but no data: the copy gets a buffer of that size, all 0.
    const testsupport::TempFolder dir("mirelo");
    const imgmat sizedOnly((dir / "missing.raw").c_str(), 2, 3, 1, 0, 3);
    imgmat d(sizedOnly);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(values(d), std::vector<float>(6, 0.0f));

    // A source whose buffer is smaller than its sizes say (callMemory keeps the sizes): the copy
    // never reads past it, and what it lacks is 0.
    imgmat shrunk = filled(4, 4, 1.0f);
    // Columns and rows stay at 4 while the buffer now holds only 2 values, so cols * rows no
    // longer tells how much may be read.
    shrunk.callMemory(2);
    shrunk.data[0] = 5.0f;
    shrunk.data[1] = 6.0f;
    imgmat e(shrunk);
    // The copy has the full 16 values: the first two come from the source, the other 14 are filled
    // with 0.
    EXPECT_EQ(e.cols, 4u);
    EXPECT_EQ(e.data[1], 6.0f);
    EXPECT_EQ(e.data[15], 0.0f);
    // Both operations go by the size of the buffer, not by 4 x 4. Setting 1 and doubling gives the
    // 2 checked below.
    shrunk = 1.0f;  // touches only the two values it holds
    shrunk * 2.0f;
    EXPECT_EQ(shrunk.data[1], 2.0f);

    // The source is looked at after the move on purpose: it has to be empty, with its sizes
    // cleared as well as its pointer.
    imgmat moved(std::move(a));
    EXPECT_TRUE(isEmpty(a));
    EXPECT_EQ(values(moved), values(filled(4, 3, 1.0f)));
}

TEST(Imgmat, ElementWiseOperations)
{
    imgmat m = filled(3, 2, 0.0f);
    // 0 to 5 become 0, 2, 4, 6, 8, 10 and, with 1 added, the odd numbers from 1 to 11.
    m * 2.0f;
    m + 1.0f;
    EXPECT_EQ(values(m), (std::vector<float>{1, 3, 5, 7, 9, 11}));
    m = 4.0f;
    EXPECT_EQ(values(m), std::vector<float>(6, 4.0f));

    imgmat other = filled(3, 2, 1.0f);
    m + other;
    EXPECT_EQ(values(m), (std::vector<float>{5, 6, 7, 8, 9, 10}));

    // Both images hold 6 values, so a check of the count alone would let this pass. The shapes
    // have to match.
    imgmat wrong = filled(2, 3, 1.0f);  // same count, other shape
    m + wrong;
    EXPECT_EQ(values(m), (std::vector<float>{5, 6, 7, 8, 9, 10})) << "other size: unchanged";
    m + imgmat();
    EXPECT_EQ(values(m), (std::vector<float>{5, 6, 7, 8, 9, 10}));
}

TEST(Imgmat, DoMulResults)
{
    struct Case {
        const char* what;
        std::uint64_t cols, rows;      // this image; 0 x 0: no data
        std::uint64_t ocols, orows;    // the other image; 0 x 0: no data
        int expected;
    };
    // Having no data is checked before the sizes, and the other image before this one: with
    // neither holding data the answer is -1, not -2.
    const Case cases[] = {
        {"frame 1000 x 1500 with a 1300 x 1800 map", 1000, 1500, 1300, 1800, -3},
        {"rows differ", 4, 3, 4, 2, -3},
        {"transposed", 4, 3, 3, 4, -3},
        {"other has no data", 4, 3, 0, 0, -1},
        {"this has no data", 0, 0, 4, 3, -2},
        {"neither has data", 0, 0, 0, 0, -1},
        {"same size", 4, 3, 4, 3, 1},
    };
    for (const Case& c : cases) {
        imgmat a = c.cols != 0 ? filled(c.cols, c.rows, 1.0f) : imgmat();
        const imgmat b = c.ocols != 0 ? filled(c.ocols, c.orows, 2.0f) : imgmat();
        // Taken before the call, so that a failure can be shown to leave the values as they were.
        const std::vector<float> before = a.data != nullptr ? values(a) : std::vector<float>();
        EXPECT_EQ(a.doMul(b), c.expected) << c.what;
        if (c.expected != 1 && a.data != nullptr) {
            EXPECT_EQ(values(a), before) << c.what << ": unchanged";
        }
        // Element i starts as 1 + i here and 2 + i in the other image, so the first product is 1 *
        // 2 = 2 and the last of the 4 x 3 image is 12 * 13 = 156.
        if (c.expected == 1) {
            for (std::uint64_t i = 0; i < a.cols * a.rows; ++i)
                EXPECT_EQ(a.data[i], (1.0f + i) * (2.0f + i)) << c.what;
        }
    }
    // Multiplying an image by itself reads and writes one buffer, and still has to give the
    // squares of 1 to 4.
    imgmat self = filled(2, 2, 1.0f);
    EXPECT_EQ(self.doMul(self), 1);
    EXPECT_EQ(values(self), (std::vector<float>{1, 4, 9, 16}));
}

// One element of each raw type, little-endian, and the float it reads as.
struct RawCase {
    int type;
    std::string bytes;
    float expected;
};

// Gives the bytes in the order this machine stores them, so the rows built with it agree with the
// little-endian ones only on a little-endian machine.
std::string bytesOf(const void* p, std::size_t n)
{
    return std::string(static_cast<const char*>(p), n);
}

std::vector<RawCase> rawCases()
{
    const float f = 1.5f;
    const double d = -2.5;
    float nanBits;
    const std::uint32_t quietNan = 0x7fc00001u;
    std::memcpy(&nanBits, &quietNan, 4);
    // Strings with a zero byte are built with an explicit length, as a plain literal would end at
    // that byte. The values follow from the bytes: 00 80 is 0x8000, which is -32768 as a signed
    // 16-bit number, and 34 12 is 0x1234 = 4660. The same FF reads as -1 in type 0 and as 255 in
    // type 1.
    return {
        {0, "\xFF", -1.0f},
        {1, "\xFF", 255.0f},
        {2, std::string("\x00\x80", 2), -32768.0f},
        {3, "\x34\x12", 4660.0f},
        {4, "\xFE\xFF\xFF\xFF", -2.0f},
        {5, "\xFF\xFF\xFF\xFF", 4294967295.0f},
        {6, "\xFD\xFF\xFF\xFF\xFF\xFF\xFF\xFF", -3.0f},
        {7, std::string("\x00\x00\x00\x00\x00\x00\x00\x80", 8), 9223372036854775808.0f},
        {8, bytesOf(&f, 4), 1.5f},
        {9, bytesOf(&d, 8), -2.5f},
        {12, "\x01\x02\x03\x04\x05\x06\x07\x08", 0.0f},  // unknown type: 8 bytes, read as 0
        {-1, "\x01\x02\x03\x04\x05\x06\x07\x08", 0.0f},
    };
}

TEST(ImgmatRaw, ElementTypes)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "e.raw");
    for (const RawCase& c : rawCases()) {
        // Two elements behind a 3-byte header; the second proves the element size.
        writeFile(path, "hdr" + c.bytes + c.bytes);
        imgmat m;
        // The offset 3 skips the header. If the element size were wrong, the second value would
        // start at the wrong byte or run past the file.
        EXPECT_EQ(m.readRawFile(path.c_str(), 2, 1, 3, c.type), 1) << c.type;
        ASSERT_NE(m.data, nullptr);
        EXPECT_EQ(m.data[0], c.expected) << "type " << c.type;
        EXPECT_EQ(m.data[1], c.expected) << "type " << c.type;
    }

    // Type 8 copies the bit pattern unchanged, NaN payload included.
    const std::uint32_t bits = 0x7fc00123u;
    writeFile(path, bytesOf(&bits, 4));
    imgmat m;
    ASSERT_EQ(m.readRawFile(path.c_str(), 1, 1, 0, 8), 1);
    std::uint32_t back;
    // The bits are compared as an integer, because a NaN is not equal even to itself.
    std::memcpy(&back, m.data, 4);
    EXPECT_EQ(back, bits);

    // Doubles beyond float range become infinite instead of undefined.
    const double huge = 1e300;
    writeFile(path, bytesOf(&huge, 8));
    ASSERT_EQ(m.readRawFile(path.c_str(), 1, 1, 0, 9), 1);
    EXPECT_EQ(m.data[0], std::numeric_limits<float>::infinity());
}

TEST(ImgmatRaw, ShortFilesReadAsZero)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "s.raw");
    // Four 16-bit numbers, 1 to 4. The length is given because the text contains zero bytes.
    writeFile(path, std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8));

    struct Case {
        const char* what;
        std::uint64_t cols, rows, offset;
        std::vector<float> expected;
    };
    // From offset 4 only 3 and 4 are left, so the other two places become 0. From offset 5 the
    // bytes are 00 04 00: the first pair reads as 0x0400 = 1024 = 4 * 256, and the single byte
    // left over makes no element, so 0 follows.
    const Case cases[] = {
        {"8-byte file, 2 x 2 from offset 4", 2, 2, 4, {3, 4, 0, 0}},
        {"whole file", 4, 1, 0, {1, 2, 3, 4}},
        {"partial last element", 1, 2, 5, {4 * 256, 0}},
        {"offset at the end", 2, 1, 8, {0, 0}},
        {"offset past the end", 2, 1, 1000000, {0, 0}},
    };
    for (const Case& c : cases) {
        imgmat m;
        // A short file still counts as success, so the caller is not told that values were filled
        // in.
        EXPECT_EQ(m.readRawFile(path.c_str(), c.cols, c.rows, c.offset, 3), 1) << c.what;
        EXPECT_EQ(m.cols, c.cols);
        EXPECT_EQ(m.rows, c.rows);
        EXPECT_EQ(values(m), c.expected) << c.what;
    }
    writeFile(path, "");
    imgmat m;
    EXPECT_EQ(m.readRawFile(path.c_str(), 3, 1, 0, 8), 1);
    EXPECT_EQ(values(m), std::vector<float>(3, 0.0f)) << "empty file";
}

TEST(ImgmatRaw, FailuresLeaveTheImageUnchanged)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "f.raw");
    writeFile(path, std::string(16, '\x01'));

    struct Case {
        const char* what;
        const char* path;
        std::uint64_t cols, rows;
    };
    // Kept in a variable because the table stores only its pointer, which must stay valid
    // throughout the loop.
    const std::string missing = (dir / "missing.raw");
    // In the last row 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits. Without a check before the
    // multiplication it would look like a request for no memory at all.
    const Case cases[] = {
        {"missing file", missing.c_str(), 2, 2},
        {"null path", nullptr, 2, 2},
        {"absurd size from a header", path.c_str(), 100000, 100000},
        {"2^30 values", path.c_str(), std::uint64_t(1) << 15, std::uint64_t(1) << 15},
        {"product wraps round", path.c_str(), std::uint64_t(1) << 32, std::uint64_t(1) << 32},
    };
    for (const Case& c : cases) {
        imgmat m = filled(3, 2, 7.0f);
        const float* before = m.data;
        EXPECT_EQ(m.readRawFile(c.path, c.cols, c.rows, 0, 1), 0) << c.what;
        // The same pointer shows that a failed read does not touch the old buffer, not even to
        // replace it with an equal one.
        EXPECT_EQ(m.data, before) << c.what;
        EXPECT_EQ(m.cols, 3u) << c.what;
        EXPECT_EQ(values(m), values(filled(3, 2, 7.0f))) << c.what;
    }
    EXPECT_NO_THROW(imgmat(path.c_str(), 100000, 100000, 1, 0, 1));
}

TEST(ImgmatRaw, BufferReuse)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "r.raw");
    writeFile(path, "\x01\x02\x03\x04\x05\x06");

    imgmat m(3, 2, 1);
    const float* before = m.data;
    ASSERT_EQ(m.readRawFile(path.c_str(), 3, 2, 0, 1), 1);
    EXPECT_EQ(m.data, before) << "same sizes reuse the buffer";
    EXPECT_EQ(values(m), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // 2 x 2 takes the first 4 of the file's 6 bytes; the rest are ignored.
    ASSERT_EQ(m.readRawFile(path.c_str(), 2, 2, 0, 1), 1);
    EXPECT_EQ(values(m), (std::vector<float>{1, 2, 3, 4}));

    // Same sizes, but a buffer that callMemory made too small: a new buffer, no overrun.
    m.callMemory(1);
    // The sizes already match, so comparing them is not enough to decide on reuse: the buffer has
    // room for 1 value and 4 are about to be written.
    ASSERT_EQ(m.readRawFile(path.c_str(), 2, 2, 0, 1), 1);
    EXPECT_EQ(values(m), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(m.channels, 1u);
}

TEST(ImgmatRaw, WriteAndReadBack)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "w.raw");
    const float six[6] = {0.0f, -1.5f, 3.25f, 65535.0f, 1e-20f, -0.0f};
    // The values come from the arguments, not from the image the function is called on.
    EXPECT_EQ(imgmat().writeRawFile(path.c_str(), six, 6), 1);
    EXPECT_EQ(readFile(path).size(), 24u);
    imgmat back;
    ASSERT_EQ(back.readRawFile(path.c_str(), 3, 2, 0, 8), 1);
    // Bytes are compared rather than numbers, since 0.0 and -0.0 are equal as numbers and a lost
    // sign would go unnoticed.
    EXPECT_EQ(std::memcmp(back.data, six, sizeof six), 0);

    // The file held 24 bytes before this call, so size 0 also proves that old content is cut off.
    EXPECT_EQ(imgmat::writeRawFile(path.c_str(), nullptr, 6), 1);
    EXPECT_EQ(readFile(path).size(), 0u) << "no values: an empty file";
    // A missing folder is not created, and the write reports 0.
    EXPECT_EQ(imgmat::writeRawFile((dir / "no/such/dir.raw").c_str(), six, 6), 0);
    EXPECT_EQ(imgmat::writeRawFile(nullptr, six, 6), 0);
}

} // namespace
