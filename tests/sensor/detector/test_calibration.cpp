// Calibration of the session: where the files are found, how gain files of one or four frames
// become gain maps and levels, which map an image gets, and the defect map read once.

#include "tests/sensor/detector/session_test_support.h"

#include <cmath>
#include <cstring>

namespace {

using namespace detector_test;

// Size 1: 1000 x 1500, the smaller frames keep the files small.
constexpr std::uint64_t kCols = 1000, kRows = 1500, kN = kCols * kRows, kF = kN * 2;

// Frame f, value i: 1000 (f + 1) first, then a pattern with a 0 in it (gain there G / 0.001).
std::uint16_t patterned(int f, std::uint64_t i)
{
    // The first value of a frame is what the tests expect as its level. The other values of frame
    // 0 lie between 900 and 1299, apart from the zero, so a level computed as their mean would not
    // come out as exactly 1000.
    if (i == 0)
        return std::uint16_t(1000 * (f + 1));
    if (i == 5)
        return 0;
    // Neighbours differ, so a frame read at a shifted offset does not match: in frame 0, value 1
    // is 900 + 7919 % 400 = 1219 and value 2 is 900 + 15838 % 400 = 1138. The largest result, 3999
    // in frame 3, fits 16 bits easily.
    return std::uint16_t(900 * (f + 1) + (i * 7919) % 400);
}

struct GainFileCase {
    const char* name;
    std::uint64_t cols, rows;  // frame size the file was made for
    int frames;                // frames written
    std::int64_t bytes;        // total file size, -1: as written
    int maps;                  // expected maps (0: refused)
    std::vector<int> levels;   // expected levels
    // GoogleTest finds this through the argument type and prints the name of the row instead of
    // its raw bytes.
    friend void PrintTo(const GainFileCase& c, std::ostream* os) { *os << c.name; }
};

class GainFileTest : public testing::TestWithParam<GainFileCase> {};

// Every map must equal the reference: the frame read as a raw 16-bit image at its offset and
// turned into a gain map by CalcGainMat, bit for bit. A file that does not hold exactly one or
// four frames of this sensor is refused with its size named, never read as zeros.
TEST_P(GainFileTest, MapsAndLevelsMatchTheFramesOfTheFile)
{
    const GainFileCase& c = GetParam();
    const testsupport::TempFolder dir("detector");
    const fs::path file = calibrationFolder(dir.path()) / "gain.gn";
    writeBytes(file, gainFile(c.cols, c.rows, c.frames, patterned, c.bytes));
    Probe s(dir.str().c_str());
    // Set directly instead of through a connection; size 1 makes the session expect frames of 1000
    // x 1500.
    s.sensorSize = 1;

    int r = 0;
    // captured() hands back the printed text, so the result code leaves the lambda through r.
    const std::string out = captured([&] { r = s.GetAndCaliFile_Gain(); });
    if (c.maps == 0) {
        EXPECT_EQ(r, -2);
        const std::string size = std::to_string(fs::file_size(file));
        // An empty file is reported just like a missing one. Any other wrong size gets a line of
        // its own first, for example 1040 bytes for HeaderOnly.
        EXPECT_EQ(out, size == "0" ? "No Gain CaliFile!\n"
                                   : "Gain file " + file.string() + " holds " + size +
                                         " bytes: not one or four frames of 1000 x 1500!\nNo Gain CaliFile!\n");
        EXPECT_TRUE(s.gainMaps.empty());
        EXPECT_TRUE(s.gainLevels.empty());
        return;
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(out, "Success to load GainFile!\n");
    // The count must hold before the loop, which indexes both the maps and the expected levels.
    ASSERT_EQ(int(s.gainMaps.size()), c.maps);
    EXPECT_EQ(s.gainLevels, c.levels);
    for (int k = 0; k < c.maps; ++k) {
        imgmat reference;
        int level = -1;
        // Frame k starts behind the header and the k frames before it: for k = 2 at 1040 + 2 *
        // 3000000 = 6001040.
        ASSERT_EQ(s.ReadCaliFile_Gain(reference, level, file.string().c_str(), kCols, kRows,
                                      kHeader + k * kF, 3), 1);
        EXPECT_EQ(level, c.levels[k]);
        // Both dimensions are checked first because the comparison below reads kN floats from each
        // map.
        ASSERT_EQ(s.gainMaps[k].cols, kCols);
        ASSERT_EQ(s.gainMaps[k].rows, kRows);
        EXPECT_EQ(std::memcmp(s.gainMaps[k].data, reference.data, kN * sizeof(float)), 0)
            << "map " << k;
    }
}

// Signed copies to go with the signed `bytes` field, where -1 means uncut. For this sensor only
// 1040 + 3000000 = 3001040 bytes (one frame) and 12001040 bytes (four) are accepted. The large
// sensor's files have 4681040 and 18721040 bytes and so match neither.
const std::int64_t H = kHeader, F = kF;
INSTANTIATE_TEST_SUITE_P(Sizes, GainFileTest, testing::Values(
    GainFileCase{"OneFrame", kCols, kRows, 1, -1, 1, {1000}},
    GainFileCase{"FourFrames", kCols, kRows, 4, -1, 4, {1000, 2000, 3000, 4000}},
    // Cut short: the missing bytes would be gains of G / 0.001, a black image.
    GainFileCase{"HeaderOnly", kCols, kRows, 4, H, 0, {}},
    GainFileCase{"ShorterThanTheHeader", kCols, kRows, 4, 10, 0, {}},
    GainFileCase{"HalfAFrame", kCols, kRows, 4, H + F / 2, 0, {}},
    GainFileCase{"OneByteShort", kCols, kRows, 1, H + F - 1, 0, {}},
    GainFileCase{"TwoFramesAnnounceFour", kCols, kRows, 4, H + 2 * F, 0, {}},
    GainFileCase{"LastOfFourFramesShort", kCols, kRows, 4, H + 4 * F - 2, 0, {}},
    GainFileCase{"TwoFramesWithoutHeader", kCols, kRows, 4, 2 * F, 0, {}},
    GainFileCase{"TrailingBytes", kCols, kRows, 4, H + 4 * F + 2, 0, {}},
    // Made for the large sensor: its frames are not this sensor's.
    GainFileCase{"OtherSensorOneFrame", 1300, 1800, 1, -1, 0, {}},
    GainFileCase{"OtherSensorFourFrames", 1300, 1800, 4, -1, 0, {}},
    GainFileCase{"Empty", kCols, kRows, 1, 0, 0, {}}),
    [](const testing::TestParamInfo<GainFileCase>& row) { return std::string(row.param.name); });

// The folder is absent at first, then present with a file of another extension; both end in the
// same code and message.
TEST(GainFile, MissingFolderOrFileGivesNoGainFile)
{
    const testsupport::TempFolder dir("detector");
    Probe s(dir.str().c_str());
    s.sensorSize = 2;
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.GetAndCaliFile_Gain(), -2); }), "No Gain CaliFile!\n");
    fs::create_directories(calibrationFolder(dir.path()));
    writeBytes(calibrationFolder(dir.path()) / "gain.dft", {1, 2, 3});
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.GetAndCaliFile_Gain(), -2); }), "No Gain CaliFile!\n");
}

