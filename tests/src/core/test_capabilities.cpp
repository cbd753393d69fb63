// The capability table and its negotiation, through DS_Entry in state 4 with a TWAIN 2
// application and the default units (inches).

#include "tests/src/core/capability_client.h"

#include <cmath>

using namespace testds;

namespace {

// Sends capability triplets to the data source and compares the decoded containers, return codes
// and condition codes with expected values. kTable feeds the parameterised CapabilityTable test,
// which checks the untouched defaults row by row; the Negotiation tests change a value and read
// back what else moved with it. Requests are legal only after open has brought the source to state
// 4. A refusal is checked in two steps, return code and then condition, and the order matters
// because reading the condition clears it. The tests share constant lists but no Application.
constexpr TW_UINT32 R = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT; // 13
// Read-only capabilities carry R, settable ones add the set bit (2) and the reset bit (16): 13 + 2
// + 16 = 31. The sum is compared as a plain number with the MSG_QUERYSUPPORT answer, so one extra
// or missing operation fails the row.
constexpr TW_UINT32 W = R | TWQC_SET | TWQC_RESET;                   // 31
constexpr TW_UINT16 A = TWON_ARRAY, E = TWON_ENUMERATION, O = TWON_ONEVALUE, G = TWON_RANGE;

// Expected answers of one capability in a freshly opened source. A row describes either numbers,
// in `values`, or a string, in `text`; the getType then decides how the numbers are read.
struct CapabilityRow {
    const char* name;
    TW_UINT16 cap;
    TW_UINT32 messages;
    // Container types for MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT in that order. An enumeration
    // typically shrinks to a single value for the last two, while an array stays an array.
    TW_UINT16 getType, currentType, defaultType;
    TW_UINT16 itemType;
    // A flat list: a frame takes four consecutive numbers, any other item one.
    std::vector<double> values; // MSG_GET; ranges {min, max, step, default, current}
    // Counts items, not numbers, so for frames it is multiplied by four. Range rows leave it at 0,
    // because their current value is element 4 of `values`.
    TW_UINT32 current;          // index of the current (and default) value in `values`
    // Null means a numeric row. An empty string is still a string row, as CAP_SERIALNUMBER needs.
    const char* text = nullptr;
    // -1 stands for "same as current". CAP_DEVICEONLINE holds {1, 0} with current 1 and default 0,
    // so it reads 0 now and 1 by default.
    int defaultIndex = -1;      // when the default differs from the current value
};

// The order is part of the expectation, since the lists are compared item by item. A new
// capability needs an entry here at the position where the source reports it, and a row in kTable.
const std::vector<double> kSupportedCaps = {
    CAP_DEVICEONLINE, CAP_INDICATORS, CAP_ENABLEDSUIONLY, CAP_PAPERDETECTABLE,
    CAP_FEEDERENABLED, CAP_FEEDERLOADED, CAP_DUPLEX, CAP_DUPLEXENABLED, CAP_AUTOFEED,
    CAP_SUPPORTEDCAPS, CAP_SUPPORTEDDATS, CAP_UICONTROLLABLE, CAP_XFERCOUNT, ICAP_BITDEPTH,
    ICAP_BITORDER, ICAP_COMPRESSION, ICAP_FRAMES, ICAP_MAXFRAMES, ICAP_IMAGEFILEFORMAT,
    ICAP_PHYSICALHEIGHT, ICAP_PHYSICALWIDTH, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE,
    ICAP_PLANARCHUNKY, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION, ICAP_ROTATION, ICAP_UNITS, ICAP_XFERMECH,
    ICAP_XNATIVERESOLUTION, ICAP_XRESOLUTION, ICAP_YNATIVERESOLUTION, ICAP_YRESOLUTION,
    ICAP_THRESHOLD, ICAP_CONTRAST, ICAP_BRIGHTNESS, ICAP_GAMMA, CAP_CUSTOMINTERFACEGUID,
    0x8001, 0x8002, CAP_CUSTOMDSDATA, 0x8003, 0x8004, CAP_SERIALNUMBER};

// Compared in this order as well, as 32-bit items, unlike the 16-bit codes of kSupportedCaps.
const std::vector<double> kSupportedDats = {
    0x10010, 0x10001, 0x1000c, 0x10403, 0x10002, 0x10003, 0x10005, 0x10007, 0x10006, 0x10008,
    0x10011, 0x10009, 0x2010b, 0x20101, 0x20102, 0x20105, 0x20103, 0x20104};

// Dots per inch, the unit in force after opening. Both resolution rows point at index 3, which is
// 200; ResolutionsFollowTheUnits converts the same list to centimetres.
const std::vector<double> kResolutions = {50, 100, 150, 200, 300, 400, 500, 600};

// Rows copy the lists above while the program starts up, so those lists must stay defined before
// the table. Read a row by index, not by value: ICAP_XFERMECH has {2, 1, 0} and current 2, so its
// current value is 0.
const CapabilityRow kTable[] = {
    {"CAP_SUPPORTEDCAPS", CAP_SUPPORTEDCAPS, R, A, A, A, TWTY_UINT16, kSupportedCaps, 0},
    {"CAP_SUPPORTEDDATS", CAP_SUPPORTEDDATS, R, A, A, A, TWTY_UINT32, kSupportedDats, 0},
    {"ICAP_COMPRESSION", ICAP_COMPRESSION, W, E, O, O, TWTY_UINT16, {TWCP_NONE}, 0},
    {"ICAP_PLANARCHUNKY", ICAP_PLANARCHUNKY, W, E, O, O, TWTY_UINT16, {TWPC_CHUNKY}, 0},
    {"ICAP_UNITS", ICAP_UNITS, W, E, O, O, TWTY_UINT16, {0, 5, 1, 2, 3, 4}, 0},
    {"ICAP_XFERMECH", ICAP_XFERMECH, W, E, O, O, TWTY_UINT16, {2, 1, 0}, 2},
    {"ICAP_PIXELTYPE", ICAP_PIXELTYPE, W, E, O, O, TWTY_UINT16, {0, 1, 2}, 1},
    {"CAP_UICONTROLLABLE", CAP_UICONTROLLABLE, R, E, O, O, TWTY_BOOL, {1}, 0},
    {"CAP_ENABLEDSUIONLY", CAP_ENABLEDSUIONLY, R, E, O, O, TWTY_BOOL, {1}, 0},
    {"CAP_XFERCOUNT", CAP_XFERCOUNT, W, O, O, O, TWTY_INT16, {-1}, 0},
    {"ICAP_BITORDER", ICAP_BITORDER, W, E, O, O, TWTY_UINT16, {0, 1}, 0},
    {"ICAP_IMAGEFILEFORMAT", ICAP_IMAGEFILEFORMAT, W, E, O, O, TWTY_UINT16, {TWFF_BMP, TWFF_TIFF}, 0},
    {"ICAP_PIXELFLAVOR", ICAP_PIXELFLAVOR, W, E, O, O, TWTY_UINT16, {0}, 0},
    {"ICAP_SUPPORTEDSIZES", ICAP_SUPPORTEDSIZES, W, E, O, O, TWTY_UINT16, {0, 3, 4}, 1},
    {"ICAP_ORIENTATION", ICAP_ORIENTATION, W, E, O, O, TWTY_UINT16, {0}, 0},
    // The test image is not turned; a sensor offers 0, 90, 180 and 270.
    {"ICAP_ROTATION", ICAP_ROTATION, W, E, O, O, TWTY_FIX32, {0}, 0},
    // No work directory is open, so no detector is online.
    {"CAP_DEVICEONLINE", CAP_DEVICEONLINE, R, E, O, O, TWTY_BOOL, {1, 0}, 1, nullptr, 0},
    {"CAP_INDICATORS", CAP_INDICATORS, W, E, O, O, TWTY_BOOL, {1, 0}, 0},
    {"ICAP_MAXFRAMES", ICAP_MAXFRAMES, W, O, O, O, TWTY_UINT16, {1}, 0},
    {"CAP_FEEDERENABLED", CAP_FEEDERENABLED, W, E, O, O, TWTY_BOOL, {0, 1}, 1},
    {"CAP_DUPLEX", CAP_DUPLEX, R, O, O, O, TWTY_UINT16, {TWDX_NONE}, 0},
    {"CAP_DUPLEXENABLED", CAP_DUPLEXENABLED, W, E, O, O, TWTY_BOOL, {0}, 0},
    // One document is left after opening, so the feeder reads loaded.
    {"CAP_FEEDERLOADED", CAP_FEEDERLOADED, R, E, O, O, TWTY_BOOL, {1, 0}, 0, nullptr, 1},
    {"CAP_AUTOFEED", CAP_AUTOFEED, W, E, O, O, TWTY_BOOL, {1, 0}, 0},
    {"CAP_PAPERDETECTABLE", CAP_PAPERDETECTABLE, R, E, O, O, TWTY_BOOL, {1}, 0},
    {"CUSTCAP_LONGDOCUMENT", CUSTCAP_LONGDOCUMENT, W, E, O, O, TWTY_BOOL, {1, 0}, 1},
    {"CUSTCAP_DOCS_IN_ADF", CUSTCAP_DOCS_IN_ADF, W, O, O, O, TWTY_UINT16, {1}, 0},
    {"CAP_CUSTOMDSDATA", CAP_CUSTOMDSDATA, R, E, O, O, TWTY_BOOL, {1}, 0},
    // The enhancement level, 0 (off) to 5, and the one the last image had (none yet).
    {"CUSTCAP_POSTPROCESS_LEVEL", CUSTCAP_POSTPROCESS_LEVEL, W, E, O, O, TWTY_INT16, {0, 1, 2, 3, 4, 5}, 3},
    {"CUSTCAP_POSTPROCESS_USED", CUSTCAP_POSTPROCESS_USED, R, O, O, O, TWTY_INT16, {-1}, 0},
    // Grey: 8 bits, or the sensor's 16.
    {"ICAP_BITDEPTH", ICAP_BITDEPTH, W, E, O, O, TWTY_UINT16, {8, 16}, 0},
    {"CAP_CUSTOMINTERFACEGUID", CAP_CUSTOMINTERFACEGUID, R, O, O, O, TWTY_STR255, {}, 0,
     "{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}"},
    // No work directory: no sensor, no serial number.
    {"CAP_SERIALNUMBER", CAP_SERIALNUMBER, R, O, O, O, TWTY_STR255, {}, 0, ""},
    {"ICAP_GAMMA", ICAP_GAMMA, W, O, O, O, TWTY_FIX32, {1.0}, 0},
    {"ICAP_THRESHOLD", ICAP_THRESHOLD, W, G, O, O, TWTY_FIX32, {0, 255, 1, 128, 128}, 0},
    {"ICAP_CONTRAST", ICAP_CONTRAST, W, G, O, O, TWTY_FIX32, {-1000, 1000, 1, 0, 0}, 0},
    {"ICAP_BRIGHTNESS", ICAP_BRIGHTNESS, W, G, O, O, TWTY_FIX32, {-1000, 1000, 1, 0, 0}, 0},
    {"ICAP_XNATIVERESOLUTION", ICAP_XNATIVERESOLUTION, R, O, O, O, TWTY_FIX32, {300}, 0},
    {"ICAP_XRESOLUTION", ICAP_XRESOLUTION, W, E, O, O, TWTY_FIX32, kResolutions, 3},
    {"ICAP_YNATIVERESOLUTION", ICAP_YNATIVERESOLUTION, R, O, O, O, TWTY_FIX32, {300}, 0},
    {"ICAP_YRESOLUTION", ICAP_YRESOLUTION, W, E, O, O, TWTY_FIX32, kResolutions, 3},
    {"ICAP_PHYSICALWIDTH", ICAP_PHYSICALWIDTH, R, O, O, O, TWTY_FIX32, {8.5}, 0},
    {"ICAP_PHYSICALHEIGHT", ICAP_PHYSICALHEIGHT, R, O, O, O, TWTY_FIX32, {14.0}, 0},
    {"ICAP_FRAMES", ICAP_FRAMES, W, E, O, O, TWTY_FRAME, {0, 0, 8.5, 11}, 0},
};

// The value(s) at position `index` of a MSG_GET answer: four for frames, one otherwise.
std::vector<double> at(const CapabilityRow& row, TW_UINT32 index)
{
    // For ICAP_FRAMES index 0 covers elements 0 to 3, and index 1 would cover 4 to 7. The index
    // must lie inside the row's list, as nothing here checks it; string rows have an empty list
    // and must not come here.
    const std::size_t width = row.itemType == TWTY_FRAME ? 4 : 1;
    return std::vector<double>(row.values.begin() + index * width, row.values.begin() + (index + 1) * width);
}

// Compares with a tolerance because TW_FIX32 keeps its fraction in steps of 1/65536, about
// 0.000015, so values such as 78.74 do not come back exactly.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    // Stops before the loop could index past the shorter list. A fatal failure leaves only this
    // helper; the calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4) << what << " item " << i;
}

