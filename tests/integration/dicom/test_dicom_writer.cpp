// The DICOM writer on images made here: both SOP classes at both depths pass the validator, and
// each says what kind of image it holds (the unenhanced detector image "for processing", linear,
// rising with the dose, no window; the enhanced one "for presentation", logarithmic, falling,
// with the window of its values); the pixels come back as they went in. And the tooth numbers:
// FDI and universal name the same 52 teeth with 52 distinct codes.

#include "tests/integration/dicom/dicom_tools.h"

#include "scan/dicom.h"
#include "scan/dicom/teeth.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using dicomtest::dumpValue;

// A ramp with a hot corner, bottom-up as FreeImage holds it; value(x, y) with y counted from the
// top row, as the file stores it.
unsigned value(unsigned x, unsigned y, int bits) { return bits == 16 ? (x * 37 + y * 101) % 60000 + 100 : (x + 2 * y) % 250 + 3; }

// Builds a test bitmap of 8 or 16 bits filled from value(). The returned scan::Image is
// constructed from the raw FIBITMAP, and image.get() gives that bitmap back to a test that wants
// to alter it.
scan::Image makeImage(unsigned width, unsigned height, int bits)
{
    // The 16-bit form needs AllocateT with FIT_UINT16: FreeImage's plain Allocate makes standard
    // bitmaps, in which 16 bits per pixel means packed RGB, not grey.
    FIBITMAP* bitmap = bits == 16 ? FreeImage_AllocateT(FIT_UINT16, int(width), int(height), 16)
                                  : FreeImage_Allocate(int(width), int(height), 8);
    // An 8-bit pixel is an index into the palette. With entry i set to grey i, the index and the
    // grey it shows are the same number, so value() can be compared directly with what is stored.
    if (bits == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    for (unsigned y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
        for (unsigned x = 0; x < width; ++x) {
            if (bits == 16)
                reinterpret_cast<std::uint16_t*>(line)[x] = static_cast<std::uint16_t>(value(x, y, 16));
            else
                line[x] = static_cast<BYTE>(value(x, y, 8));
        }
    }
    return scan::Image(bitmap);
}

// One row of the parameterised test: level and bits are what goes in, the strings after them are
// what the dump must show.
struct Kind {
    const char* name;
    int level;
    int bits;
    const char* sopClass;
    const char* intent;
    const char* relationship;
    const char* sign;
    // GoogleTest finds PrintTo by argument-dependent lookup and then names the row in its messages
    // instead of printing its bytes.
    friend void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
};

class DicomWriter : public ::testing::TestWithParam<Kind> {};

TEST_P(DicomWriter, WritesAValidImageOfItsKind)
{
    const Kind& k = GetParam();
    testsupport::TempFolder folder("dicom-writer");
    // FreeImage pads scan lines to a multiple of 4 bytes: 37 pixels take 40 bytes at 8 bits, and
    // 74 bytes become 76 at 16 bits. A writer that ran straight through the memory would shift
    // every row after the first.
    const unsigned width = 37, height = 23; // odd: no row padding hides a wrong stride
    const scan::Image image = makeImage(width, height, k.bits);

    scan::DicomFacts facts;
    std::strcpy(facts.source.Manufacturer, "Maker");
    std::strcpy(facts.source.ProductName, "Model");
    std::strcpy(facts.source.ProductFamily, "Family");
    std::strcpy(facts.source.Version.Info, "2.0");
    facts.serialNumber = "SN-1";
    facts.applicationVersion = "kestrix-scan 1.0";
    // The two spacings differ on purpose: with equal ones, a swap of row and column spacing would
    // pass the (0018,1164) check below.
    facts.pixelSpacingMm = 0.02;
    facts.rowSpacingMm = 0.025;
    facts.processingLevel = k.level;
    facts.acquisitionDate = "20240102";
    facts.acquisitionTime = "101112.000000";
    scan::DicomOptions options;
    options.teeth = "14,15";
    options.studyUid = "1.2.3.4.5";
    scan::DicomSeries series;
    std::string uid, error;
    const std::string path = folder / "x.dcm";
    // An ASSERT, since every check below reads the file this call writes.
    ASSERT_TRUE(scan::writeDicomFile(image, facts, options, series, path, uid, error)) << error;

    EXPECT_EQ(dicomtest::validatorErrors(path, folder.str()), "");
    // +L makes dcmdump print long values in full; shortened ones could break the text searches
    // below.
    const dicomtest::ToolRun dump = dicomtest::runTool(dicomtest::tool("DCMDUMP"), {"+L", path}, folder.str());
    ASSERT_EQ(dump.code, 0) << dicomtest::tool("DCMDUMP") << ": " << dump.output;
    const std::string& d = dump.output;
    // dcmdump prints a known UID by name after an equals sign, without brackets, so this is
    // searched for in the raw text, as is the SS number of (0028,1041).
    EXPECT_NE(d.find(std::string("(0008,0016) UI =") + k.sopClass), std::string::npos) << d;
    EXPECT_EQ(dumpValue(d, "(0008,0068)"), k.intent);
    EXPECT_EQ(dumpValue(d, "(0028,1040)"), k.relationship);
    EXPECT_NE(d.find(std::string("(0028,1041) SS ") + k.sign), std::string::npos);
    EXPECT_EQ(dumpValue(d, "(0020,000d)"), "1.2.3.4.5");          // the study given
    // The uid handed back to the caller must be the SOP instance UID inside the file.
    EXPECT_EQ(dumpValue(d, "(0008,0018)"), uid);
    EXPECT_EQ(dumpValue(d, "(0018,1164)"), "0.025\\0.02");        // rows, then columns
    EXPECT_EQ(dumpValue(d, "(0020,0062)"), "R");                  // 14, 15: upper right
    EXPECT_NE(d.find("[Maxilla]"), std::string::npos);
    // low starts at the largest unsigned and high at 0, so the first pixel replaces both. The
    // range comes from value() rather than from the file, which keeps the expected window
    // independent of the writer.
    unsigned low = ~0u, high = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            low = std::min(low, value(x, y, k.bits));
            high = std::max(high, value(x, y, k.bits));
        }
    if (k.level == 0) {
        EXPECT_EQ(d.find("(0028,1050)"), std::string::npos) << "no window for processing";
    } else {
        // Lowest value black, highest white: centre low + w / 2, width high - low + 1.
        const double w = double(high) - low + 1;
        // Worked for 8 bits: the values run from 3 to 36 + 2 * 22 + 3 = 83, so the width is 81 and
        // the centre 3 + 40.5 = 43.5. For 16 bits they run from 100 to 3654, giving 3555 and
        // 1877.5.
        EXPECT_DOUBLE_EQ(std::stod(dumpValue(d, "(0028,1051)")), w);
        EXPECT_DOUBLE_EQ(std::stod(dumpValue(d, "(0028,1050)")), low + w / 2);
    }

    unsigned w = 0, h = 0;
    // dicomPixels fills w and h. They and the pixel count are asserted first, because the loop
    // below indexes by them.
    const std::vector<unsigned> pixels = dicomtest::dicomPixels(path, w, h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    ASSERT_EQ(pixels.size(), std::size_t(width) * height);
    // Rows are expected top first. An image stored upside down fails at the first pixel: at 8 bits
    // value(0, 0) is 3, but value(0, 22) is 47.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            ASSERT_EQ(pixels[y * width + x], value(x, y, k.bits)) << x << ", " << y;
}

// Two levels by two depths. The lambda turns each name into the test's suffix, so names must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, DicomWriter, ::testing::Values(
    Kind{"Processing8", 0, 8, "DigitalIntraOralXRayImageStorageForProcessing", "FOR PROCESSING", "LIN", "1"},
    Kind{"Processing16", 0, 16, "DigitalIntraOralXRayImageStorageForProcessing", "FOR PROCESSING", "LIN", "1"},
    Kind{"Presentation8", 3, 8, "DigitalIntraOralXRayImageStorageForPresentation", "FOR PRESENTATION", "LOG", "-1"},
    Kind{"Presentation16", 3, 16, "DigitalIntraOralXRayImageStorageForPresentation", "FOR PRESENTATION", "LOG", "-1"}),
    [](const ::testing::TestParamInfo<Kind>& row) { return std::string(row.param.name); });

