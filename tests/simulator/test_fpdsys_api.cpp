// The entry points of the virtual detector called directly: instances from a work directory's
// configuration, attributes, result codes and their texts.

#include "tests/simulator/fpdsys_fixture.h"

using namespace fpdtest;

namespace {

// Binary mode keeps every byte as given, including the control bytes of the garbage case, and
// truncation replaces an earlier file. The stream closes on return, so the library can read the
// whole file straight afterwards.
void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

TEST(FpdSysLibrary, ExportsTheSevenEntryPointsByName)
{
    // Stops the test when the library did not load, with the loader's own message, because the
    // check for the entry points would then say nothing useful.
    ASSERT_TRUE(Api::get().library) << platform::lastLibraryError();
    EXPECT_TRUE(Api::get().complete());
}

TEST(FpdSysCreate, ReadsTheProductOfTheWorkDirectory)
{
    // Each row is one config.ini and the outcome of creating an instance from it. A null config
    // leaves the folder empty while "" writes a file of zero bytes, and the two must give
    // different codes.
    struct Case {
        const char* config; // null: no config.ini
        int expected;
        int width, height;
        const char* why;
    } cases[] = {
        {"[System]\nCfg_ProductNo=111\n", FPD_OK, 1000, 1500, "product 111, as the 111 template writes it"},
        {"[System]\nCfg_ProductNo = 146\n", FPD_OK, 1300, 1800, "product 146, blanks around ="},
        {nullptr, FPD_ERR_CONFIG_MISSING, 0, 0, "no config.ini"},
        {"[System]\nCfg_LogLevel=1\n", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "no product key"},
        {"[System]\nCfg_ProductNo=\n", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "empty product"},
        {"[System]\nCfg_ProductNo=150\n", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "unknown product"},
        {"[Other]\nCfg_ProductNo=146\n", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "product in the wrong section"},
        {"[System]\nCfg_ProductNo=146abc\n", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "not a number"},
        {"\x01\xff\xfe garbage \n\n=\n[", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "garbage"},
        {"", FPD_ERR_PRODUCT_MISMATCH, 0, 0, "empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder dir("fpdsys");
        if (c.config)
            writeFile(dir.path() / "config.ini", c.config);
        // Starts at -1 so that the later comparison with 0 proves that a failing create wrote the
        // handle, rather than leaving it untouched.
        int handle = -1;
        EXPECT_EQ(Api::get().create(dir.str().c_str(), &Recorder::callback, &handle), c.expected);
        if (c.expected != FPD_OK) {
            EXPECT_EQ(handle, 0);
            // A failed create gives no instance, so the attribute reads and the destroy calls
            // below do not apply.
            continue;
        }
        EXPECT_GT(handle, 0);
        EXPECT_EQ(readInt(handle, FPD_ATTR_SENSOR_WIDTH), c.width);
        EXPECT_EQ(readInt(handle, FPD_ATTR_SENSOR_HEIGHT), c.height);
        // Creating an instance does not connect it; that takes a separate FPD_CMD_CONNECT.
        EXPECT_EQ(readInt(handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_OFFLINE);
        EXPECT_EQ(Api::get().destroy(handle), FPD_OK);
        EXPECT_EQ(Api::get().destroy(handle), FPD_ERR_INVALID_HANDLE) << "destroyed twice";
    }
}

TEST(FpdSysCreate, RefusesAConfigurationThatIsNoFileOrFarTooLarge)
{
    TempFolder dir("fpdsys");
    // The path exists but cannot be read as a file, which has to count as missing and not as a bad
    // product.
    fs::create_directories(dir.path() / "config.ini");
    int handle = -1;
    EXPECT_EQ(Api::get().create(dir.str().c_str(), &Recorder::callback, &handle), FPD_ERR_CONFIG_MISSING)
        << "a folder named config.ini";
    // The folder must go first, otherwise no file could be created under the same name.
    fs::remove(dir.path() / "config.ini");
    // The product line is one that is accepted by itself, so the refusal comes from the filler: 2u
    // << 20 is 2,097,152 bytes of 'x' after it.
    writeFile(dir.path() / "config.ini", "[System]\nCfg_ProductNo=146\n" + std::string(2u << 20, 'x'));
    EXPECT_EQ(Api::get().create(dir.str().c_str(), &Recorder::callback, &handle), FPD_ERR_PRODUCT_MISMATCH);
    EXPECT_EQ(Api::get().create((dir.str() + "/missing").c_str(), &Recorder::callback, &handle),
              FPD_ERR_CONFIG_MISSING)
        << "no such work directory";
}

TEST(FpdSysCreate, RefusesMissingArgumentsAndGivesEachInstanceItsOwnHandle)
{
    WorkDir wd;
    int handle = -1;
    // Each of these calls spoils one argument and leaves the others usable, so the code can be
    // traced to that argument. An empty directory name is refused like a null one.
    EXPECT_EQ(Api::get().create(nullptr, &Recorder::callback, &handle), FPD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api::get().create("", &Recorder::callback, &handle), FPD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api::get().create(wd.dir.c_str(), &Recorder::callback, nullptr), FPD_ERR_INVALID_PARAM);

    // Both instances live at the same time on the same work directory, so a directory is not
    // locked by its first user and the handles have to differ.
    Instance a(wd.dir), b(wd.dir);
    EXPECT_GT(a.handle, 0);
    EXPECT_GT(b.handle, 0);
    EXPECT_NE(a.handle, b.handle);
    // An instance without callback works; its events are dropped.
    int quiet = 0;
    // Created directly with a null callback, so this instance must also be destroyed by hand. The
    // destroy follows the connect at once and does not wait for its completion.
    ASSERT_EQ(Api::get().create(wd.dir.c_str(), nullptr, &quiet), FPD_OK);
    EXPECT_EQ(Api::get().invoke(quiet, FPD_CMD_CONNECT, nullptr, 0), FPD_TASK_PENDING);
    EXPECT_EQ(Api::get().destroy(quiet), FPD_OK);
}

TEST(FpdSysHandles, UnknownHandleIsRefusedEverywhere)
{
    FpdAttrValue v{};
    // A value other than 0 is planted so that the check after the failed read shows the library
    // cleared the structure itself.
    v.intValue = 77;
    const FpdAttrValue one = intValue(1);
    EXPECT_EQ(Api::get().getAttr(987654, FPD_ATTR_DETECTOR_STATE, &v), FPD_ERR_INVALID_HANDLE);
    EXPECT_EQ(v.intValue, 0) << "a failed read leaves zeros";
    EXPECT_EQ(Api::get().setAttr(987654, FPD_ATTR_TRIGGER_MODE, &one), FPD_ERR_INVALID_HANDLE);
    EXPECT_EQ(Api::get().invoke(987654, FPD_CMD_CONNECT, nullptr, 0), FPD_ERR_INVALID_HANDLE);
    EXPECT_EQ(Api::get().abort(987654), FPD_ERR_INVALID_HANDLE);
    // Zero is what a failed create leaves in the handle, so passing such a handle on to destroy is
    // refused like an unknown one.
    EXPECT_EQ(Api::get().destroy(0), FPD_ERR_INVALID_HANDLE);
}

TEST(FpdSysErrInfo, GivesTheTextsTheDataSourceShows)
{
    // For codes without a text the call returns FPD_ERR_INVALID_PARAM but still fills the
    // structure: 4321 comes back as the code, with the number built into the text. A caller can
    // therefore show the text without looking at the result.
    struct Case {
        int code;
        int result;
        const char* text;
    } cases[] = {
        {4, FPD_OK, "Detector ID not found"},
        {9, FPD_OK, "Load Dll failed"},
        {13, FPD_OK, "Config file not exist"},
        {23, FPD_OK, "Product information mismatched"},
        {24, FPD_OK, "Wait detector response timeout"},
        {33, FPD_OK, "Current connected Detector SN mismatched"},
        {34, FPD_OK, "Communication device not found"},
        {35, FPD_OK, "Communication device is occupied"},
        {0, FPD_OK, "Succeed"},
        {22, FPD_OK, "Command timeout"},
        {4321, FPD_ERR_INVALID_PARAM, "Unknown error code 4321"},
        {-5, FPD_ERR_INVALID_PARAM, "Unknown error code -5"},
    };
    for (const Case& c : cases) {
        FpdErrInfo info{};
        EXPECT_EQ(Api::get().errInfo(c.code, &info), c.result) << c.code;
        EXPECT_EQ(info.code, c.code);
        EXPECT_STREQ(info.text, c.text);
    }
    EXPECT_EQ(Api::get().errInfo(4, nullptr), FPD_ERR_INVALID_PARAM);
}

TEST(FpdSysAttributes, ReadAndWriteWithTheirRanges)
{
    // The serial number is fixed here so that the text read after connecting can be compared
    // exactly. Size 1 gives the sensor width of 1000 that the table below expects.
    WorkDir wd(1, "--serial KX111-424242");
    Instance d(wd.dir);
    // Defaults of a fresh detector.
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_TRIGGER_MODE), 6);
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DELAY_TIME), 1000);
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_TRIGGER_THRESHOLD), 3);
    EXPECT_EQ(readText(d.handle, FPD_ATTR_SERIAL_NUMBER), "") << "unknown until connected";
    EXPECT_EQ(readText(d.handle, FPD_ATTR_USB_INFO), "");

    // The rows run in order on one instance, and each builds on the value left by the rows before.
    // Delay time goes to 0, then 1500; -1 and 60001 are refused and must both leave 1500 behind.
    // Reordering rows changes the expected read-backs.
    struct Case {
        int attribute;
        FpdAttrValue value;
        int result;
        int readBack; // expected value afterwards, -1: not an integer attribute
    } cases[] = {
        {FPD_ATTR_TRIGGER_MODE, intValue(7), FPD_OK, 7},
        {FPD_ATTR_TRIGGER_MODE, intValue(5), FPD_ERR_VALUE_REJECTED, 7},
        {FPD_ATTR_DELAY_TIME, intValue(0), FPD_OK, 0},
        {FPD_ATTR_DELAY_TIME, intValue(1500), FPD_OK, 1500},
        {FPD_ATTR_DELAY_TIME, intValue(-1), FPD_ERR_VALUE_REJECTED, 1500},
        {FPD_ATTR_DELAY_TIME, intValue(60001), FPD_ERR_VALUE_REJECTED, 1500},
        {FPD_ATTR_TRIGGER_THRESHOLD, intValue(6), FPD_OK, 6},
        {FPD_ATTR_TRIGGER_THRESHOLD, intValue(0), FPD_ERR_VALUE_REJECTED, 6},
        {FPD_ATTR_TRIGGER_THRESHOLD, intValue(7), FPD_ERR_VALUE_REJECTED, 6},
        {FPD_ATTR_DETECTOR_STATE, intValue(1), FPD_ERR_READ_ONLY, FPD_STATE_OFFLINE},
        {FPD_ATTR_SENSOR_WIDTH, intValue(1300), FPD_ERR_READ_ONLY, 1000},
        {FPD_ATTR_SERIAL_NUMBER, intValue(1), FPD_ERR_READ_ONLY, -1},
        {12345, intValue(1), FPD_ERR_INVALID_ATTR, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(Api::get().setAttr(d.handle, c.attribute, &c.value), c.result);
        // Skipped where there is no integer to read: the serial number is a text and 12345 is no
        // attribute at all.
        if (c.readBack >= 0) {
            EXPECT_EQ(readInt(d.handle, c.attribute), c.readBack);
        }
    }
    FpdAttrValue asFloat{};
    // As a number 6 is a valid trigger mode, so the refusal is about the type: the library does
    // not convert a float for an integer attribute.
    asFloat.type = FPD_TYPE_FLOAT;
    asFloat.floatValue = 6.0f;
    EXPECT_EQ(Api::get().setAttr(d.handle, FPD_ATTR_TRIGGER_MODE, &asFloat), FPD_ERR_INVALID_TYPE);
    EXPECT_EQ(Api::get().setAttr(d.handle, FPD_ATTR_TRIGGER_MODE, nullptr), FPD_ERR_INVALID_PARAM);
    FpdAttrValue v{};
    EXPECT_EQ(Api::get().getAttr(d.handle, 12345, &v), FPD_ERR_INVALID_ATTR);
    EXPECT_EQ(Api::get().getAttr(d.handle, FPD_ATTR_TRIGGER_MODE, nullptr), FPD_ERR_INVALID_PARAM);

    // Connected, the detector tells its serial number and USB link.
    ASSERT_TRUE(d.connect());
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_ONLINE);
    EXPECT_EQ(readText(d.handle, FPD_ATTR_SERIAL_NUMBER), "KX111-424242");
    EXPECT_NE(readText(d.handle, FPD_ATTR_USB_INFO), "");
}