// Empty on purpose: it exists to hand a CapabilityRow to the test body through GetParam.
class CapabilityTable : public ::testing::TestWithParam<CapabilityRow> {};

// Runs once per row with its own connection, so the answers are the opening defaults and no row
// can see a value set for another one.
TEST_P(CapabilityTable, AnswersItsContainers)
{
    const CapabilityRow& row = GetParam();
    // Resolves the -1 marker once: CAP_FEEDERLOADED gives 1, while ICAP_XRESOLUTION falls back to
    // its current index 3.
    const TW_UINT32 def = row.defaultIndex < 0 ? row.current : static_cast<TW_UINT32>(row.defaultIndex);
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);

    const Answer query = capability(app, row.cap, MSG_QUERYSUPPORT);
    ASSERT_EQ(query.rc, TWRC_SUCCESS);
    EXPECT_EQ(query.conType, TWON_ONEVALUE);
    EXPECT_EQ(query.itemType, TWTY_INT32);
    // The mask arrives as a double like other decoded numbers, hence the cast. A settable
    // capability must answer 31 and a read-only one 13.
    expectNear(query.values, {static_cast<double>(row.messages)}, "mask");

    const Answer get = capability(app, row.cap, MSG_GET);
    ASSERT_EQ(get.rc, TWRC_SUCCESS);
    EXPECT_EQ(get.conType, row.getType);
    EXPECT_EQ(get.itemType, row.itemType);
    // Tested for null rather than for length, and ahead of the numeric branches, because string
    // rows are also TWON_ONEVALUE but have no numbers for at() to pick.
    if (row.text) {
        EXPECT_EQ(get.text, row.text);
    } else if (row.getType == TWON_RANGE) {
        // The five fields are compared in container order: minimum, maximum, step, default,
        // current.
        expectNear(get.values, row.values, "range");
    } else if (row.getType == TWON_ONEVALUE) {
        expectNear(get.values, at(row, row.current), "one value");
    } else {
        expectNear(get.values, row.values, "list");
    }
    // Only an enumeration carries indices of its own. They are compared as positions, so a source
    // that reorders its list fails here even if the selected value is unchanged.
    if (row.getType == TWON_ENUMERATION) {
        EXPECT_EQ(get.current, row.current);
        EXPECT_EQ(get.defaultIndex, def);
    }

    // The two messages differ only in the index they use. For CAP_DEVICEONLINE, MSG_GETCURRENT
    // picks index 1 and expects 0, and MSG_GETDEFAULT picks index 0 and expects 1.
    for (TW_UINT16 msg : {MSG_GETCURRENT, MSG_GETDEFAULT}) {
        const Answer a = capability(app, row.cap, msg);
        ASSERT_EQ(a.rc, TWRC_SUCCESS) << msg;
        EXPECT_EQ(a.conType, msg == MSG_GETCURRENT ? row.currentType : row.defaultType);
        EXPECT_EQ(a.itemType, row.itemType);
        // An array has no single current item, so its whole list is expected for both messages. A
        // range answers one number, element 4 for the current value and element 3 for the default.
        if (row.text)
            EXPECT_EQ(a.text, row.text);
        else if (row.getType == TWON_ARRAY)
            expectNear(a.values, row.values, "array");
        else if (row.getType == TWON_RANGE)
            expectNear(a.values, {row.values[msg == MSG_GETCURRENT ? 4 : 3]}, "range value");
        else
            expectNear(a.values, at(row, msg == MSG_GETCURRENT ? row.current : def), "current or default");
    }
}