TEST(DicomWriter, RefusesWhatIsNotGrey)
{
    testsupport::TempFolder folder("dicom-writer");
    const scan::Image colour(FreeImage_Allocate(4, 4, 24));
    scan::DicomFacts facts;
    // The spacing is filled in and the message is checked below, so that the refusal is known to
    // be for the pixel format and not for a missing fact.
    facts.pixelSpacingMm = facts.rowSpacingMm = 0.02;
    scan::DicomSeries series;
    std::string uid, error;
    EXPECT_FALSE(scan::writeDicomFile(colour, facts, scan::DicomOptions(), series, folder / "x.dcm", uid, error));
    EXPECT_NE(error.find("8- or 16-bit grey images only"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "x.dcm"));
}

// A bitmap whose palette runs from white to black (zero is white) is stored turned round, so that
// MONOCHROME2 shows what the bitmap showed.
TEST(DicomWriter, TurnsAWhiteToBlackPaletteRound)
{
    testsupport::TempFolder folder("dicom-writer");
    scan::Image image = makeImage(5, 3, 8);
    RGBQUAD* palette = FreeImage_GetPalette(image.get());
    // Only the palette changes; the indexes stay as makeImage wrote them. Index 3 now shows grey
    // 252.
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(255 - i);
    scan::DicomFacts facts;
    facts.pixelSpacingMm = facts.rowSpacingMm = 0.02;
    scan::DicomOptions options;
    options.teeth = "11";
    scan::DicomSeries series;
    std::string uid, error;
    ASSERT_TRUE(scan::writeDicomFile(image, facts, options, series, folder / "x.dcm", uid, error)) << error;
    unsigned w = 0, h = 0;
    const std::vector<unsigned> pixels = dicomtest::dicomPixels(folder / "x.dcm", w, h);
    ASSERT_EQ(pixels.size(), 15u);
    // The first pixel has index 3 and must be stored as 252; the last, value(4, 2) = 11, as 244.
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
            EXPECT_EQ(pixels[y * 5 + x], 255 - value(x, y, 8)) << x << ", " << y;
}

