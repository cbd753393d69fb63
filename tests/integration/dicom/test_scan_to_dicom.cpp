// kestrix-scan saving the virtual sensor's X-ray as DICOM through our DSM, checked by dicom3tools'
// validator and DCMTK's dump: every module of the intra-oral image for both sensors and both
// depths, the values the source reported (1270 dpi as 0.02 mm, its serial, the bit depth), the
// pixels equal to the TIFF the source wrote of the same acquisition, and the options the standard
// does not allow refused before the source is enabled.

#include "tests/integration/dicom/dicom_tools.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

namespace {

using dicomtest::dumpLine;
using dicomtest::dumpValue;
using dicomtest::ToolRun;
using dicomtest::SensorScan;

struct Acquisition {
    const char* name;
    int size;
    int depth;
    unsigned width, height;
    friend void PrintTo(const Acquisition& a, std::ostream* os) { *os << a.name; }
};

class ScanToDicom : public ::testing::TestWithParam<Acquisition> {};

// One acquisition by file transfer: the source writes x.tif (TIFF, the file format a .dcm output
// asks for), kestrix-scan reads it and writes x.dcm from the same pixels.
TEST_P(ScanToDicom, IsAValidIntraOralImageWithWhatTheSourceReported)
{
    const Acquisition& a = GetParam();
    SensorScan job(a.size);
    ASSERT_TRUE(job.ready());
    const ToolRun run = job.scan({"--set", "ICAP_PIXELTYPE=TWPT_GRAY", "--set", "ICAP_BITDEPTH=" + std::to_string(a.depth),
                              "-x", "file", "-o", "x.dcm", "--patient-name", "Doe^Jane",
                              "--patient-id", "P-17", "--birth-date", "19800229", "--sex", "F", "--accession", "A99",
                              "--tooth", "36", "--positioner", "RIGID"});
    ASSERT_EQ(run.code, 0) << run.output;
    const std::string file = job.file("x.dcm");

    EXPECT_EQ(dicomtest::validatorErrors(file, job.folder()), "");

    const ToolRun dump = dicomtest::runTool(dicomtest::tool("DCMDUMP"), {"+L", file}, job.folder());
    ASSERT_EQ(dump.code, 0) << dump.output;
    const std::string& d = dump.output;
    const std::pair<const char*, std::string> expected[] = {
        {"(0002,0010)", "=LittleEndianExplicit"},  // the transfer syntax, in the meta header
        {"(0008,0016)", "=DigitalIntraOralXRayImageStorageForPresentation"},
        {"(0008,0060)", "IO"},
        {"(0008,0068)", "FOR PRESENTATION"},
        {"(0008,0070)", "Varnel Medical Technology"},
        {"(0008,1090)", "Tavrendel Kestrix Sensor"},
        {"(0010,0010)", "Doe^Jane"},
        {"(0010,0020)", "P-17"},
        {"(0010,0030)", "19800229"},
        {"(0010,0040)", "F"},
        {"(0008,0050)", "A99"},
        {"(0018,1000)", "KX-DCM-4711"},         // the sensor's serial, from CAP_SERIALNUMBER
        {"(0018,1020)", "Tavrendel Kestrix 1.0.6.12 release 32bit\\kestrix-scan 1.0"},
        {"(0018,1164)", "0.02\\0.02"},          // 25.4 mm / 1270 dpi
        {"(0018,7004)", "SCINTILLATOR"},
        {"(0018,1508)", "RIGID"},
        {"(0020,0062)", "L"},                   // tooth 36: the patient's left
        {"(0028,0004)", "MONOCHROME2"},
        {"(0028,0010)", std::to_string(a.height)},
        {"(0028,0011)", std::to_string(a.width)},
        {"(0028,0100)", std::to_string(a.depth)},
        {"(0028,0101)", std::to_string(a.depth)},
        {"(0028,1040)", "LOG"},
        {"(0028,1041)", "-1"},
        {"(0028,0301)", "NO"},
        {"(0028,2110)", "00"},
        {"(2050,0020)", "IDENTITY"},
    };
    for (const auto& [tag, value] : expected) {
        const std::string line = dumpLine(d, tag);
        const std::size_t open = line.find('[');
        // Numbers (US, SS) and UIDs by name are not bracketed.
        const std::string got = open == std::string::npos ? line.substr(std::min<std::size_t>(line.size(), 15),
                                                                          line.find(' ', 15) - 15)
                                                           : dumpValue(d, tag);
        EXPECT_EQ(got, value) << tag << ": " << line;
    }
    EXPECT_NE(d.find("[T-54390]"), std::string::npos) << "tooth 36 (universal 19)";
    EXPECT_NE(d.find("Mandibular left first molar tooth"), std::string::npos);
    EXPECT_NE(d.find("[Mandible]"), std::string::npos);
    EXPECT_FALSE(dumpLine(d, "(0028,1050)").empty()) << "window centre";

    // The same pixels as the TIFF of the same acquisition (FreeImage counts rows from the bottom).
    FIBITMAP* tiff = FreeImage_Load(FIF_TIFF, job.file("x.tif").c_str(), 0);
    ASSERT_NE(tiff, nullptr);
    unsigned width = 0, height = 0;
    const std::vector<unsigned> pixels = dicomtest::dicomPixels(file, width, height);
    ASSERT_EQ(width, FreeImage_GetWidth(tiff));
    ASSERT_EQ(height, FreeImage_GetHeight(tiff));
    ASSERT_EQ(pixels.size(), std::size_t(width) * height);
    std::size_t differing = 0;
    for (unsigned r = 0; r < height; ++r) {
        const BYTE* line = FreeImage_GetScanLine(tiff, int(height - 1 - r));
        for (unsigned c = 0; c < width; ++c) {
            const unsigned v = a.depth == 16 ? reinterpret_cast<const std::uint16_t*>(line)[c] : line[c];
            differing += v != pixels[std::size_t(r) * width + c];
        }
    }
    FreeImage_Unload(tiff);
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sensors, ScanToDicom, ::testing::Values(
    Acquisition{"Size1Grey8", 1, 8, 1000, 1500},
    Acquisition{"Size1Grey16", 1, 16, 1000, 1500},
    Acquisition{"Size2Grey8", 2, 8, 1300, 1800},
    Acquisition{"Size2Grey16", 2, 16, 1300, 1800}),
    [](const ::testing::TestParamInfo<Acquisition>& row) { return std::string(row.param.name); });

// The unenhanced image (post-processing level 0, the sensor's Twain.ini) is the detector's own:
// "For Processing", linear, rising with the dose, no window; the source says so through its
// level capability.
TEST(ScanToDicomUnenhanced, LevelZeroIsAnImageForProcessing)
{
    SensorScan job(1, "KX-DCM-4711", 0);
    ASSERT_TRUE(job.ready());
    const ToolRun run = job.scan({"--set", "ICAP_PIXELTYPE=TWPT_GRAY", "--set", "ICAP_BITDEPTH=16", "-x", "memory", "-o",
                                  "x.dcm", "--tooth", "11"});
    ASSERT_EQ(run.code, 0) << run.output;
    const std::string file = job.file("x.dcm");
    EXPECT_EQ(dicomtest::validatorErrors(file, job.folder()), "");
    const ToolRun dump = dicomtest::runTool(dicomtest::tool("DCMDUMP"), {file}, job.folder());
    EXPECT_NE(dump.output.find("=DigitalIntraOralXRayImageStorageForProcessing"), std::string::npos) << dump.output;
    EXPECT_EQ(dumpValue(dump.output, "(0008,0068)"), "FOR PROCESSING");
    EXPECT_EQ(dumpValue(dump.output, "(0028,1040)"), "LIN");
    EXPECT_NE(dump.output.find("(0028,1041) SS 1 "), std::string::npos) << dump.output;
    EXPECT_EQ(dump.output.find("(0028,1050)"), std::string::npos) << "no window for processing";
}

// Refused on the command line, before the DSM is even loaded: no exposure for a file that could
// not be written.
TEST(DicomOptions, WhatTheStandardDoesNotAllowIsRefusedBeforeEnabling)
{
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } rows[] = {
        {{}, "names the teeth it shows: give them with --tooth"},
        {{"--tooth", "19"}, "\"19\" is no tooth in FDI numbering"},
        {{"--tooth", "11,9"}, "\"9\" is no tooth"},
        {{"--tooth", "33", "--numbering", "universal"}, "\"33\" is no tooth in universal numbering"},
        {{"--tooth", "11,11"}, "named twice"},
        {{"--tooth", "36", "--region", "maxilla"}, "--region maxilla does not hold tooth 36"},
        {{"--tooth", "36", "--laterality", "R"}, "--laterality R does not agree with tooth 36"},
        {{"--birth-date", "19800230"}, "--birth-date: \"19800230\" is not a date"},
        {{"--birth-date", "1980-01-02"}, "is not a date"},
        {{"--birth-date", "99990101"}, "is not a date"},
        {{"--patient-name", std::string(65, 'A')}, "at most 64 characters"},
        {{"--patient-name", "A^B^C^D^E^F"}, "at most five components"},
        {{"--patient-id", "a\\b"}, "no backslash"},
        {{"--accession", "12345678901234567"}, "--accession: at most 16 characters"},
        {{"--study-uid", "1.2.03"}, "--study-uid: \"1.2.03\" is not a UID"},
        {{"--study-uid", "1.2.abc"}, "is not a UID"},
        {{"--study-uid", "1." + std::string(64, '2')}, "is not a UID"},
        {{"--sex", "X"}, "--sex must be M, F or O"},
        {{"--orientation", "L,R"}, "--orientation needs ROW,COLUMN"},
        {{"--store", "pacs"}, "--store needs HOST:PORT"},
        {{"--store", "pacs:70000"}, "--store needs HOST:PORT"},
        {{"--store", "pacs:104", "--called-aet", "MUCH-TOO-LONG-AE-TITLE"}, "--called-aet"},
    };
    SensorScan job(1);
    ASSERT_TRUE(job.ready());
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"-o", "x.dcm"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const ToolRun run = job.scan(arguments);
        EXPECT_EQ(run.code, 2) << row.says << "\n" << run.output;
        EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("enabled"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(job.file("x.dcm")));
}

// What the source is set to is checked after negotiating and before enabling, as an output that
// cannot hold the image (exit 2): colour has no place in an intra-oral image, pixels give no
// pixel spacing.
TEST(DicomOptions, ANegotiatedImageDicomCannotHoldIsRefusedBeforeEnabling)
{
    SensorScan job(1);
    ASSERT_TRUE(job.ready());
    const struct {
        std::vector<std::string> sets;
        const char* says;
    } rows[] = {
        {{"--set", "ICAP_PIXELTYPE=TWPT_RGB"}, "grey at 8 or 16 bits; the source is set to colour at 24 bits"},
        {{"--set", "ICAP_PIXELTYPE=TWPT_BW"}, "black and white at 1 bits"},
        {{"--set", "ICAP_UNITS=TWUN_PIXELS"}, "ICAP_UNITS in pixels"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments = row.sets;
        arguments.insert(arguments.end(), {"-o", "x.dcm", "--tooth", "21"});
        const ToolRun run = job.scan(arguments);
        EXPECT_EQ(run.code, 2) << run.output;
        EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("enabled"), std::string::npos) << run.output;
    }
}

} // namespace
