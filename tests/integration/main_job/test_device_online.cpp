// CAP_DEVICEONLINE before the enable, asked through our DSM as a program asks it to check the
// sensor before the patient is positioned: TRUE only when the configured sensor answers.

#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

using namespace twaintest;

namespace {

// Each table row picks a sensor state, and one test body turns it into a fault or a configured
// path, opens the source and reads the capability twice. A responsive virtual sensor is created
// for every row, so only the fault or the path can change the answer.
enum class Sensor { Present, RefusesToConnect, FolderMissing, NoneConfigured };

struct OnlineCase {
    const char* name;
    Sensor sensor;
    bool online;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
    // struct's raw bytes.
    friend void PrintTo(const OnlineCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceOnline : public ::testing::TestWithParam<OnlineCase> {};

TEST_P(DeviceOnline, AnswersWhetherTheConfiguredSensorAnswers)
{
    const OnlineCase& c = GetParam();
    useBuiltDataSource();
    TempFolder folder{"online"};
    testsupport::VirtualSensor sensor(folder / "sensor", {});
    ASSERT_TRUE(sensor.ready()) << sensor.initOutput();
    // Set before the source is opened, so its first connection attempt already meets the refusal.
    if (c.sensor == Sensor::RefusesToConnect)
        sensor.set("Faults", "Refuse_Connect", "34");
    // Nothing here creates "unplugged"; the working sensor lives beside it in "sensor".
    const std::string configured = c.sensor == Sensor::NoneConfigured ? std::string()
                                   : c.sensor == Sensor::FolderMissing ? folder / "unplugged"
                                                                       : sensor.path();
    // Declared before the application, so it is destroyed after it.
    const testsupport::SourceDataFolder data(false, configured);
    TwainApp app;
    ASSERT_TRUE(app.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    // 2 is neither TRUE nor FALSE, so an answer that was never written fails the comparison below.
    TW_UINT32 online = 2;
    EXPECT_TRUE(app.current(CAP_DEVICEONLINE, online));
    EXPECT_EQ(online, c.online ? 1u : 0u);
    // Asked again: the same answer, from the connection kept.
    EXPECT_TRUE(app.current(CAP_DEVICEONLINE, online));
    EXPECT_EQ(online, c.online ? 1u : 0u);
    // No disable comes first, because the source was never enabled.
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(States, DeviceOnline, ::testing::Values(
    OnlineCase{"SensorAnswers", Sensor::Present, true},
    OnlineCase{"RefusesToConnect", Sensor::RefusesToConnect, false},
    OnlineCase{"FolderMissing", Sensor::FolderMissing, false},
    OnlineCase{"NoSensorConfigured", Sensor::NoneConfigured, false}),
    [](const ::testing::TestParamInfo<OnlineCase>& row) { return std::string(row.param.name); });

} // namespace