// Known teeth by both numberings, with the codes of the standard's dental context groups.
TEST(Teeth, BothNumberingsNameTheSameToothAndCode)
{
    // The rows take in the ends of the quadrants and both dentitions; the lower-case "t" also
    // requires that universal letters are accepted in either case.
    const struct {
        const char* fdi;
        const char* universal;
        const char* code;
        const char* meaning;
    } rows[] = {
        {"18", "1", "T-54210", "Maxillary right third molar tooth"},
        {"13", "6", "T-54260", "Maxillary right canine tooth"},
        {"11", "8", "T-54280", "Maxillary right central incisor tooth"},
        {"21", "9", "T-54290", "Maxillary left central incisor tooth"},
        {"23", "11", "T-54310", "Maxillary left canine tooth"},
        {"38", "17", "T-54370", "Mandibular left third molar tooth"},
        {"33", "22", "T-54420", "Mandibular left canine tooth"},
        {"43", "27", "T-54470", "Mandibular right canine tooth"},
        {"48", "32", "T-54520", "Mandibular right third molar tooth"},
        {"55", "A", "T-54650", "Deciduous maxillary right second molar tooth"},
        {"51", "E", "T-54610", "Deciduous maxillary right central incisor tooth"},
        {"65", "J", "T-54700", "Deciduous maxillary left second molar tooth"},
        {"75", "K", "T-54800", "Deciduous mandibular left second molar tooth"},
        {"85", "t", "T-54750", "Deciduous mandibular right second molar tooth"},
    };
    // The code and meaning are checked on the FDI result, and the universal result is tied to it
    // by its FDI number.
    for (const auto& row : rows) {
        scan::Tooth byFdi, byUniversal;
        ASSERT_TRUE(scan::toothFromNumber(row.fdi, scan::Numbering::Fdi, byFdi)) << row.fdi;
        ASSERT_TRUE(scan::toothFromNumber(row.universal, scan::Numbering::Universal, byUniversal)) << row.universal;
        EXPECT_EQ(byFdi.code.value, row.code) << row.fdi;
        EXPECT_EQ(byFdi.code.meaning, row.meaning) << row.fdi;
        EXPECT_EQ(byUniversal.fdi, byFdi.fdi) << row.universal;
    }
}

// Every FDI number (exhaustively, 00 to 99) and every universal one: 52 teeth, 52 codes, and
// both numberings name the same set.
TEST(Teeth, EveryNumberNamesOneToothOrNone)
{
    // Sets drop duplicates, so a size of 52 for both teeth and codes means no two teeth share a
    // code.
    std::set<std::string> fdiCodes, universalCodes;
    std::set<int> fdiTeeth;
    for (int n = 0; n < 100; ++n) {
        // Always two digits, with a leading zero below 10: 7 is tried as "07".
        char number[3] = {char('0' + n / 10), char('0' + n % 10), 0};
        scan::Tooth t;
        if (scan::toothFromNumber(number, scan::Numbering::Fdi, t)) {
            fdiCodes.insert(t.code.value);
            fdiTeeth.insert(t.fdi);
            // The tens digit is the quadrant. Modulo 4 folds the deciduous quadrants 5 to 8 onto 1
            // to 4: 55 gives 1, upper; 85 gives 0, lower, as 48 does.
            EXPECT_EQ(t.upper, n / 10 % 4 == 1 || n / 10 % 4 == 2) << n;
        }
    }
    // 32 permanent teeth and 20 deciduous ones.
    EXPECT_EQ(fdiTeeth.size(), 52u);
    EXPECT_EQ(fdiCodes.size(), 52u);
    // Runs past both ends of the range; a number that is refused must lie outside 1 to 32.
    for (int n = 0; n <= 40; ++n) {
        scan::Tooth t;
        if (scan::toothFromNumber(std::to_string(n), scan::Numbering::Universal, t))
            universalCodes.insert(t.code.value);
        else
            EXPECT_TRUE(n < 1 || n > 32) << n;
    }
    // A to T are the 20 deciduous teeth; U to Z must be refused.
    for (char c = 'A'; c <= 'Z'; ++c) {
        scan::Tooth t;
        const bool tooth = scan::toothFromNumber(std::string(1, c), scan::Numbering::Universal, t);
        EXPECT_EQ(tooth, c <= 'T') << c;
        if (tooth)
            universalCodes.insert(t.code.value);
    }
    EXPECT_EQ(universalCodes, fdiCodes);
}

} // namespace
