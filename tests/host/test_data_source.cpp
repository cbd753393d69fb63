// Our data source TWAINDS_Kestrix32.ds through our DSM, as a TWAIN program meets it: listed,
// opened and closed, closed by MSG_CLOSEDSM, and its capabilities printed by kestrix-scan.

#include "tests/support/twain_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

using namespace twaintest;

namespace {

// Serves both as the expected ProductName and as the name to open, here and on the kestrix-scan
// command line, so a renamed source needs a change in this one place only.
constexpr const char* kProductName = "Tavrendel Kestrix Sensor";

// Gives each test a fresh TwainApp with the DSM already open and no source open yet; a test opens
// and closes the source itself.
class DataSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The built source is selected before the DSM is opened. These checks are fatal, and a
        // fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // application without checking it again.
        useBuiltDataSource();
        ASSERT_TRUE(app.loaded());
        ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    }
    TwainApp app;
};

// Follows one source through the whole cycle: the identity in the DSM's list, an open and close by
// name, then a DSM closed while the source is still open. The last open shows that nothing of the
// earlier session blocks a new one.
TEST_F(DataSource, IsListedAndOpensWithTheDsmsEntryPoints)
{
    const std::vector<TW_IDENTITY> list = app.sources();
    // Fatal because list[0] is read next; an empty list would make that access invalid.
    ASSERT_EQ(list.size(), 1u) << "the output folder holds our data source only";
    const TW_IDENTITY& id = list[0];
    EXPECT_STREQ(id.ProductName, kProductName);
    EXPECT_STREQ(id.Manufacturer, "Varnel Medical Technology");
    EXPECT_STREQ(id.ProductFamily, "Tavrendel Kestrix");
    EXPECT_EQ(id.ProtocolMajor, 2);
    EXPECT_EQ(id.ProtocolMinor, 4);
    // Compared for equality, not tested bit by bit, so an additional group or flag fails as well
    // as a missing one.
    EXPECT_EQ(TW_UINT32(id.SupportedGroups), static_cast<TW_UINT32>(DG_CONTROL | DG_IMAGE | DF_DS2));

    ASSERT_EQ(app.openSource(kProductName), TWRC_SUCCESS) << app.dsmCondition();
    // The Id from the listing must still be the one in use after the open; the query below then
    // puts the same question to the source itself.
    EXPECT_EQ(TW_UINT32(app.source.Id), TW_UINT32(id.Id));
    TW_IDENTITY asked{};
    ASSERT_EQ(app.ds(DG_CONTROL, DAT_IDENTITY, MSG_GET, &asked), TWRC_SUCCESS);
    EXPECT_EQ(asked.Id, id.Id) << "the source keeps the Id the DSM gave it at MSG_OPENDS";
    EXPECT_EQ(app.sourceCondition(), TWCC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);

    // Open again and leave it open: closing the DSM closes it, and it opens once more after.
    ASSERT_EQ(app.openSource(kProductName), TWRC_SUCCESS);
    ASSERT_EQ(app.closeDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource(kProductName), TWRC_SUCCESS) << app.dsmCondition();
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
}

std::string readAll(const std::string& path)
{
    // A file that cannot be opened gives an empty string and no error here. The caller notices it
    // through its own checks on the text.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cells of a table row: separated by two spaces or more.
std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> out;
    // One space followed by at least one more. Single spaces stay inside a cell, so "TWTY_FIX32
    // get  0 .. 255 step 1" gives three cells, the last being "0 .. 255 step 1". An empty column
    // would merge into the padding around it and shift the later cells to the left.
    const std::regex separator("  +");
    // The -1 selects the text between the matches instead of the separators themselves.
    for (std::sregex_token_iterator it(line.begin(), line.end(), separator, -1), end; it != end; ++it)
        out.push_back(*it);
    return out;
}