// The row name becomes the last part of the test name, which lets one capability be run by filter.
// GoogleTest needs these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Capabilities, CapabilityTable, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<CapabilityRow>& row) { return std::string(row.param.name); });

TEST(Capabilities, SupportedCapsListsEveryCapabilityOfTheTable)
{
    // Equal sizes together with the search below tie the two lists in both directions, provided
    // neither repeats a code: an entry missing on one side shows up as a size difference or a
    // failed lookup.
    EXPECT_EQ(kSupportedCaps.size(), std::size(kTable));
    for (const CapabilityRow& row : kTable)
        EXPECT_NE(std::find(kSupportedCaps.begin(), kSupportedCaps.end(), row.cap), kSupportedCaps.end()) << row.name;
}

// The same capability answers an enumeration in kTable. With twain2 off the source must reduce it
// to its current value, which is 1.
TEST(Capabilities, BooleansAnswerOneValueToOlderApplications)
{
    Application::Options older;
    // Has to be set before the Application is built, since the options go in through the
    // constructor.
    older.twain2 = false;
    Application app(older);
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    const Answer a = capability(app, CAP_INDICATORS, MSG_GET);
    EXPECT_EQ(a.conType, TWON_ONEVALUE);
    expectNear(a.values, {1}, "current indicators");
}

