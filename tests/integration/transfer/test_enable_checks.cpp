// What the enable checks before anything is armed, driven through our DSM as an application
// does, "Show UI?" off (so an accepted enable acquires by itself): settings that no transfer
// could deliver are refused at MSG_ENABLEDS; the settings-only enable never acquires, whatever
// "Show UI?" says, and its Save ends with MSG_CLOSEDSOK.

#include "tests/integration/transfer/callback_application.h"
#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"

#include <gtest/gtest.h>

using namespace twaintest;

namespace {

class EnableChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBuiltDataSource();
        ASSERT_TRUE(app.loaded());
        ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    }
    void open(bool showUI)
    {
        data = std::make_unique<testsupport::SourceDataFolder>(showUI);
        ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
        ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    }
    void TearDown() override
    {
        app.closeSource();
        app.closeDsm();
    }
    TW_UINT16 setupFile(TW_UINT16 format)
    {
        TW_SETUPFILEXFER setup{};
        const std::string file = folder / "image";
        setText(setup.FileName, sizeof setup.FileName, file.c_str());
        setup.Format = format;
        return app.ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    }

    TempFolder folder{"enable"};
    std::unique_ptr<testsupport::SourceDataFolder> data;
    TwainApp app;
};

struct Combination {
    const char* name;
    TW_UINT16 mechanism;
    TW_UINT16 fileFormat; // for TWSX_FILE
    TW_UINT16 bitDepth;   // grey
    bool accepted;
};

TEST_F(EnableChecks, CombinationsNoTransferCouldDeliverAreRefusedBeforeArming)
{
    const Combination cases[] = {
        {"16-bit native", TWSX_NATIVE, 0, 16, false},
        {"16-bit BMP file", TWSX_FILE, TWFF_BMP, 16, false},
        {"16-bit memory", TWSX_MEMORY, 0, 16, true},
        {"16-bit TIFF file", TWSX_FILE, TWFF_TIFF, 16, true},
        {"8-bit native", TWSX_NATIVE, 0, 8, true},
        {"8-bit BMP file", TWSX_FILE, TWFF_BMP, 8, true},
    };
    open(false);
    for (const Combination& c : cases) {
        SCOPED_TRACE(c.name);
        app.clearNotifications();
        ASSERT_EQ(app.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
        ASSERT_EQ(app.set(ICAP_BITDEPTH, TWTY_UINT16, c.bitDepth), TWRC_SUCCESS);
        ASSERT_EQ(app.set(ICAP_XFERMECH, TWTY_UINT16, c.mechanism), TWRC_SUCCESS);
        if (c.mechanism == TWSX_FILE) {
            ASSERT_EQ(setupFile(c.fileFormat), TWRC_SUCCESS);
        }
        if (!c.accepted) {
            EXPECT_EQ(app.enable(), TWRC_FAILURE);
            EXPECT_EQ(app.sourceCondition(), TWCC_BADVALUE);
            // Still state 4: capabilities may be set, and nothing was acquired.
            EXPECT_EQ(app.set(ICAP_BITDEPTH, TWTY_UINT16, c.bitDepth), TWRC_SUCCESS);
            EXPECT_FALSE(app.waitFor(MSG_XFERREADY, 300));
            continue;
        }
        ASSERT_EQ(app.enable(), TWRC_SUCCESS);
        EXPECT_TRUE(app.waitFor(MSG_XFERREADY, 30000));
        TW_PENDINGXFERS reset{};
        EXPECT_EQ(app.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &reset), TWRC_SUCCESS);
        EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    }
}

class SettingsOnly : public EnableChecks, public ::testing::WithParamInterface<bool> {};

TEST_P(SettingsOnly, NeverAcquiresAndSaveSendsCloseOk)
{
    open(GetParam());
    TW_USERINTERFACE ui{};
    ASSERT_EQ(app.ds(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
    // An acquisition of the test chart would have announced its image well within this.
    EXPECT_FALSE(app.waitFor(MSG_XFERREADY, 2000)) << "no acquisition";
    bool pressed = false;
    for (int i = 0; i < 100 && !pressed; ++i) {
        pressed = callback_app::pressScan(); // the button reads "Save"
        if (!pressed)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(pressed) << "the settings window is shown";
    EXPECT_TRUE(app.waitFor(MSG_CLOSEDSOK, 10000));
    EXPECT_FALSE(app.waitFor(MSG_XFERREADY, 100));
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(ShowUI, SettingsOnly, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "On" : "Off"; });

} // namespace