namespace {

// Negative means that the callback has not destroyed the instance yet; afterwards it holds the
// result of destroy. It is atomic because the test polls it while the callback may be writing it.
std::atomic<int> selfDestroyResult{-1};
std::atomic<int> eventsAfterDestroy{0};

// A free function with its state in globals, since it is handed to create as a plain function
// pointer. The count comes before the destroy, so the completion that triggers the destroy is not
// counted itself; an event entering after the result was stored is.
void FPDSYS_CALL destroyOnConnect(int handle, int event, int, const char*, int command, int, int, void*)
{
    if (selfDestroyResult >= 0)
        ++eventsAfterDestroy;
    if (event == FPD_EVT_COMMAND_DONE && command == FPD_CMD_CONNECT)
        selfDestroyResult = Api::get().destroy(handle);
}

} // namespace

TEST(FpdSysDestroy, FromInsideItsOwnCallbackEndsTheInstanceCleanly)
{
    WorkDir wd;
    wd.settings.answerTwice = true; // a second completion is pending when the callback destroys
    // The changed setting has to be in the directory before create, which is told nothing but the
    // path.
    wd.write();
    int handle = 0;
    ASSERT_EQ(Api::get().create(wd.dir.c_str(), &destroyOnConnect, &handle), FPD_OK);
    ASSERT_EQ(Api::get().invoke(handle, FPD_CMD_CONNECT, nullptr, 0), FPD_TASK_PENDING);
    // Waits at most 6000 × 10 ms, which is 60 seconds, and ends as soon as the callback has stored
    // its result.
    for (int i = 0; i < 6000 && selfDestroyResult < 0; ++i)
        platform::sleepMs(10);
    EXPECT_EQ(selfDestroyResult, FPD_OK);
    // Gives the repeated completion time to arrive wrongly; without the pause the zero count below
    // would prove little.
    platform::sleepMs(50);
    EXPECT_EQ(eventsAfterDestroy, 0);
    FpdAttrValue v{};
    EXPECT_EQ(Api::get().getAttr(handle, FPD_ATTR_DETECTOR_STATE, &v), FPD_ERR_INVALID_HANDLE);
}

