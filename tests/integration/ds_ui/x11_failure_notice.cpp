// The warning of a failed acquisition with "Show UI?" off, on a real X server (the test runs
// under xvfb-run, platform xcb): the program is asked to close the source at once and is never
// held up; the box stays on the screen after the program has disabled and closed the source
// and closed the DSM (the library unloaded); it belongs to another process, and it goes when
// the operator presses Return on it (real key input through XTest).

#include "platform/platform.h"
#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace twaintest;

namespace {

// xdotool's answer (its standard output, trimmed), "" when it failed.
std::string xdotool(const std::vector<std::string>& arguments, const TempFolder& folder)
{
    platform::ProgramOptions options;
    options.outputFile = folder / "xdotool.txt";
    if (platform::runProgram("/usr/bin/xdotool", arguments, options) != 0)
        return std::string();
    std::ifstream in(options.outputFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The window whose name starts with the progress dialog's title, waited for up to `ms`.
std::string findNotice(const TempFolder& folder, int ms)
{
    for (int waited = 0; waited < ms; waited += 200) {
        const std::string id = xdotool({"search", "--onlyvisible", "--name", "^Tavrendel Kestrix"}, folder);
        if (!id.empty())
            return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::string();
}

TEST(FailureNotice, StaysAfterTheSourceIsClosedAndGoesWhenTheOperatorClosesIt)
{
    platform::unsetEnvironment("KESTRIX_NOTICE"); // the shipped behaviour
    useBuiltDataSource();
    TempFolder folder{"notice"};
    testsupport::VirtualSensor sensor(folder / "sensor", {});
    ASSERT_TRUE(sensor.ready()) << sensor.initOutput();
    sensor.set("Faults", "Refuse_Connect", "34"); // the sensor is unplugged
    const testsupport::SourceDataFolder data(false, sensor.path());
    {
        TwainApp app;
        app.events = false; // as Linux programs wait: for the callback only
        ASSERT_TRUE(app.loaded());
        ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
        ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
        ASSERT_EQ(app.enable(), TWRC_SUCCESS);
        // Nobody is at the screen yet: the close request must not wait for the box.
        ASSERT_TRUE(app.waitFor(MSG_CLOSEDSREQ, 30000));
        EXPECT_EQ(app.sourceCondition(), TWCC_CHECKDEVICEONLINE);
        EXPECT_EQ(app.disable(), TWRC_SUCCESS);
        EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
    } // the DSM and with it the source's library unloaded

    const std::string window = findNotice(folder, 20000);
    ASSERT_FALSE(window.empty()) << "the warning is on the screen after the close";
    const std::string pid = xdotool({"getwindowpid", window}, folder);
    EXPECT_NE(pid, std::to_string(platform::processId())) << "shown by a process of its own";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(findNotice(folder, 200), window) << "still there: it waits for the operator";

    // The operator presses Return on it (OK).
    xdotool({"windowfocus", "--sync", window}, folder);
    xdotool({"key", "Return"}, folder);
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = findNotice(folder, 200).empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "closed by the operator";
    std::ifstream ini(data.sourceFiles() / "datasource.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("ShowUI=0"), std::string::npos) << "\"Show UI?\" left as it was: " << text.str();
}

// The operator ticks the box's "Show UI?" (Tab to it, space) and presses OK: the choice is
// written for the next enable, since no connection is left to take it.
TEST(FailureNotice, TickingShowUIIsKeptForTheNextEnable)
{
    TempFolder folder{"notice"};
    const std::string ini = folder / "datasource.ini";
    std::ofstream(ini) << "[Progress]\nShowUI=0\n";
    int code = -1;
    std::thread notice([&] {
        code = platform::runProgram(testsupport::outDir() + "/" + platform::programFileName("kestrix-notice"),
                                    {"--caption", "Tavrendel Kestrix #1", "--text", "Fail to acquire an image [-8]",
                                     "--show-ui", "0", "--settings", ini},
                                    platform::ProgramOptions::quiet());
    });
    const std::string window = findNotice(folder, 20000);
    EXPECT_FALSE(window.empty());
    xdotool({"windowfocus", "--sync", window}, folder);
    xdotool({"key", "Tab", "space"}, folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", "Return"}, folder);
    notice.join();
    EXPECT_EQ(code, 0);
    std::ifstream in(ini);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("ShowUI=1"), std::string::npos) << text.str();
}

} // namespace
