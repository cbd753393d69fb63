// The data source under applications written otherwise than kestrix-scan, through our DSM:
// one that transfers and disables inside its MSG_XFERREADY callback (automatic start, and Scan
// pressed in the window), two applications in one process enabling and closing in every order,
// one that lost its connection without the source hearing of it and opens again, and a
// pending-transfer reset before the enable. Each runs with and without DAT_EVENT (the test is
// registered both ways).

#include "tests/support/source_data_folder.h"
#include "tests/support/virtual_sensor.h"
#include "tests/integration/transfer/callback_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace twaintest;
using callback_app::Mechanism;
using callback_app::Outcome;

namespace {

constexpr int kWaitMs = 30000;
constexpr const char* kProduct = "Tavrendel Kestrix Sensor";

// A fresh data folder for each connection; "Show UI?" on or off.
using DataFolder = testsupport::SourceDataFolder;

class Applications : public ::testing::Test {
protected:
    void SetUp() override { useBuiltDataSource(); }

    // A new application with the source open and its callback registered.
    static std::unique_ptr<TwainApp> openApplication()
    {
        auto app = std::make_unique<TwainApp>();
        EXPECT_TRUE(app->loaded());
        EXPECT_EQ(app->openDsm(), TWRC_SUCCESS);
        EXPECT_EQ(app->openSource(kProduct), TWRC_SUCCESS);
        EXPECT_EQ(app->registerCallback(DAT_CALLBACK), TWRC_SUCCESS);
        return app;
    }

    static void expectTransferredAndDisabled(const Outcome& o)
    {
        EXPECT_EQ(o.imageInfo, TWRC_SUCCESS);
        EXPECT_EQ(o.transfer, TWRC_XFERDONE);
        EXPECT_GT(o.bytes, 0u);
        EXPECT_EQ(o.endTransfer, TWRC_SUCCESS);
        EXPECT_EQ(o.pendingCount, 0);
        EXPECT_EQ(o.disable, TWRC_SUCCESS);
    }

    TempFolder folder{"applications"};
};

// "Show UI?" off: the enable starts the acquisition by itself; everything up to the disable
// happens inside the callback. Again and again in one process, by every mechanism.
TEST_F(Applications, DisableInsideTheCallbackAfterTheAutomaticStart)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const Mechanism mechanism = static_cast<Mechanism>(round % 3);
        DataFolder data(false);
        std::unique_ptr<TwainApp> app = openApplication();
        Outcome outcome;
        callback_app::transferInsideTheCallback(*app, outcome, mechanism, folder / "image.bmp");
        ASSERT_EQ(app->enable(), TWRC_SUCCESS);
        ASSERT_TRUE(app->waitFor(MSG_XFERREADY, kWaitMs));
        expectTransferredAndDisabled(outcome);
        EXPECT_EQ(app->disable(), TWRC_FAILURE) << "already disabled";
        EXPECT_EQ(app->closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(app->closeDsm(), TWRC_SUCCESS);
    }
}

// "Show UI?" on: the operator presses Scan in the window; the application transfers and
// disables inside the callback, which deletes the window the Scan came from.
TEST_F(Applications, DisableInsideTheCallbackAfterScan)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DataFolder data(true);
        std::unique_ptr<TwainApp> app = openApplication();
        Outcome outcome;
        callback_app::transferInsideTheCallback(*app, outcome, Mechanism::Native, "");
        ASSERT_EQ(app->enable(true), TWRC_SUCCESS);
        ASSERT_TRUE(callback_app::pressScan());
        ASSERT_TRUE(app->waitFor(MSG_XFERREADY, kWaitMs));
        expectTransferredAndDisabled(outcome);
        // The source's application is still there for the next enable of this connection.
        app->clearNotifications();
        ASSERT_EQ(app->enable(true), TWRC_SUCCESS);
        EXPECT_TRUE(app->waitFor(MSG_XFERREADY, 300) == false) << "nothing without Scan";
        EXPECT_EQ(app->disable(), TWRC_SUCCESS);
        EXPECT_EQ(app->closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(app->closeDsm(), TWRC_SUCCESS);
    }
}