TEST(FpdSysDestroy, WhileCommandsAndAReadOutArePending)
{
    WorkDir wd;
    // With a shot after 1 ms and no read-out time, frame work can already be under way when
    // destroy is called.
    wd.settings.autoShotMs = 1;
    wd.settings.readoutMs = 0;
    wd.write();
    int handle = 0;
    ASSERT_EQ(Api::get().create(wd.dir.c_str(), &Recorder::callback, &handle), FPD_OK);
    ASSERT_EQ(Api::get().invoke(handle, FPD_CMD_CONNECT, nullptr, 0), FPD_TASK_PENDING);
    // Acquisition needs a connected detector, so the completion is awaited here. The two commands
    // that follow are deliberately not awaited, to leave work open for destroy.
    ASSERT_TRUE(Recorder::instance().waitEvent(handle, FPD_EVT_COMMAND_DONE, FPD_CMD_CONNECT, 60000));
    ASSERT_EQ(Api::get().invoke(handle, FPD_CMD_START_ACQUISITION, nullptr, 0), FPD_TASK_PENDING);
    ASSERT_EQ(Api::get().invoke(handle, FPD_CMD_WRITE_USER_RAM, nullptr, 0), FPD_TASK_PENDING);
    EXPECT_EQ(Api::get().destroy(handle), FPD_OK);
    // Counted after destroy has returned. Events delivered before that are legitimate, so the test
    // compares two counts instead of expecting none.
    const std::size_t seen = Recorder::instance().of(handle).size();
    platform::sleepMs(100);
    EXPECT_EQ(Recorder::instance().of(handle).size(), seen) << "no event after Destroy returned";
}