// Checks the capabilities from outside: the test first asks the source directly for its list, then
// runs kestrix-scan as a separate program and compares the table it prints, row by row, with the
// expected one.
TEST_F(DataSource, KestrixScanPrintsEveryCapabilityOfOurSource)
{
    ASSERT_EQ(app.openSource(kProductName), TWRC_SUCCESS);
    // kestrix-scan --caps starts from the list of supported capabilities: without it the
    // table below would be empty, so a source that cannot give it fails here.
    TW_CAPABILITY probe{CAP_SUPPORTEDCAPS, TWON_DONTCARE16, nullptr};
    const TW_UINT16 rc = app.ds(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &probe);
    // The container of a MSG_GET belongs to the application, which must free it. The pointer stays
    // null when the source delivered none.
    if (probe.hContainer)
        app.memory.DSM_MemFree(probe.hContainer);
    // The condition has to be read while the source is still open, and only a failed call has one
    // worth asking for. The assertion on rc waits until after the close because it leaves the test
    // at once when it fails.
    const TW_UINT16 condition = rc == TWRC_SUCCESS ? TWCC_SUCCESS : app.sourceCondition();
    app.closeSource();
    ASSERT_EQ(rc, TWRC_SUCCESS) << "CAP_SUPPORTEDCAPS MSG_GET, condition " << condition;

    TempFolder work{"caps"};
    const std::string out = work / "caps.txt";
    platform::ProgramOptions options;
    options.outputFile = out;
    const int code = platform::runProgram(outDir() + "/kestrix-scan",
                                          {"--twain-dir", outDir(), "--source", kProductName, "--caps"}, options);
    // Read before the exit code is checked, so that a failure shows what the program printed.
    const std::string text = readAll(out);
    EXPECT_EQ(code, 0) << text;

    // Name, container of MSG_GET, item type, operations, current, default, first values; in
    // the order of CAP_SUPPORTEDCAPS. Null: not checked.
    struct Row {
        // Only current and defaults may be null. The other fields are used without a test and must
        // hold text; "-" is the literal cell of a column that does not apply. The values field
        // needs just the start of the printed list.
        const char *name, *container, *type, *operations, *current, *defaults, *values;
    } rows[] = {
        {"CAP_DEVICEONLINE", "TWON_ENUMERATION", "TWTY_BOOL", "get", nullptr, "TRUE", "TRUE, FALSE"},
        {"CAP_INDICATORS", "TWON_ENUMERATION", "TWTY_BOOL", "get,set,reset", "TRUE", "TRUE", "TRUE, FALSE"},
        {"CAP_ENABLEDSUIONLY", "TWON_ENUMERATION", "TWTY_BOOL", "get", "TRUE", "TRUE", "TRUE"},
        {"CAP_PAPERDETECTABLE", "TWON_ENUMERATION", "TWTY_BOOL", "get", "TRUE", "TRUE", "TRUE"},
        {"CAP_FEEDERENABLED", "TWON_ENUMERATION", "TWTY_BOOL", "get,set,reset", "TRUE", "TRUE", "FALSE, TRUE"},
        {"CAP_FEEDERLOADED", "TWON_ENUMERATION", "TWTY_BOOL", "get", nullptr, nullptr, "TRUE, FALSE"},
        {"CAP_DUPLEX", "TWON_ONEVALUE", "TWTY_UINT16", "get", "TWDX_NONE", "TWDX_NONE", "-"},
        {"CAP_DUPLEXENABLED", "TWON_ENUMERATION", "TWTY_BOOL", "get,set,reset", "FALSE", "FALSE", "FALSE"},
        {"CAP_AUTOFEED", "TWON_ENUMERATION", "TWTY_BOOL", "get,set,reset", "TRUE", "TRUE", "TRUE, FALSE"},
        {"CAP_SUPPORTEDCAPS", "TWON_ARRAY", "TWTY_UINT16", "get", "-", "-", "CAP_DEVICEONLINE, CAP_INDICATORS"},
        {"CAP_SUPPORTEDDATS", "TWON_ARRAY", "TWTY_UINT32", "get", "-", "-", "DG_CONTROL/DAT_CALLBACK"},
        {"CAP_UICONTROLLABLE", "TWON_ENUMERATION", "TWTY_BOOL", "get", "TRUE", "TRUE", "TRUE"},
        {"CAP_XFERCOUNT", "TWON_ONEVALUE", "TWTY_INT16", "get,set,reset", "-1", "-1", "-"},
        {"ICAP_BITDEPTH", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "8", "8", "8"},
        {"ICAP_BITORDER", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWBO_LSBFIRST", "TWBO_LSBFIRST",
         "TWBO_LSBFIRST, TWBO_MSBFIRST"},
        {"ICAP_COMPRESSION", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWCP_NONE", "TWCP_NONE", "TWCP_NONE"},
        {"ICAP_FRAMES", "TWON_ENUMERATION", "TWTY_FRAME", "get,set,reset", "(0, 0, 8.5, 11)", "(0, 0, 8.5, 11)",
         "(0, 0, 8.5, 11)"},
        {"ICAP_MAXFRAMES", "TWON_ONEVALUE", "TWTY_UINT16", "get,set,reset", "1", "1", "-"},
        {"ICAP_IMAGEFILEFORMAT", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWFF_BMP", "TWFF_BMP",
         "TWFF_BMP, TWFF_TIFF"},
        {"ICAP_PHYSICALHEIGHT", "TWON_ONEVALUE", "TWTY_FIX32", "get", "14", "14", "-"},
        {"ICAP_PHYSICALWIDTH", "TWON_ONEVALUE", "TWTY_FIX32", "get", "8.5", "8.5", "-"},
        {"ICAP_PIXELFLAVOR", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWPF_CHOCOLATE", "TWPF_CHOCOLATE",
         "TWPF_CHOCOLATE"},
        {"ICAP_PIXELTYPE", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWPT_GRAY", "TWPT_GRAY",
         "TWPT_BW, TWPT_GRAY, TWPT_RGB"},
        {"ICAP_PLANARCHUNKY", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWPC_CHUNKY", "TWPC_CHUNKY",
         "TWPC_CHUNKY"},
        {"ICAP_SUPPORTEDSIZES", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWSS_USLETTER", "TWSS_USLETTER",
         "TWSS_NONE, TWSS_USLETTER, TWSS_USLEGAL"},
        // 0 is also TWOR_ROT0; kestrix-scan prints the name the source uses.
        {"ICAP_ORIENTATION", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWOR_PORTRAIT", "TWOR_PORTRAIT",
         "TWOR_PORTRAIT"},
        {"ICAP_UNITS", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWUN_INCHES", "TWUN_INCHES",
         "TWUN_INCHES, TWUN_PIXELS, TWUN_CENTIMETERS, TWUN_PICAS,"}, // the rest wraps
        {"ICAP_XFERMECH", "TWON_ENUMERATION", "TWTY_UINT16", "get,set,reset", "TWSX_NATIVE", "TWSX_NATIVE",
         "TWSX_MEMORY, TWSX_FILE, TWSX_NATIVE"},
        {"ICAP_XNATIVERESOLUTION", "TWON_ONEVALUE", "TWTY_FIX32", "get", "300", "300", "-"},
        {"ICAP_XRESOLUTION", "TWON_ENUMERATION", "TWTY_FIX32", "get,set,reset", "200", "200",
         "50, 100, 150, 200, 300, 400, 500, 600"},
        {"ICAP_YNATIVERESOLUTION", "TWON_ONEVALUE", "TWTY_FIX32", "get", "300", "300", "-"},
        {"ICAP_YRESOLUTION", "TWON_ENUMERATION", "TWTY_FIX32", "get,set,reset", "200", "200",
         "50, 100, 150, 200, 300, 400, 500, 600"},
        {"ICAP_THRESHOLD", "TWON_RANGE", "TWTY_FIX32", "get,set,reset", "128", "128", "0 .. 255 step 1"},
        {"ICAP_CONTRAST", "TWON_RANGE", "TWTY_FIX32", "get,set,reset", "0", "0", "-1000 .. 1000 step 1"},
        {"ICAP_BRIGHTNESS", "TWON_RANGE", "TWTY_FIX32", "get,set,reset", "0", "0", "-1000 .. 1000 step 1"},
        {"ICAP_GAMMA", "TWON_ONEVALUE", "TWTY_FIX32", "get,set,reset", "1", "1", "-"},
        {"CAP_CUSTOMINTERFACEGUID", "TWON_ONEVALUE", "TWTY_STR255", "get",
         "\"{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}\"", "\"{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}\"", "-"},
        {"CUSTCAP_LONGDOCUMENT", "TWON_ENUMERATION", "TWTY_BOOL", "get,set,reset", "FALSE", "FALSE", "TRUE, FALSE"},
        {"CUSTCAP_DOCS_IN_ADF", "TWON_ONEVALUE", "TWTY_UINT16", "get,set,reset", nullptr, nullptr, "-"},
        {"CAP_CUSTOMDSDATA", "TWON_ENUMERATION", "TWTY_BOOL", "get", "TRUE", "TRUE", "TRUE"},
        {"CAP_SERIALNUMBER", "TWON_ONEVALUE", "TWTY_STR255", "get", "\"\"", "\"\"", "-"},
    };
    std::size_t last = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The newline before the name keeps a match at the start of a line, so names listed in
        // another row's values are not found. The space after it keeps CAP_DUPLEX from matching
        // CAP_DUPLEXENABLED.
        const std::size_t at = text.find("\n" + std::string(row.name) + " ");
        ASSERT_NE(at, std::string::npos) << text;
        // Each row must start further on in the text than the one before it, so the order of the
        // entries in rows matters: a new one belongs at its place in the source's list.
        EXPECT_GT(at, last) << "rows follow CAP_SUPPORTEDCAPS";
        last = at;
        // Here at is the newline before the row, so the row starts at at + 1. With newlines at 100
        // and 180 this takes 79 characters, 101 to 180 exclusive. Without a final newline the
        // length is huge and substr stops at the end of the text.
        const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
        const std::vector<std::string> c = cells(line);
        // Fatal because the checks below index up to c[6]; a short row would be read past its end.
        ASSERT_GE(c.size(), 7u) << line;
        EXPECT_EQ(c[1], row.container);
        EXPECT_EQ(c[2], row.type);
        EXPECT_EQ(c[3], row.operations);
        if (row.current) {
            EXPECT_EQ(c[4], row.current);
        }
        if (row.defaults) {
            EXPECT_EQ(c[5], row.defaults);
        }
        // Searching backwards from position 0 can match only at position 0, which makes this a
        // prefix test. "TWUN_INCHES, TWUN_PIXELS" would thus accept a cell that goes on with more
        // units, as needed for lists that are long or continue on the next line.
        EXPECT_EQ(c[6].rfind(row.values, 0), 0u) << c[6];
    }
    // The loop finds the rows it names and passes over others; the printed total also catches a
    // capability that the source gains or loses without a row here. The newlines on both sides
    // make it a whole line, so 144 would not match.
    EXPECT_NE(text.find("\n44 capabilities\n"), std::string::npos) << text;
}

} // namespace