// Reads the raw container instead of the decoded Answer, which would not show what lies behind the
// end of the text.
TEST(Capabilities, GuidIsAZeroFilled255CharacterString)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    // Passed in without a container; the source allocates one and puts its handle here.
    TW_CAPABILITY c{CAP_CUSTOMINTERFACEGUID, 0, nullptr};
    ASSERT_EQ(app.control(DAT_CAPABILITY, MSG_GET, &c), TWRC_SUCCESS);
    const auto* p = static_cast<const unsigned char*>(c.hContainer);
    std::uint16_t type;
    // The item type fills the first two bytes and the text starts right behind it, with no
    // padding.
    std::memcpy(&type, p, 2);
    EXPECT_EQ(type, TWTY_STR255);
    // 38 characters: 36 for the GUID with its hyphens and two for the braces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 2), 38), "{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}");
    // The container is 2 bytes of type plus a 256-byte string field, 258 in all. The loop starts
    // at byte 40, the terminator, and runs to byte 257.
    for (int i = 2 + 38; i < 258; ++i)
        ASSERT_EQ(p[i], 0) << i;
    // The container of a successful get belongs to the application, which has to free it.
    platform::globalFree(c.hContainer);
}

// Values are converted on the way in and out, so changing ICAP_UNITS must alter the reported
// numbers but not the physical setting.
TEST(Negotiation, ResolutionsFollowTheUnits)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    const Answer get = capability(app, ICAP_XRESOLUTION, MSG_GET);
    // Fatal, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(get.values.size(), kResolutions.size());
    for (std::size_t i = 0; i < kResolutions.size(); ++i)
        EXPECT_NEAR(get.values[i], kResolutions[i] / 2.54, 1e-4);
    // The selection stays at 200 dots per inch: 200 / 2.54 = 78.74 dots per centimetre.
    EXPECT_NEAR(get.values[get.current], 78.74, 0.01);
    // Set in dots per centimetre, kept in dots per inch.
    EXPECT_EQ(setOne(app, ICAP_XRESOLUTION, TWTY_FIX32, 300 / 2.54), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    // 300 / 2.54 went in as about 118.11 and has to come back as 300, so the rounding of TW_FIX32
    // must not push the value off the offered resolution.
    EXPECT_NEAR(current(app, ICAP_XRESOLUTION), 300, 1e-3);
    // The physical size follows too.
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    // 8.5 inches times 2.54 is 21.59 centimetres.
    EXPECT_NEAR(current(app, ICAP_PHYSICALWIDTH), 21.59, 1e-3);

    // In pixels a resolution cannot be set, and the current one reads 1.
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWRC_SUCCESS);
    EXPECT_NEAR(current(app, ICAP_XRESOLUTION), 1, 1e-4);
    EXPECT_EQ(setOne(app, ICAP_XRESOLUTION, TWTY_FIX32, 2), TWRC_FAILURE);
    // TWCC_CAPSEQERROR rather than TWCC_BADVALUE: the unit in force blocks the set, whatever
    // number is asked for.
    EXPECT_EQ(app.condition(), TWCC_CAPSEQERROR);
}

