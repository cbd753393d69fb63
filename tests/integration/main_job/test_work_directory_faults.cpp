// A sensor is configured ("workdir_path.txt" names its folder) but its work directory is missing,
// unreadable or incomplete: through our DSM the application never receives an image (no test
// chart passes for the X-ray), is asked to close the source, and the source's log says why,
// naming the folder. The test chart is acquired only when no sensor is configured at all.

#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"
#include "tests/support/virtual_sensor.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using twaintest::TwainApp;

constexpr const char* kDataFolderName = "{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}";

// Every log file of the source's data folder, one after the other.
std::string logText(const testsupport::SourceDataFolder& data)
{
    std::string text;
    const fs::path folder = data.sourceFiles() / kDataFolderName;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("datasource-", 0) == 0) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return text;
}

// Whether a folder without permissions keeps this process out: not for the superuser, and not
// on Windows, where they only make a folder read-only.
bool permissionsKeepUsOut()
{
#if defined(_WIN32)
    return false;
#else
    return geteuid() != 0;
#endif
}

struct FolderCase {
    const char* name;
    // Makes the folder at the path (or not), as the fault wants.
    std::function<void(const fs::path&)> make;
    const char* error;  // the text the log gives, with its code
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class ConfiguredSensorFolder : public ::testing::TestWithParam<FolderCase> {
protected:
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(folder.path() / "sensor", fs::perms::owner_all, ec);
    }
    testsupport::TempFolder folder{"wdfaults"};
};

TEST_P(ConfiguredSensorFolder, FailsNamingTheFolderAndDeliversNoImage)
{
    const FolderCase& c = GetParam();
    const fs::path sensor = folder.path() / "sensor";
    c.make(sensor);
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");
    testsupport::SourceDataFolder data(false, sensor.string());
    TwainApp app;
    ASSERT_TRUE(app.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);

    EXPECT_TRUE(app.waitFor(MSG_CLOSEDSREQ, 20000)) << "the source asks to be closed";
    for (const auto& n : app.notifications())
        EXPECT_NE(n.message, MSG_XFERREADY) << "an image was announced";
    TW_IMAGEINFO info{};
    EXPECT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE) << "no image waits";
    EXPECT_EQ(app.sourceCondition(), TWCC_SEQERROR);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);

    const std::string log = logText(data);
    EXPECT_NE(log.find(std::string(c.error) + " (Work directory: " + sensor.string() + ")"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not find required work directory"), std::string::npos) << "the test chart was acquired";
}

std::vector<FolderCase> folderCases()
{
    auto sensorWithout = [](const char* missing) {
        return [missing](const fs::path& dir) {
            testsupport::VirtualSensor(dir.string(), testsupport::SensorOptions{});
            fs::remove_all(dir / missing);
        };
    };
    std::vector<FolderCase> cases = {
        {"Missing", [](const fs::path&) {}, "Cannot find the work directory [5007]"},
        {"AFileInItsPlace", [](const fs::path& dir) { std::ofstream(dir) << "not a folder\n"; },
         "Cannot find the work directory [5007]"},
        {"Empty", [](const fs::path& dir) { fs::create_directories(dir); }, "Config file not exist [13]"},
        {"NoCalibration", sensorWithout("Correct"), "Not find calibration files [-3]"},
        {"NoDetectorConfiguration", [](const fs::path& dir) {
             testsupport::VirtualSensor(dir.string(), testsupport::SensorOptions{});
             fs::remove(dir / "config.ini");
             fs::remove(dir / "Twain.ini");
         }, "Config file not exist [13]"},
    };
    if (permissionsKeepUsOut())
        cases.push_back({"Unreadable", [](const fs::path& dir) {
                             fs::create_directories(dir);
                             fs::permissions(dir, fs::perms::none);
                         }, "Cannot find the work directory [5007]"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, ConfiguredSensorFolder, ::testing::ValuesIn(folderCases()),
                         [](const ::testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.name); });

// No sensor configured: the test chart, announced as the image.
TEST(NoSensorConfigured, TheTestChartIsAcquired)
{
    testsupport::SourceDataFolder data(false);
    TwainApp app;
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, 20000));
    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_GT(info.ImageWidth, 0);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(app.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
    EXPECT_NE(logText(data).find("Could not find required work directory"), std::string::npos);
}

} // namespace