// Scan never holds the program's thread. On Windows the source's windows share it: the click
// comes through the program's own message loop, and no single call of that loop into the source
// (DAT_EVENT with a message of its queue, the DispatchMessage of one the source leaves to the
// window) lasts longer than about 100 ms, while the sensor waits for its shot (1.5 s after
// arming) and the image is made. The image is announced by callback, and the program, which
// transfers it from its loop as soon as it hears of it, gets it at once.
TEST_F(Applications, ScanNeverHoldsTheProgramsThread)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    testsupport::VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready()) << sensor.initOutput();
    DataFolder data(true, sensor.path());
    std::unique_ptr<TwainApp> app = openApplication();
    platform::HostWindow window; // the program's window: its thread's queue
    ASSERT_EQ(app->enable(true), TWRC_SUCCESS);
    std::atomic<bool> clicked{false};
    ASSERT_TRUE(callback_app::postScan(clicked));

    Clock::duration longest{};
    int calls = 0;
    const auto timed = [&](const auto& call) {
        const auto start = Clock::now();
        call();
        longest = std::max(longest, Clock::now() - start);
        ++calls;
    };
    const auto announced = [&] {
        for (const TwainApp::Notification& n : app->notifications())
            if (n.message == MSG_XFERREADY)
                return true;
        return false;
    };
    // The program's event loop, until it hears of the image.
    const auto deadline = Clock::now() + milliseconds(kWaitMs);
    while (!announced()) {
        ASSERT_LT(Clock::now(), deadline) << (clicked ? "no MSG_XFERREADY after Scan" : "Scan was never clicked");
        void* queued = window.nextMessage();
        if (!queued && (!app->events || window.native())) {
            platform::sleepMs(2); // a program waits for its next message here
            continue;
        }
        unsigned char empty[64] = {}; // without a queue (POSIX), an empty event
        TW_EVENT event{queued ? queued : empty, MSG_NULL};
        TW_UINT16 rc = TWRC_NOTDSEVENT;
        if (app->events)
            timed([&] { rc = app->ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event); });
        if (queued && rc != TWRC_DSEVENT)
            timed([&] { window.dispatch(); });
        if (!queued)
            platform::sleepMs(2);
    }
    EXPECT_TRUE(clicked);
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(longest).count(), 100)
        << "the longest of " << calls << " calls of the program's event loop into the source";

    const auto heard = Clock::now();
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(app->ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(Clock::now() - heard).count(), 500)
        << "the image was not there when it was announced";
    if (dib)
        app->memory.DSM_MemFree(dib);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(app->endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(app->disable(), TWRC_SUCCESS);
    EXPECT_EQ(app->closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app->closeDsm(), TWRC_SUCCESS);
}