// Frames are written left, top, right, bottom in inches. An impossible edge refuses the whole
// frame, whereas swapped sides are repaired and reported with TWRC_CHECKSTATUS.
TEST(Negotiation, FramesAreClampedOrRefused)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    EXPECT_EQ(setOne(app, ICAP_FRAMES, TWTY_FRAME, {0, 0, 9, 11}), TWRC_FAILURE); // wider than 8.5
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    // A refused frame leaves the previous one in force, here the default letter size.
    expectNear(currentFrame(app), {0, 0, 8.5, 11}, "unchanged");

    EXPECT_EQ(setOne(app, ICAP_FRAMES, TWTY_FRAME, {5, 1, 2, 4}), TWRC_CHECKSTATUS); // left > right
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    // Only the horizontal pair is replaced: left 5 and right 2 become 0 and 8.5, while top 1 and
    // bottom 4 are kept.
    expectNear(currentFrame(app), {0, 1, 8.5, 4}, "full width");

    struct Refused { std::vector<double> frame; const char* why; };
    // Each frame breaks a single limit and is valid otherwise, so a failure message names the
    // check that went missing.
    const Refused refused[] = {
        {{-1, 0, 4, 4}, "left below 0"}, {{0, -1, 4, 4}, "top below 0"},
        {{0, 0, 0, 4}, "right at 0"},    {{0, 0, 4, 0}, "bottom at 0"},
        {{0, 0, 4, 14.5}, "taller than 14"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(setOne(app, ICAP_FRAMES, TWTY_FRAME, r.frame), TWRC_FAILURE) << r.why;
        EXPECT_EQ(app.condition(), TWCC_BADVALUE) << r.why;
    }
    // The limits are inclusive: exactly 8.5 by 14 is accepted, although 9 wide and 14.5 tall were
    // refused.
    EXPECT_EQ(setOne(app, ICAP_FRAMES, TWTY_FRAME, {0, 0, 8.5, 14}), TWRC_SUCCESS); // the largest
}

