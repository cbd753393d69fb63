// kestrix-scan run as a process against the fake source: listing, the capability table,
// setting capabilities, each transfer mechanism with the saved file checked pixel by pixel,
// and the exit codes of what goes wrong.

#include "tests/host/fake_image.h"
#include "tests/host/fake_source.h"

#include <FreeImage.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace twaintest;

namespace {

// Drives the scan program from outside, as a user would, and judges it by its exit code, its
// printed text and the files it leaves. The fixture gives each test a folder with one installed
// source and a separate work folder; its scan method starts the program there, waits for it and
// returns a ScanRun with the code and captured output. Most tests then look for fixed phrases in
// that output, so rewording the program's messages breaks them. Saved images go through
// expectFakeImage, which recomputes each expected pixel from the fake image's formulas instead of
// comparing with a stored file.
struct ScanRun {
    int code = -1;
    std::string output;
};

// A missing or unreadable file yields an empty string, not an error. A check that some text is
// present then fails as it should, but a check that text is absent would pass, so pair the latter
// with a positive one.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture for each test, so a source installed by one test is not seen by
// the next. Runs within one test do share both folders, and later runs find the files of earlier
// ones.
class ScanTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so an unset variable gives
        // this one message instead of a string of misleading ones.
        ASSERT_FALSE(fakeSourceLibrary().empty()) << "KESTRIX_FAKE_SOURCE is not set";
        installSource(fakeSourceLibrary(), sources.str(), "vendor/fake.ds");
    }

    // Runs kestrix-scan in the work folder with the sources folder; `env` holds VAR=value
    // assignments for it.
    ScanRun scan(const std::string& args, const std::string& env = std::string())
    {
        platform::ProgramOptions options;
        options.workingDirectory = work.str();
        options.outputFile = work / "output.txt";
        for (const std::string& assignment : commandWords(env)) {
            // Splits at the first equals sign, so a value may contain more of them. Each word of
            // `env` must have one.
            const auto equals = assignment.find('=');
            options.environment.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        }
        // The fixture's folder comes first so that a test can name another one in `args`: the
        // listing of an empty folder relies on the later --twain-dir winning.
        std::vector<std::string> arguments{"--twain-dir", sources.str()};
        for (const std::string& word : commandWords(args))
            arguments.push_back(word);
        ScanRun run;
        run.code = platform::runProgram(outDir() + "/kestrix-scan", arguments, options);
        run.output = readAll(options.outputFile);
        return run;
    }

    TempFolder sources{"scan-sources"};
    TempFolder work{"scan-work"};
};

TEST_F(ScanTool, ListsTheInstalledSources)
{
    // This place tells path order from name order: "other/" sorts before "vendor/", while by name
    // "fake" would come before "second".
    installSource(fakeSourceLibrary(), sources.str(), "other/deeper/second.ds");
    const ScanRun run = scan("--list");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("2 sources in"), std::string::npos) << run.output;
    // In path order; the first is the default.
    EXPECT_THAT(run.output, ::testing::ContainsRegex("\\* second .*\n  fake ")) << run.output;
    EXPECT_NE(run.output.find("Kestrix tests"), std::string::npos) << run.output;

    TempFolder empty{"scan-empty"};
    const ScanRun none = scan("--list --twain-dir '" + empty.str() + "'");
    EXPECT_EQ(none.code, 3) << none.output;
    EXPECT_NE(none.output.find("No sources"), std::string::npos) << none.output;
}