// Two applications each open, enable and acquire; then they disable and close in an order of
// the table. The first application's enable created the source's Qt application.
TEST_F(Applications, TwoApplicationsEndInAnyOrder)
{
    enum Step { DisableA, DisableB, CloseA, CloseB };
    const std::vector<std::vector<Step>> orders = {
        {DisableA, DisableB, CloseA, CloseB},
        {DisableA, CloseA, DisableB, CloseB},
        {DisableB, DisableA, CloseB, CloseA},
        {DisableA, DisableB, CloseB, CloseA},
    };
    for (const std::vector<Step>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        DataFolder data(false);
        std::unique_ptr<TwainApp> a = openApplication();
        std::unique_ptr<TwainApp> b = openApplication();
        ASSERT_NE(a->app.Id, b->app.Id);
        for (TwainApp* app : {a.get(), b.get()}) {
            ASSERT_EQ(app->enable(), TWRC_SUCCESS);
            ASSERT_TRUE(app->waitFor(MSG_XFERREADY, kWaitMs));
            TW_HANDLE dib = nullptr;
            ASSERT_EQ(app->ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
            app->memory.DSM_MemFree(dib);
            TW_PENDINGXFERS pending;
            ASSERT_EQ(app->endTransfer(pending), TWRC_SUCCESS);
        }
        for (const Step step : order) {
            TwainApp& app = step == DisableA || step == CloseA ? *a : *b;
            if (step == DisableA || step == DisableB)
                EXPECT_EQ(app.disable(), TWRC_SUCCESS) << step;
            else
                EXPECT_EQ(app.closeSource(), TWRC_SUCCESS) << step;
        }
        EXPECT_EQ(a->closeDsm(), TWRC_SUCCESS);
        EXPECT_EQ(b->closeDsm(), TWRC_SUCCESS);
    }
}

// An application closes the source with an identity whose Id is 0 (the Linux DSM answers
// success without telling the source; ours refuses), forgets that DSM and starts over with a
// freshly loaded one, which numbers its applications afresh and so opens the source for the
// same application Id once more. The source drops the connection it still held (open, or even
// enabled) and opens afresh instead of refusing for ever.
TEST_F(Applications, OpensAgainAfterAConnectionThatNeverClosed)
{
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        DataFolder data(true);
        // Our DSM may stay in memory once loaded: each start is a copy of its own. Each copy
        // stays loaded, as its registry does (a DSM never frees it).
        const auto freshDsm = [&](const char* name) {
            static auto* kept = new std::vector<platform::LibraryHandle>;
            const std::string path =
                installSource(outDir() + "/" + platform::libraryFileName("twaindsm"), folder.str(),
                              std::string(name) + "/" + platform::libraryFileName("twaindsm"));
            kept->push_back(platform::loadLibrary(path));
            return path;
        };
        // The first application forgets its DSM for good: it never closes it.
        static auto* forgotten = new std::vector<TwainApp*>;
        auto* first = new TwainApp(freshDsm(enabled ? "enabled-first" : "open-first"));
        forgotten->push_back(first);
        ASSERT_EQ(first->openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(first->openSource(kProduct), TWRC_SUCCESS);
        const TW_UINT32 firstId = first->app.Id;
        if (enabled) {
            ASSERT_EQ(first->enable(true), TWRC_SUCCESS);
        }
        TW_IDENTITY zero = first->source;
        zero.Id = 0;
        first->dsm(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &zero);
        TwainApp again(freshDsm(enabled ? "enabled-again" : "open-again"));
        ASSERT_EQ(again.openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(again.app.Id, firstId) << "a fresh DSM numbers its applications from the start";
        ASSERT_EQ(again.openSource(kProduct), TWRC_SUCCESS) << again.dsmCondition();
        EXPECT_EQ(again.registerCallback(), TWRC_SUCCESS);
        EXPECT_EQ(again.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS) << "state 4, not 5";
        EXPECT_EQ(again.enable(true), TWRC_SUCCESS);
        EXPECT_EQ(again.disable(), TWRC_SUCCESS);
        EXPECT_EQ(again.closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(again.closeDsm(), TWRC_SUCCESS);
    }
}

// A reset of pending transfers before the enable is out of sequence and changes nothing: the
// capabilities can still be set, and the enable works.
TEST_F(Applications, PendingTransferResetBeforeTheEnableIsRefused)
{
    DataFolder data(false);
    std::unique_ptr<TwainApp> app = openApplication();
    TW_PENDINGXFERS pending{};
    pending.Count = 3;
    EXPECT_EQ(app->ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_FAILURE);
    EXPECT_EQ(app->sourceCondition(), TWCC_SEQERROR);
    EXPECT_EQ(+pending.Count, 3);
    EXPECT_EQ(app->set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    ASSERT_EQ(app->enable(), TWRC_SUCCESS);
    ASSERT_TRUE(app->waitFor(MSG_XFERREADY, kWaitMs));
    TW_IMAGEINFO info{};
    ASSERT_EQ(app->ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.PixelType, TWPT_BW);
    // Enabled, the reset drops the image and leaves the source enabled.
    EXPECT_EQ(app->ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0);
    EXPECT_EQ(app->disable(), TWRC_SUCCESS);
    EXPECT_EQ(app->closeSource(), TWRC_SUCCESS);
}

} // namespace