// The two capabilities describe one setting, so a set of either must show in the other.
TEST(Negotiation, PaperSizeAndFrameFollowEachOther)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    struct Row { std::vector<double> frame; double size; };
    // The source starts at letter, so the rows run legal, none, letter: each step changes the
    // expected size, and a size that stayed put would be noticed.
    const Row rows[] = {
        {{0, 0, 8.5, 14}, TWSS_USLEGAL},
        {{1, 1, 4, 4}, TWSS_NONE},
        {{0, 0, 8.5, 11}, TWSS_USLETTER},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(setOne(app, ICAP_FRAMES, TWTY_FRAME, r.frame), TWRC_SUCCESS);
        // A frame matching no offered paper, such as {1, 1, 4, 4}, reads TWSS_NONE instead of
        // keeping the last size.
        EXPECT_EQ(current(app, ICAP_SUPPORTEDSIZES), r.size);
    }
    // Now the other direction: choosing a size replaces the frame.
    ASSERT_EQ(setOne(app, ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_USLEGAL), TWRC_SUCCESS);
    expectNear(currentFrame(app), {0, 0, 8.5, 14}, "legal");
    // A reset of the size answers the default size and brings its frame back.
    const Answer reset = capability(app, ICAP_SUPPORTEDSIZES, MSG_RESET);
    EXPECT_EQ(reset.rc, TWRC_SUCCESS);
    expectNear(reset.values, {TWSS_USLETTER}, "reset answer");
    expectNear(currentFrame(app), {0, 0, 8.5, 11}, "letter");
}