TEST_F(ScanTool, PrintsEveryCapabilityWithContainerAndValues)
{
    // Changing the pixel type first makes its current value (TWPT_RGB) differ from its default
    // (TWPT_GRAY), so swapped columns would show.
    const ScanRun run = scan("--caps --set ICAP_PIXELTYPE=TWPT_RGB");
    ASSERT_EQ(run.code, 0) << run.output;
    // One row per capability: name, container, item type, operations, current, default, values.
    const char* rows[] = {
        "CAP_SUPPORTEDCAPS +TWON_ARRAY +TWTY_UINT16 +get +- +- +CAP_SUPPORTEDCAPS, ICAP_XFERMECH",
        "ICAP_XFERMECH +TWON_ENUMERATION +TWTY_UINT16 +get,set,reset +TWSX_NATIVE +TWSX_NATIVE +TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY",
        "ICAP_PIXELTYPE +TWON_ENUMERATION +TWTY_UINT16 +get,set,reset +TWPT_RGB +TWPT_GRAY +TWPT_BW, TWPT_GRAY, TWPT_RGB",
        "ICAP_XRESOLUTION +TWON_ENUMERATION +TWTY_FIX32 +get,set,reset +200 +200 +100, 200, 300",
        "ICAP_IMAGEFILEFORMAT +TWON_ENUMERATION +TWTY_UINT16 +get,set,reset +TWFF_BMP +TWFF_BMP +TWFF_BMP, TWFF_TIFF",
        "CAP_XFERCOUNT +TWON_ONEVALUE +TWTY_INT16 +get,set,reset +1 +1 +-",
        "CAP_INDICATORS +TWON_ENUMERATION +TWTY_BOOL +get,set,reset +TRUE +TRUE +TRUE, FALSE",
        "ICAP_BRIGHTNESS +TWON_RANGE +TWTY_FIX32 +get,set,reset +0 +0 +-1000 \\.\\. 1000 step 1",
        "ICAP_FRAMES +TWON_ONEVALUE +TWTY_FRAME +get,set,reset +\\(0, 0, 0\\.185, 0\\.115\\)",
        "CAP_CUSTOMINTERFACEGUID +TWON_ONEVALUE +TWTY_STR255 +get +\"\\{fake-source\\}\"",
    };
    // The rows are regular expressions: " +" accepts any column width, and literal dots, brackets
    // and braces are escaped. The frame is the image size in inches at 200 dpi: 37 / 200 = 0.185
    // and 23 / 200 = 0.115.
    for (const char* row : rows)
        EXPECT_THAT(run.output, ::testing::ContainsRegex(row)) << run.output;
    // The count matches the rows above, so a capability added to the fake source needs both a row
    // and a new number here.
    EXPECT_NE(run.output.find("10 capabilities\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("wait for image"), std::string::npos) << "--caps alone acquires nothing";
}

// Loads a saved image and checks every pixel against the fake source's image.
void expectFakeImage(const std::string& path, TW_UINT16 pixelType, double dpi)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    ASSERT_NE(format, FIF_UNKNOWN) << path;
    FIBITMAP* image = FreeImage_Load(format, path.c_str(), 0);
    ASSERT_NE(image, nullptr) << path;
    EXPECT_EQ(FreeImage_GetWidth(image), static_cast<unsigned>(fake::kWidth));
    ASSERT_EQ(FreeImage_GetHeight(image), static_cast<unsigned>(fake::kLength));
    const unsigned bpp = pixelType == TWPT_BW ? 1 : pixelType == TWPT_RGB ? 24 : 8;
    ASSERT_EQ(FreeImage_GetBPP(image), bpp) << path;
    // FreeImage keeps the resolution as whole dots per metre, hence the tolerance: 200 dpi is
    // 7874.02 per metre, stored as 7874, which comes back as 199.9999.
    EXPECT_NEAR(FreeImage_GetDotsPerMeterX(image) / 39.3701, dpi, 0.5) << path;
    // Null for a 24-bit image, which is why only the 1-bit and 8-bit branches use it.
    const RGBQUAD* palette = FreeImage_GetPalette(image);
    for (int y = 0; y < fake::kLength; ++y) {
        const BYTE* line = FreeImage_GetScanLine(image, fake::kLength - 1 - y);
        for (int x = 0; x < fake::kWidth; ++x) {
            if (pixelType == TWPT_RGB) {
                BYTE rgb[3];
                fake::rgb(x, y, rgb);
                // Channel order in memory depends on the platform, so the FI_RGBA constants pick
                // the byte, not fixed offsets.
                ASSERT_EQ(line[3 * x + FI_RGBA_RED], rgb[0]) << path << " " << x << "," << y;
                ASSERT_EQ(line[3 * x + FI_RGBA_GREEN], rgb[1]) << path << " " << x << "," << y;
                ASSERT_EQ(line[3 * x + FI_RGBA_BLUE], rgb[2]) << path << " " << x << "," << y;
            } else if (pixelType == TWPT_BW) {
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 -
                // 2 = 5.
                const int index = (line[x / 8] >> (7 - x % 8)) & 1;
                // Comparing the palette colour and not the bit accepts files that store white as 0
                // as well as those that store it as 1. The grey branch looks through the palette
                // for the same reason.
                ASSERT_EQ(palette[index].rgbRed == 255, fake::white(x, y)) << path << " " << x << "," << y;
            } else {
                ASSERT_EQ(palette[line[x]].rgbRed, fake::gray(x, y)) << path << " " << x << "," << y;
            }
        }
    }
    FreeImage_Unload(image);
}

// The nine rows pair each mechanism with each of the three pixel types, and each mechanism also
// saves once as PNG, BMP and TIFF. The one row at 300 dpi shows that the saved resolution follows
// the capability.
TEST_F(ScanTool, TransfersAndSavesTheImageByEveryMechanism)
{
    struct Case {
        const char* args;
        TW_UINT16 pixelType;
        const char* saved;       // the file kestrix-scan saved
        // Without --xfer-file this takes the output's base name with the transfer format's
        // extension: "-o f.png" with TIFF transfer leaves f.tif beside f.png.
        const char* sourceFile;  // what a file transfer left behind, or null
        double dpi;
    } cases[] = {
        {"-x native -o n.png", TWPT_GRAY, "n.png", nullptr, 200},
        {"-x native --set ICAP_PIXELTYPE=TWPT_RGB -o n.bmp", TWPT_RGB, "n.bmp", nullptr, 200},
        {"-x native --set ICAP_PIXELTYPE=TWPT_BW --set ICAP_XRESOLUTION=300 -o n.tif", TWPT_BW, "n.tif", nullptr, 300},
        {"-x memory -o m.tif", TWPT_GRAY, "m.tif", nullptr, 200},
        {"-x memory --set ICAP_PIXELTYPE=TWPT_RGB -o m.png", TWPT_RGB, "m.png", nullptr, 200},
        // A buffer of three padded rows and a bit: strips of 3 rows.
        {"-x memory --set ICAP_PIXELTYPE=TWPT_BW --buffer 25 -o m.bmp", TWPT_BW, "m.bmp", nullptr, 200},
        {"-x file -o f.bmp", TWPT_GRAY, "f.bmp", "f.bmp", 200},
        {"-x file --file-format tiff --set ICAP_PIXELTYPE=TWPT_RGB -o f.png", TWPT_RGB, "f.png", "f.tif", 200},
        {"-x file --set ICAP_PIXELTYPE=TWPT_BW --xfer-file source.bmp -o f.tif", TWPT_BW, "f.tif", "source.bmp", 200},
    };
    for (const Case& c : cases) {
        // Adds the arguments to failures reported inside expectFakeImage, whose own line numbers
        // are the same for each case.
        SCOPED_TRACE(c.args);
        const ScanRun run = scan(c.args);
        ASSERT_EQ(run.code, 0) << run.output;
        EXPECT_NE(run.output.find("acquired 1 image"), std::string::npos) << run.output;
        // The same phrase must be absent from the --caps run, so change it in both tests together
        // or that check proves nothing.
        EXPECT_NE(run.output.find("wait for image"), std::string::npos) << "phases are timed\n" << run.output;
        // Reading the source's TIFF prints nothing of the TIFF library's.
        EXPECT_EQ(run.output.find("TIFFFieldWithTag"), std::string::npos) << run.output;
        expectFakeImage(work / c.saved, c.pixelType, c.dpi);
        if (c.sourceFile)
            expectFakeImage(work / c.sourceFile, c.pixelType, c.dpi);
    }
    // A black-and-white row of 37 pixels takes 5 bytes, padded to 8, so 25 bytes hold 3 rows. The
    // 23 rows then need 7 full strips and one of 2 rows: 8 in all.
    EXPECT_NE(scan("-x memory --set ICAP_PIXELTYPE=TWPT_BW --buffer 25 -o m.bmp").output.find("8 strips"),
              std::string::npos);
}

// A source that closes when it is sent an event: kestrix-scan with --no-events waits for the
// callback alone and gets its image; without it, it pumps events and the source gives up.
TEST_F(ScanTool, NoEventsWaitsForTheCallbackAlone)
{
    // Both runs get this same environment, so --no-events is what makes the difference between an
    // image and exit code 5.
    const std::string env = "KESTRIX_FAKE_EVENTS_CLOSE=1 KESTRIX_FAKE_DELAY_MS=300";
    const ScanRun quiet = scan("--no-events -x memory -o quiet.png", env);
    ASSERT_EQ(quiet.code, 0) << quiet.output;
    expectFakeImage(work / "quiet.png", TWPT_GRAY, 200);
    const ScanRun pumping = scan("-x memory -o pumping.png", env);
    EXPECT_EQ(pumping.code, 5) << pumping.output;
    EXPECT_NE(scan("--help").output.find("--no-events"), std::string::npos);
}

TEST_F(ScanTool, TransfersEveryPendingImage)
{
    // In TWAIN a count of -1 means as many images as the source has; the fake source delivers two.
    // The first file keeps the given name and the second gets "-2" before the extension.
    const ScanRun run = scan("--set CAP_XFERCOUNT=-1 -x memory -o many.png");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("acquired 2 images"), std::string::npos) << run.output;
    expectFakeImage(work / "many.png", TWPT_GRAY, 200);
    expectFakeImage(work / "many-2.png", TWPT_GRAY, 200);
}