TEST(GainFile, ZeroFlatValueGivesMeanOverOneThousandth)
{
    imgmat flat(4, 1, 1), gain;
    // The mean counts the zero as well: 800 / 4 = 200. The gains are then 200 / 0.001 for the
    // zero, 200 / 200 = 1 and 200 / 400 = 0.5.
    const float values[] = {0.0f, 200.0f, 400.0f, 200.0f};
    std::memcpy(flat.data, values, sizeof values);
    Probe s("");
    s.CalcGainMat(flat, gain);
    ASSERT_EQ(gain.cols, 4u);
    EXPECT_FLOAT_EQ(gain.data[0], 200.0f / 0.001f);
    EXPECT_FLOAT_EQ(gain.data[1], 1.0f);
    EXPECT_FLOAT_EQ(gain.data[2], 0.5f);
    // An empty flat image must leave the output without data, not produce a map of no size.
    imgmat empty, untouched;
    s.CalcGainMat(empty, untouched);
    EXPECT_EQ(untouched.data, nullptr);
}

// Gain maps follow the file and the sensor size at every call, unlike the defect map, which stays
// as first read.
TEST(GainFile, SwitchingTheSensorSizeRebuildsTheMaps)
{
    const testsupport::TempFolder dir("detector");
    writeBytes(calibrationFolder(dir.path()) / "gain.gn", gainFile(1000, 1500, 1, patterned));
    Probe s(dir.str().c_str());
    s.sensorSize = 1;
    captured([&] { ASSERT_EQ(s.GetAndCaliFile_Gain(), 0); });
    EXPECT_EQ(s.gainMaps[0].cols, 1000u);
    // Recalibrated for the large sensor: the file now refuses the small one.
    writeBytes(calibrationFolder(dir.path()) / "gain.gn", gainFile(1300, 1800, 1, patterned));
    // The file now has 4681040 bytes where one small frame needs 3001040, so it is refused until
    // the session is switched to size 2.
    captured([&] { EXPECT_EQ(s.GetAndCaliFile_Gain(), -2); });
    s.sensorSize = 2;
    captured([&] { ASSERT_EQ(s.GetAndCaliFile_Gain(), 0); });
    EXPECT_EQ(s.gainMaps[0].cols, 1300u);
    EXPECT_EQ(s.gainMaps[0].rows, 1800u);
}