TEST(Negotiation, BitDepthFollowsPixelType)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    const std::pair<int, double> rows[] = {{TWPT_GRAY, 8}, {TWPT_BW, 1}, {TWPT_RGB, 24}};
    for (auto [pixelType, depth] : rows) {
        ASSERT_EQ(setOne(app, ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
        // Read before this round sets any depth, so it shows what the pixel type brings along by
        // itself.
        EXPECT_EQ(current(app, ICAP_BITDEPTH), depth) << pixelType;
        // Black and white (1 bit) and colour (24 bits) refuse both depths. Grey takes 8 and then
        // 16, and that order matters: it leaves grey at 16 for the check after the loop.
        EXPECT_EQ(setOne(app, ICAP_BITDEPTH, TWTY_UINT16, 8), pixelType == TWPT_GRAY ? TWRC_SUCCESS : TWRC_FAILURE);
        EXPECT_EQ(setOne(app, ICAP_BITDEPTH, TWTY_UINT16, 16), pixelType == TWPT_GRAY ? TWRC_SUCCESS : TWRC_FAILURE);
    }
    // Each pixel type keeps its own depth: grey's 16 survives a detour through colour.
    ASSERT_EQ(setOne(app, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    EXPECT_EQ(current(app, ICAP_BITDEPTH), 16);
    // Choosing 16 moves the current depth only; the default stays 8.
    EXPECT_EQ(capability(app, ICAP_BITDEPTH, MSG_GETDEFAULT).values, (std::vector<double>{8}));
}

// Pairs each attempted value with its return code and stored condition. Wrong item types are not
// reported alike: ICAP_MAXFRAMES answers TWCC_BADVALUE and ICAP_XFERMECH TWCC_CAPBADOPERATION.
// Brightness 10.7 lies off the step of 1, so it is taken with TWRC_CHECKSTATUS but stores no
// condition, unlike the repaired frame in FramesAreClampedOrRefused.
TEST(Negotiation, ChecksBeforeASet)
{
    struct Row { TW_UINT16 cap; TW_UINT16 itemType; double value; TW_UINT16 rc; TW_UINT16 cc; };
    const Row rows[] = {
        {CAP_XFERCOUNT, TWTY_INT16, -1, TWRC_SUCCESS, TWCC_SUCCESS},
        {CAP_XFERCOUNT, TWTY_INT16, 3, TWRC_SUCCESS, TWCC_SUCCESS},
        {CAP_XFERCOUNT, TWTY_INT16, 0, TWRC_FAILURE, TWCC_BADVALUE},
        {CAP_XFERCOUNT, TWTY_INT16, -2, TWRC_FAILURE, TWCC_BADVALUE},
        {ICAP_GAMMA, TWTY_FIX32, 2.2, TWRC_SUCCESS, TWCC_SUCCESS},
        {ICAP_GAMMA, TWTY_FIX32, 0, TWRC_FAILURE, TWCC_BADVALUE},
        {ICAP_MAXFRAMES, TWTY_UINT16, 1, TWRC_SUCCESS, TWCC_SUCCESS},
        {ICAP_MAXFRAMES, TWTY_UINT16, 2, TWRC_FAILURE, TWCC_BADVALUE},
        {ICAP_MAXFRAMES, TWTY_INT32, 1, TWRC_FAILURE, TWCC_BADVALUE},
        {CUSTCAP_DOCS_IN_ADF, TWTY_UINT16, 4, TWRC_SUCCESS, TWCC_SUCCESS},
        {CUSTCAP_DOCS_IN_ADF, TWTY_INT16, -1, TWRC_FAILURE, TWCC_BADVALUE},
        {ICAP_PHYSICALWIDTH, TWTY_FIX32, 5, TWRC_FAILURE, TWCC_CAPBADOPERATION}, // read only
        {ICAP_XFERMECH, TWTY_UINT16, 9, TWRC_FAILURE, TWCC_BADVALUE},          // not offered
        {ICAP_XFERMECH, TWTY_FIX32, 0, TWRC_FAILURE, TWCC_CAPBADOPERATION},     // wrong type
        {ICAP_BRIGHTNESS, TWTY_FIX32, 10.7, TWRC_CHECKSTATUS, TWCC_SUCCESS},
    };
    for (const Row& r : rows) {
        // A new connection per row: a stored condition survives later successes, so a shared one
        // could hand an old refusal to a row that expects TWCC_SUCCESS.
        Application app;
        ASSERT_EQ(app.open(), TWRC_SUCCESS);
        EXPECT_EQ(setOne(app, r.cap, r.itemType, r.value), r.rc) << r.cap << " " << r.value;
        EXPECT_EQ(app.condition(), r.cc) << r.cap << " " << r.value;
    }
    // The document count is handed to the scanner and read back from it.
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, CUSTCAP_DOCS_IN_ADF, TWTY_UINT16, 4), TWRC_SUCCESS);
    EXPECT_EQ(current(app, CUSTCAP_DOCS_IN_ADF), 4);
}

TEST(Negotiation, MessagesAndStates)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    struct Row { TW_UINT16 cap; TW_UINT16 msg; TW_UINT16 cc; };
    // Separates two refusals: a known capability that lacks the operation answers
    // TWCC_CAPBADOPERATION, an unknown one TWCC_CAPUNSUPPORTED, even when merely asked what it
    // supports.
    const Row rows[] = {
        {ICAP_UNITS, MSG_GETHELP, TWCC_CAPBADOPERATION},
        {ICAP_UNITS, MSG_GETFIRST, TWCC_CAPBADOPERATION},
        {ICAP_PHYSICALWIDTH, MSG_RESET, TWCC_CAPBADOPERATION},
        {ICAP_LIGHTPATH, MSG_GET, TWCC_CAPUNSUPPORTED},
        {0, MSG_QUERYSUPPORT, TWCC_CAPUNSUPPORTED},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(capability(app, r.cap, r.msg).rc, TWRC_FAILURE) << r.cap << " " << r.msg;
        EXPECT_EQ(app.condition(), r.cc) << r.cap << " " << r.msg;
    }
    // A set without memory, or with a container type the capability cannot take.
    TW_CAPABILITY none{ICAP_UNITS, TWON_ONEVALUE, nullptr};
    EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_LOWMEMORY);
    // The block is left unfilled, since the container type alone is reason enough to refuse the
    // set.
    TW_HANDLE h = platform::globalAlloc(sizeof(TW_ONEVALUE));
    TW_CAPABILITY range{ICAP_UNITS, TWON_RANGE, h};
    EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_SET, &range), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    // A set does not hand the container over, so the caller still frees it.
    platform::globalFree(h);

    // Enabled (state 5): gets still answer, sets, resets and reset-all are out of sequence.
    ASSERT_EQ(setOne(app, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    // Moves from state 4 to 5. Black and white was chosen just before because it is not the
    // default, which makes the later reset-all visible.
    ASSERT_EQ(app.enableSettingsOnly(), TWRC_SUCCESS);
    EXPECT_EQ(current(app, ICAP_PIXELTYPE), TWPT_BW);
    EXPECT_EQ(setOne(app, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
    EXPECT_EQ(capability(app, ICAP_PIXELTYPE, MSG_RESET).rc, TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
    // Reset-all concerns no single capability, so the code is 0 and no container is passed. The
    // same record is used again once the source is back in state 4.
    TW_CAPABILITY all{0, 0, nullptr};
    EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);

    // Back in state 4 a reset-all brings every default back.
    TW_USERINTERFACE ui{};
    // Leaves state 5; without this step the sets and the reset-all below would be refused again.
    ASSERT_EQ(app.control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
    EXPECT_EQ(current(app, ICAP_PIXELTYPE), TWPT_GRAY);
    EXPECT_EQ(current(app, ICAP_UNITS), TWUN_INCHES);
}

// Sets a list instead of one value: the source keeps the entries it knows, drops the rest, and
// offers only the remainder from then on.
TEST(Negotiation, EnumerationNarrowsWhatTheApplicationSees)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    // 14 bytes of header (2 for the type, then three 4-byte fields) plus three 2-byte items make
    // 20 bytes.
    TW_HANDLE h = platform::globalAlloc(14 + 2 * 3);
    auto* p = static_cast<TW_UINT8*>(h);
    const TW_UINT16 itemType = TWTY_UINT16;
    // The current index 2 refers to the list as sent, so it selects TWSX_MEMORY.
    const TW_UINT32 n = 3, cur = 2, def = 0;
    const TW_UINT16 items[3] = {TWSX_NATIVE, 7, TWSX_MEMORY}; // 7 is no transfer mechanism
    // Written by byte offset because the container is packed: the 4-byte count starts at offset 2,
    // where a normally aligned struct would leave a gap.
    std::memcpy(p, &itemType, 2);
    std::memcpy(p + 2, &n, 4);
    std::memcpy(p + 6, &cur, 4);
    std::memcpy(p + 10, &def, 4);
    std::memcpy(p + 14, items, sizeof items);
    TW_CAPABILITY c{ICAP_XFERMECH, TWON_ENUMERATION, h};
    // Part of the list was usable, so the set counts as done with changes; the condition still
    // tells that an entry was bad.
    EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_SET, &c), TWRC_CHECKSTATUS);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    platform::globalFree(h);
    const Answer get = capability(app, ICAP_XFERMECH, MSG_GET);
    // The remaining items keep the order the application sent, not the order of kTable.
    expectNear(get.values, {TWSX_NATIVE, TWSX_MEMORY}, "narrowed");
    // Dropping the 7 shifts TWSX_MEMORY from position 2 to 1, and the current index has to follow
    // the value.
    EXPECT_EQ(get.current, 1u);
    EXPECT_EQ(get.defaultIndex, 0u);
}

// Counts allocations inside a test DSM to see whose memory a container came from.
TEST(Negotiation, TheDsmsMemoryIsUsedWhenGiven)
{
    platform::LibraryHandle dsm =
        platform::loadLibrary(platform::environment("KESTRIX_TEST_DSM_DIR") + platform::pathSeparator() +
                              platform::dsmFileName());
    ASSERT_NE(dsm, nullptr);
    // Must match TestDsmRecord field by field in type and order, as the exported record is read
    // through this struct; a shifted field would turn the allocation count into another number.
    struct Counts { int entryCalls; TW_UINT32 o, d, dg; TW_UINT16 dat, msg; int allocations, frees, locks, unlocks; };
    // Points at the live record inside the library, so later reads see new counts without another
    // lookup.
    auto* counts = static_cast<Counts*>(platform::librarySymbol(dsm, "testDsmRecord"));
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    TW_ENTRYPOINT e{};
    e.Size = sizeof e;
    e.DSM_Entry = reinterpret_cast<DSMENTRYPROC>(platform::librarySymbol(dsm, "DSM_Entry"));
    e.DSM_MemAllocate = reinterpret_cast<DSM_MEMALLOCATE>(platform::librarySymbol(dsm, "testDsmAllocate"));
    e.DSM_MemFree = reinterpret_cast<DSM_MEMFREE>(platform::librarySymbol(dsm, "testDsmFree"));
    e.DSM_MemLock = reinterpret_cast<DSM_MEMLOCK>(platform::librarySymbol(dsm, "testDsmLock"));
    e.DSM_MemUnlock = reinterpret_cast<DSM_MEMUNLOCK>(platform::librarySymbol(dsm, "testDsmUnlock"));
    ASSERT_EQ(app.control(DAT_ENTRYPOINT, MSG_SET, &e), TWRC_SUCCESS);
    // Taken after the entry points are installed, so that the comparison covers just the one get
    // that follows.
    const int before = counts->allocations;
    EXPECT_EQ(capability(app, ICAP_UNITS, MSG_GET).rc, TWRC_SUCCESS);
    EXPECT_EQ(counts->allocations, before + 1);

    // Entry points without memory functions: the source falls back to its own memory.
    TW_ENTRYPOINT entryOnly{};
    entryOnly.DSM_Entry = e.DSM_Entry;
    ASSERT_EQ(app.control(DAT_ENTRYPOINT, MSG_SET, &entryOnly), TWRC_SUCCESS);
    EXPECT_EQ(capability(app, ICAP_UNITS, MSG_GET).rc, TWRC_SUCCESS);
    // An unchanged count shows that the successful get did not use the allocator given earlier.
    EXPECT_EQ(counts->allocations, before + 1);
    // Sent before the library is unloaded, because addresses taken from it are no longer valid
    // afterwards while the application is still open.
    ASSERT_EQ(app.control(DAT_ENTRYPOINT, MSG_SET, nullptr), TWRC_SUCCESS);
    // Ends the life of `counts` and of the function pointers in `e`; neither may be used below
    // this point.
    platform::freeLibrary(dsm);
}

} // namespace