// The codes separate the causes: 1 for a run that fails, 2 for a bad option, 3 for no source, 4
// for a timeout and 5 for a source that asks to be closed. An unknown or refused capability counts
// as 1, not 2. The 5-byte buffer fails because even one grey row needs 37 bytes, 40 when padded.
TEST_F(ScanTool, ExitCodesTellWhatWentWrong)
{
    struct Case {
        const char* args;
        const char* env;
        int code;
        const char* says;
    } cases[] = {
        {"--timeout 0.3", "KESTRIX_FAKE_NO_IMAGE=1", 4, "no MSG_XFERREADY within 0.3 s"},
        {"", "KESTRIX_FAKE_CLOSE_REQUEST=1", 5, "asked to be closed"},
        {"--set ICAP_NOSUCHTHING=1", "", 1, "unknown capability \"ICAP_NOSUCHTHING\""},
        {"--set ICAP_PIXELTYPE=TWPT_CMYK", "", 1, "ICAP_PIXELTYPE=TWPT_CMYK refused: TWRC_FAILURE, TWCC_BADVALUE"},
        {"--set ICAP_PIXELTYPE=PURPLE", "", 1, "is not one of TWPT_BW"},
        {"-x memory --buffer 5", "", 1, "DAT_IMAGEMEMXFER failed at strip 1 with a buffer of 5 bytes"},
        {"--source nothing", "", 3, "no source \"nothing\""},
        {"--source ./missing.ds", "", 3, "no source file ./missing.ds"},
        {"-o scan.jpg", "", 2, "--output must end in .png, .tif, .tiff, .bmp or .dcm"},
        {"--xfer carrier-pigeon", "", 2, "--xfer must be native, memory or file"},
        {"--frobnicate", "", 2, "unknown option \"--frobnicate\""},
    };
    for (const Case& c : cases) {
        const ScanRun run = scan(c.args, c.env);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
}

// Each fault must end the run with code 1 and no image counted. The bitmap width has to be
// compared as a number: rows of 37 and 38 grey bytes both pad to 40, so the data size would not
// tell them apart. In the strip case, 105 rows from row 0 cannot fit an image of 23.
TEST_F(ScanTool, ASourceThatDeliversWrongDataFailsTheRun)
{
    struct Case {
        const char* fault;
        const char* args;
        const char* says;
    } cases[] = {
        {"dib-width", "-x native", "the bitmap is 38 x 23 x 8 but DAT_IMAGEINFO said 37 x 23 x 8"},
        {"strip-rows", "-x memory", "strip 1: rows 0+105"},
        {"empty-strips", "-x memory", "strip 3: the source keeps sending strips without rows"},
        {"no-file", "-x file", "f.bmp was not written as a TWFF_BMP file"},
    };
    for (const Case& c : cases) {
        const ScanRun run = scan(std::string(c.args) + " -o f.bmp", std::string("KESTRIX_FAKE_FAULT=") + c.fault);
        EXPECT_EQ(run.code, 1) << c.fault << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.fault << "\n" << run.output;
        EXPECT_NE(run.output.find("stopped after 0 images"), std::string::npos) << c.fault << "\n" << run.output;
    }
}

TEST_F(ScanTool, SettingsOnlyWaitsUntilTheWindowIsClosedWithOk)
{
    const ScanRun run = scan("--settings-only");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("enabled     settings only, ShowUI TRUE"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the source's window was closed with OK"), std::string::npos) << run.output;
    // Matches the word anywhere in the output, so no message printed by a settings-only run may
    // contain it.
    EXPECT_EQ(run.output.find("transfer"), std::string::npos) << "no image is taken\n" << run.output;
}

TEST_F(ScanTool, SelectsASourceByTheFileItIsIn)
{
    // The fixture's sources folder holds only fake.ds, so the name "picked", taken from the file
    // name, can come only from this path.
    const std::string path = installSource(fakeSourceLibrary(), work.str(), "elsewhere/picked.ds");
    // --source with a path looks in that file's folder, not in --twain-dir.
    const ScanRun run = scan("--source '" + path + "' --twain-dir '' --no-save");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("source      picked (Kestrix tests"), std::string::npos) << run.output;
}

TEST_F(ScanTool, HelpDocumentsTheOptionsAndExitCodes)
{
    const ScanRun run = scan("--help");
    EXPECT_EQ(run.code, 0);
    // Looks only for each text's presence, so a renamed option fails here while a new one goes
    // unnoticed until it is added to the list.
    for (const char* text : {"--list", "--source", "--caps", "--set CAP=VALUE", "--show-ui", "--xfer",
                             "--timeout", "--output", "Exit status"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text;
}

} // namespace