// ---- Which file is found ---------------------------------------------------------------------

struct SearchCase {
    const char* name;
    std::vector<const char*> files;  // below Correct/Default
    bool found;
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class SearchTest : public testing::TestWithParam<SearchCase> {};

// Each file is written with valid contents for size 1, so the name alone decides whether the
// search succeeds.
TEST_P(SearchTest, FindsTheFirstFileWithTheExactExtension)
{
    const SearchCase& c = GetParam();
    const testsupport::TempFolder dir("detector");
    for (const char* f : c.files)
        writeBytes(calibrationFolder(dir.path()) / f, gainFile(1000, 1500, 1, patterned));
    Probe s(dir.str().c_str());
    s.sensorSize = 1;
    int r = 0;
    captured([&] { r = s.GetAndCaliFile_Gain(); });
    EXPECT_EQ(r, c.found ? 0 : -2);
}

INSTANTIATE_TEST_SUITE_P(Files, SearchTest, testing::Values(
    SearchCase{"TopLevel", {"a.gn"}, true},
    SearchCase{"InASubfolder", {"sub/deeper/a.gn"}, true},
    SearchCase{"ExtensionIsCaseSensitive", {"a.GN", "b.Gn"}, false},
    SearchCase{"OnlyTheLastDotCounts", {"a.gn.old", "b.gnx"}, false},
    SearchCase{"NoDotIsNoExtension", {"gn"}, false},
    SearchCase{"FolderNamedLikeAFileIsSearched", {"x.gn/a.gn"}, true}),
    [](const testing::TestParamInfo<SearchCase>& row) { return std::string(row.param.name); });

// The link points back to the folder that contains it. No gain file is there to stop the search
// early, so it has to deal with the link and still come to an end.
TEST(Search, LoopingFolderLinkEndsTheSearch)
{
    const testsupport::TempFolder dir("detector");
    fs::create_directories(calibrationFolder(dir.path()));
    std::error_code ec;
    fs::create_directory_symlink(calibrationFolder(dir.path()), calibrationFolder(dir.path()) / "loop", ec);
    // Making links can need a privilege or a file system feature, and its absence says nothing
    // about the search.
    if (ec)
        GTEST_SKIP() << "this system cannot make folder links: " << ec.message();
    Probe s(dir.str().c_str());
    s.sensorSize = 1;
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.GetAndCaliFile_Gain(), -2); }), "No Gain CaliFile!\n");
}

// ---- Which map an image gets -------------------------------------------------------------------

