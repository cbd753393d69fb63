// A hundred open / enable / acquire / disable / close cycles in one process, as a Linux TWAIN
// application runs them: through our DSM, waiting for the callback, never sending DAT_EVENT
// (the test's environment says so; on Windows it pumps them).
// Each transfer mechanism, and an application that does everything inside its MSG_XFERREADY
// callback, disable included. Nothing may fail, and the process may not grow in threads,
// descriptors or memory from one cycle to the next.

#include "tests/support/source_data_folder.h"
#include "tests/integration/transfer/callback_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace twaintest;
using callback_app::Mechanism;

namespace {

constexpr int kCycles = 100;
// The first Qt application, fonts and caches grow the process in the first cycles; then it stays
// flat: 30.5 -> 31.4 MB from cycle 10 of the first run to the end of the last, with the
// allocator kept to one arena and to mapping every large block (the test's environment), so
// that freed images are given back; under Wine 60.8 -> 63.5 MB. A leaked image would be 2 to
// 7 MB per cycle. (Wine counts no handles: there the descriptors stay 0.)
constexpr int kWarmUp = 10;
constexpr long long kMemorySlack = 2ll << 20;

struct Variant {
    const char* name;
    Mechanism mechanism;
    bool insideTheCallback;
};

class HundredCycles : public ::testing::TestWithParam<Variant> {};

// One cycle: a new connection with "Show UI?" off, so the enable acquires by itself.
void cycle(TwainApp& app, const Variant& v, const std::string& file)
{
    const testsupport::SourceDataFolder data;
    app.clearNotifications();
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    ASSERT_EQ(app.registerCallback(DAT_CALLBACK), TWRC_SUCCESS);
    callback_app::Outcome outcome;
    if (v.insideTheCallback)
        callback_app::transferInsideTheCallback(app, outcome, v.mechanism, file);
    else
        app.onNotification = nullptr;
    ASSERT_EQ(app.enable(), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, 30000));
    if (!v.insideTheCallback) {
        // The same triplets, on the application's own thread once the callback returned.
        callback_app::transferInsideTheCallback(app, outcome, v.mechanism, file, false);
        app.onNotification(MSG_XFERREADY);
        app.onNotification = nullptr;
        ASSERT_TRUE(app.waitFor(MSG_CLOSEDSREQ, 30000)) << "one image, \"Show UI?\" off";
        outcome.disable = app.disable();
    }
    EXPECT_EQ(outcome.transfer, TWRC_XFERDONE);
    EXPECT_GT(outcome.bytes, 0u);
    EXPECT_EQ(outcome.endTransfer, TWRC_SUCCESS);
    EXPECT_EQ(outcome.disable, TWRC_SUCCESS);
    ASSERT_EQ(app.closeSource(), TWRC_SUCCESS);
}

TEST_P(HundredCycles, NoFailureAndNoGrowth)
{
    const Variant& v = GetParam();
    useBuiltDataSource();
    TempFolder folder{"stress"};
    TwainApp app; // without events, unless the test runs where windows need them (Windows)
    ASSERT_TRUE(app.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    platform::ProcessCounts start;
    for (int i = 0; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        if (i == kWarmUp)
            start = platform::processCounts();
        cycle(app, v, folder / "image.bmp");
        ASSERT_FALSE(HasFatalFailure());
    }
    const platform::ProcessCounts end = platform::processCounts();
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
    std::printf("%s: threads %ld -> %ld, descriptors %ld -> %ld, resident %.1f -> %.1f MB\n", v.name, start.threads,
                end.threads, start.descriptors, end.descriptors, start.residentBytes / 1048576.0,
                end.residentBytes / 1048576.0);
    EXPECT_LE(end.threads, start.threads);
    EXPECT_LE(end.descriptors, start.descriptors);
    EXPECT_LE(end.residentBytes, start.residentBytes + kMemorySlack);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, HundredCycles,
                         ::testing::Values(Variant{"memory", Mechanism::Memory, false},
                                           Variant{"native", Mechanism::Native, false},
                                           Variant{"file", Mechanism::File, false},
                                           Variant{"native_inside_callback", Mechanism::Native, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
