// The source leaves nothing behind in the program's process. A program that acquires, closes
// the source and unloads the DSM has the source's library unmapped and no thread of the source
// left, also after a disable inside its callback: 50 such rounds in one process stay flat. A
// program that exits with the source open, in each state, ends with its own exit code and
// without any sanitizer report.

#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace twaintest;

namespace {

constexpr const char* kSourceFile = "TWAINDS_Kestrix32.ds";
constexpr int kWaitMs = 30000;

// One round: load the DSM, open the source, acquire one image with "Show UI?" off (it starts
// by itself and asks to be closed after the transfer), close, unload the DSM.
void round(int n)
{
    SCOPED_TRACE("round " + std::to_string(n));
    const testsupport::SourceDataFolder data;
    TwainApp app;
    app.events = false;
    ASSERT_TRUE(app.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, kWaitMs));
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    app.memory.DSM_MemFree(dib);
    TW_PENDINGXFERS pending;
    ASSERT_EQ(app.endTransfer(pending), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_CLOSEDSREQ, kWaitMs));
    ASSERT_EQ(app.disable(), TWRC_SUCCESS);
    ASSERT_EQ(app.closeSource(), TWRC_SUCCESS);
    ASSERT_EQ(app.closeDsm(), TWRC_SUCCESS);
}

// The process's thread count once the threads that have ended are gone: Qt's pool threads are
// detached and finish the last steps of their exit after Qt has let them go.
long settledThreads(long expected)
{
    long threads = platform::processCounts().threads;
    for (int i = 0; i < 100 && threads != expected; ++i) {
        platform::sleepMs(10);
        threads = platform::processCounts().threads;
    }
    return threads;
}

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { useBuiltDataSource(); }
};

TEST_F(Lifecycle, UnloadLeavesNoLibraryAndNoThreadAndFiftyRoundsStayFlat)
{
    ASSERT_FALSE(platform::isLibraryLoaded(kSourceFile));
    const platform::ProcessCounts start = platform::processCounts();
    round(0);
    EXPECT_FALSE(platform::isLibraryLoaded(kSourceFile)) << "the source's library is still mapped";
    EXPECT_EQ(settledThreads(start.threads), start.threads);

    // The first rounds load Qt, its plug-ins and fonts for good; then nothing grows: 31.55 ->
    // 31.81 MB from round 5 to 50, with the allocator kept to one arena and to mapping every
    // large block (the test's environment; otherwise each round's new threads get arenas of
    // their own, and the process grows to about 200 MB before it levels off).
    constexpr int kRounds = 50, kWarmUp = 5;
    [[maybe_unused]] constexpr long long kMemorySlack = 2ll << 20;
    platform::ProcessCounts warm;
    for (int n = 1; n <= kRounds; ++n) {
        round(n);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(platform::isLibraryLoaded(kSourceFile)) << "round " << n;
        ASSERT_EQ(settledThreads(start.threads), start.threads) << "round " << n;
        if (n == kWarmUp)
            warm = platform::processCounts();

    }
    const platform::ProcessCounts end = platform::processCounts();
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer keeps freed blocks in its quarantine
    EXPECT_LE(end.residentBytes, warm.residentBytes + kMemorySlack)
        << "grew from " << warm.residentBytes << " to " << end.residentBytes << " bytes";
#endif
    EXPECT_LE(end.descriptors, warm.descriptors);
}

// A program that transfers and disables inside its MSG_XFERREADY callback, as many do, runs
// code of its own at the end of the source's thread that called it: a runtime that attached
// that thread detaches it in its thread-exit destructors. Here they take a while, so a thread
// of the source that nobody waits for is still there after the unload.
struct HeldAtThreadExit {
    bool used = false;
    ~HeldAtThreadExit()
    {
        if (used)
            platform::sleepMs(2000);
    }
};
thread_local HeldAtThreadExit heldAtThreadExit;

TEST_F(Lifecycle, DisableInsideTheCallbackLeavesNoThreadAfterTheUnload)
{
    ASSERT_FALSE(platform::isLibraryLoaded(kSourceFile));
    const long startThreads = platform::processCounts().threads;
    {
        const testsupport::SourceDataFolder data;
        TwainApp app;
        app.events = false;
        TwainApp* a = &app;
        TW_UINT16 transfer = 0, disabled = 0;
        app.onNotification = [a, &transfer, &disabled](TW_UINT16 message) {
            if (message != MSG_XFERREADY)
                return;
            heldAtThreadExit.used = true;
            TW_HANDLE dib = nullptr;
            transfer = a->ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
            if (dib)
                a->memory.DSM_MemFree(dib);
            TW_PENDINGXFERS pending;
            a->endTransfer(pending);
            disabled = a->disable();
        };
        ASSERT_TRUE(app.loaded());
        ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(app.openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
        ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
        ASSERT_EQ(app.enable(), TWRC_SUCCESS);
        ASSERT_TRUE(app.waitFor(MSG_XFERREADY, kWaitMs));
        EXPECT_EQ(transfer, TWRC_XFERDONE);
        EXPECT_EQ(disabled, TWRC_SUCCESS);
        EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
    }
    EXPECT_FALSE(platform::isLibraryLoaded(kSourceFile)) << "the source's library is still mapped";
    EXPECT_EQ(settledThreads(startThreads), startThreads) << "a thread of the source outlived its library";
}

struct ExitCase {
    const char* state;
    bool withSensor; // a virtual sensor that never takes its shot
};

class ExitWithSourceOpen : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitWithSourceOpen, EndsWithTheProgramsExitCode)
{
    const ExitCase& c = GetParam();
    std::unique_ptr<testsupport::VirtualSensor> sensor;
    if (c.withSensor) {
        sensor = std::make_unique<testsupport::VirtualSensor>();
        ASSERT_TRUE(sensor->ready()) << sensor->initOutput();
        sensor->set("Timing", "Auto_Shot_Ms", "0");
    }
    const testsupport::SourceDataFolder data(false, sensor ? sensor->path() : std::string());
    TempFolder folder("exit");
    const std::string log = (folder.path() / "output.txt").string();
    platform::ProgramOptions options;
    options.outputFile = log;
    options.environment = {{"KESTRIX_DATA_ROOT", data.path().string()}};
    const int code = platform::runProgram(platform::environment("KESTRIX_EXIT_IN_STATE"), {c.state}, options);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(code, 0) << text.str();
    for (const char* report : {"Sanitizer", "runtime error", "Timers cannot", "QThread: Destroyed"})
        EXPECT_EQ(text.str().find(report), std::string::npos) << report << " in:\n" << text.str();
}

INSTANTIATE_TEST_SUITE_P(States, ExitWithSourceOpen,
                         ::testing::Values(ExitCase{"4", false}, ExitCase{"5", false}, ExitCase{"6", false},
                                           ExitCase{"exposure", true}),
                         [](const ::testing::TestParamInfo<ExitCase>& c) {
                             return std::string(c.param.state) + (c.param.withSensor ? "_sensor" : "");
                         });

} // namespace