struct LevelCase {
    const char* name;
    // The counts of a row must add up to less than the 20000 pixels of the image: the test writes
    // them without a bounds check and expects the last pixel to be background.
    std::vector<std::pair<float, int>> pixels;  // value, count; the rest of the image is 100
    int mapIndex;                               // expected map (maps multiply by index + 1)
    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class LevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, NearestLevelToTheBrightestPixels)
{
    const LevelCase& c = GetParam();
    constexpr std::uint64_t cols = 200, rows = 100;
    Probe s("");
    s.gainLevels = {1000, 2000, 4000, 8000};
    s.gainMaps.assign(4, imgmat(cols, rows, 1));
    // Map k holds k + 1 everywhere, so the factor found in the corrected image tells which map was
    // used.
    for (int k = 0; k < 4; ++k)
        s.gainMaps[k] = float(k + 1);
    imgmat image(cols, rows, 1);
    image = 100.0f;
    std::uint64_t at = 0;
    for (const auto& [value, count] : c.pixels)
        for (int i = 0; i < count; ++i)
            image.data[at++] = value;
    // Saved now because the correction overwrites the image in place.
    const float firstValue = image.data[0];

    int r = 0;
    const std::string out = captured([&] { r = s.DoGainCorrection(image); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out, "Success to do GainCorrection\n");
    EXPECT_FLOAT_EQ(image.data[0], firstValue * float(c.mapIndex + 1));
    // The background pixel at the far end must carry the same factor: one map is chosen for the
    // whole image, not one per pixel.
    EXPECT_FLOAT_EQ(image.data[cols * rows - 1], 100.0f * float(c.mapIndex + 1));
}

// The brightest values are added bin by bin until 5000 pixels are reached, and the level nearest
// to their mean wins. Exactly 5000 is enough: Mixed2900 stops at (3400 + 2400) / 2 = 2900, whereas
// taking in the background too would give 800 and the first map. In the tie, 1500 is 500 away from
// both 1000 and 2000. Were the 70000 pixels counted, the mean would rise to about 25000 and select
// the last map.
INSTANTIATE_TEST_SUITE_P(Images, LevelTest, testing::Values(
    // Brightest pixels average 2900: 900 from 2000 against 1100 from 4000.
    LevelCase{"Bright2900Takes2000", {{2900.0f, 6000}}, 1},
    LevelCase{"Mixed2900Takes2000", {{3400.0f, 2500}, {2400.0f, 2500}}, 1},
    LevelCase{"Bright3100Takes4000", {{3100.0f, 6000}}, 2},
    // Whole bins: 4000 pixels at 3800 and 10000 at 1000 average 1800 (5000 pixels would be 3240).
    LevelCase{"WholeBinsAreAdded", {{3800.0f, 4000}, {1000.0f, 10000}}, 1},
    LevelCase{"TieTakesTheFirst", {{1500.0f, 6000}}, 0},
    LevelCase{"AboveAllTakesTheHighest", {{30000.0f, 6000}}, 3},
    // Fractions are truncated; negative and out-of-range values do not count.
    LevelCase{"FractionsTruncated", {{2999.9f, 6000}}, 1},
    LevelCase{"OutOfRangeIgnored", {{70000.0f, 3000}, {-5.0f, 100}, {2900.0f, 6000}}, 1}),
    [](const testing::TestParamInfo<LevelCase>& row) { return std::string(row.param.name); });

TEST(GainCorrection, MapCountOtherThanOneOrFourFails)
{
    Probe s("");
    imgmat image(10, 10, 1);
    image = 7.0f;
    // Maps and levels agree in number, so it is the count of two that is refused, and after the
    // clearing the count of zero.
    s.gainMaps.assign(2, imgmat(10, 10, 1));
    s.gainLevels = {1, 2};
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.DoGainCorrection(image), 0); }), "Fail to do GainCorrection!\n");
    s.gainMaps.clear();
    s.gainLevels.clear();
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.DoGainCorrection(image), 0); }), "Fail to do GainCorrection!\n");
    // Checked once for both calls: neither failure may have touched the image.
    EXPECT_FLOAT_EQ(image.data[0], 7.0f);
}

TEST(GainCorrection, MapOfAnotherSizeLeavesTheImage)
{
    Probe s("");
    s.gainMaps.assign(1, imgmat(1300, 1800, 1));
    s.gainMaps[0] = 2.0f;
    s.gainLevels = {1000};
    imgmat image(1000, 1500, 1);
    image = 7.0f;
    // A single map is an accepted count, so this gets as far as the size check and returns -3
    // instead of 0. Had the map been applied, the pixel would read 14.
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.DoGainCorrection(image), -3); }), "Fail to do GainCorrection!\n");
    EXPECT_FLOAT_EQ(image.data[0], 7.0f);
}

// ---- The defect map ----------------------------------------------------------------------------

TEST(DefectMap, ReadOnceAndKeptForTheSession)
{
    const testsupport::TempFolder dir("detector");
    const fs::path file = calibrationFolder(dir.path()) / "sub" / "map.dft";
    writeBytes(file, defectFile(kCols, kRows, [](std::uint64_t i) { return i == 10; }));
    Probe s(dir.str().c_str());
    s.sensorSize = 1;
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.GetBadPixelInfo(), 0); }), "Success to load defectFile\n");
    ASSERT_EQ(s.defectMap.cols, kCols);
    EXPECT_EQ(s.defectMap.data[10], 1.0f);
    EXPECT_EQ(s.defectMap.data[11], 0.0f);

    writeBytes(file, defectFile(kCols, kRows, [](std::uint64_t i) { return i == 11; }));
    s.sensorSize = 2;
    // The second call reports success with the same text although it keeps the old map, so the
    // message does not prove that the file was read again. Pixel 10 is still marked, and 11,
    // marked in the new file, is not.
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.GetBadPixelInfo(), 0); }), "Success to load defectFile\n");
    EXPECT_EQ(s.defectMap.cols, kCols) << "keeps the size it was first read with";
    EXPECT_EQ(s.defectMap.data[10], 1.0f);
    EXPECT_EQ(s.defectMap.data[11], 0.0f);
}

// Only 20 of the 1500000 pixel bytes exist. In contrast to a short gain file this one is accepted,
// since a missing byte read as 0 means a good pixel.
TEST(DefectMap, TruncatedFileReadsTheRestAsGood)
{
    const testsupport::TempFolder dir("detector");
    std::vector<unsigned char> bytes(kHeader + 20, 0);
    bytes[kHeader + 3] = 255;
    writeBytes(calibrationFolder(dir.path()) / "map.dft", bytes);
    Probe s(dir.str().c_str());
    s.sensorSize = 1;
    captured([&] { EXPECT_EQ(s.GetBadPixelInfo(), 0); });
    ASSERT_EQ(s.defectMap.cols * s.defectMap.rows, kN);
    // The byte is kept as it stands, not reduced to 1; other than zero is what marks a defect.
    EXPECT_EQ(s.defectMap.data[3], 255.0f);
    EXPECT_EQ(s.defectMap.data[kN - 1], 0.0f);
}

TEST(DefectMap, MissingFileFails)
{
    const testsupport::TempFolder dir("detector");
    // The gain file makes the folder exist, so the search runs through it and fails for want of
    // the right extension.
    writeBytes(calibrationFolder(dir.path()) / "gain.gn", {0});
    Probe s(dir.str().c_str());
    s.sensorSize = 1;
    const std::string out = captured([&] { EXPECT_EQ(s.GetBadPixelInfo(), -2); });
    EXPECT_NE(out.find("No defectFile!\n"), std::string::npos) << out;
    EXPECT_EQ(s.defectMap.data, nullptr);
}

TEST(DefectFix, FillsMarkedPixelsAndRefusesAMapOfAnotherSize)
{
    Probe s("");
    imgmat image(5, 5, 1), map(5, 5, 1);
    image = 100.0f;
    map = 0.0f;
    // Index 12 is row 2, column 2, the centre of the 5 x 5 image. All pixels around it are 100, so
    // the expected fill is 100 however the neighbours are weighted.
    image.data[12] = 9999.0f;
    map.data[12] = 1.0f;
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.DoFixBadPixel(image, map), 1); }), "Success to do PixelCorrection!\n");
    EXPECT_FLOAT_EQ(image.data[12], 100.0f);

    imgmat other(6, 5, 1);
    other = 0.0f;
    // The successful fix replaced the bad value, so it is put back to show that the refused call
    // leaves it alone.
    image.data[12] = 9999.0f;
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.DoFixBadPixel(image, other), -5); }), "Fail to do PixelCorrection!\n");
    EXPECT_FLOAT_EQ(image.data[12], 9999.0f);
}

} // namespace
