// Notifications from a source to its application through our DSM: the callback on the
// source's own thread, re-entry into the source from inside the callback, the event-loop path
// for applications without a callback, and closing the DSM with a source still enabled.

#include "tests/host/fake_image.h"
#include "tests/host/fake_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

using namespace twaintest;

namespace {

constexpr int kWaitMs = 10000;

class DsmNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fakeSourceLibrary().empty()) << "KESTRIX_FAKE_SOURCE is not set";
        platform::setEnvironment("KESTRIX_TWAIN_DIR", folder.str().c_str());
        ASSERT_TRUE(fake.loaded());
        ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(app.openSource("fake"), TWRC_SUCCESS);
    }
    void TearDown() override { platform::unsetEnvironment("KESTRIX_TWAIN_DIR"); }

    TempFolder folder{"notify"};
    InstalledFake fake{folder.str(), "fake.ds"};
    TwainApp app;
};

// The grey test image from a native transfer's bitmap (bottom-up rows, 4-byte aligned).
void expectFakeGrayDib(TwainApp& app, TW_HANDLE dib)
{
    ASSERT_NE(dib, nullptr);
    const auto* p = static_cast<const unsigned char*>(app.memory.DSM_MemLock(dib));
    EXPECT_EQ(p[0], 40);
    const int padded = (fake::kWidth + 3) / 4 * 4;
    const unsigned char* rows = p + 40 + 1024;
    for (int y = 0; y < fake::kLength; ++y)
        for (int x = 0; x < fake::kWidth; ++x)
            ASSERT_EQ(rows[(fake::kLength - 1 - y) * padded + x], fake::gray(x, y)) << x << "," << y;
    app.memory.DSM_MemUnlock(dib);
    app.memory.DSM_MemFree(dib);
}

TEST_F(DsmNotifications, EitherKindOfCallbackIsCalledWithItsReferenceConstant)
{
    ASSERT_EQ(app.closeSource(), TWRC_SUCCESS); // the fake source serves one application at a time
    for (TW_UINT16 kind : {DAT_CALLBACK, DAT_CALLBACK2}) {
        TwainApp other;
        ASSERT_EQ(other.openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(other.openSource("fake"), TWRC_SUCCESS);
        ASSERT_EQ(other.registerCallback(kind), TWRC_SUCCESS);
        // Sent by hand: the test's callback finds its application by the reference constant.
        EXPECT_EQ(other.entry()(&other.source, &other.app, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr),
                  TWRC_SUCCESS);
        EXPECT_TRUE(other.waitFor(MSG_CLOSEDSREQ, 0)) << kind;
        EXPECT_EQ(other.closeSource(), TWRC_SUCCESS);
    }
}

TEST_F(DsmNotifications, TransferReadyArrivesByCallbackFromTheSourceThread)
{
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, kWaitMs));
    const auto notes = app.notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].thread, std::this_thread::get_id());

    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, fake::kWidth);
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    expectFakeGrayDib(app, dib);
    TW_PENDINGXFERS pending;
    ASSERT_EQ(app.endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
}

TEST_F(DsmNotifications, TheApplicationMayTransferFromInsideTheCallback)
{
    // Everything happens on the source's thread, inside its DSM_Entry call: a DSM that held a
    // lock there would dead-lock here.
    std::atomic<TW_UINT16> transfer{0}, endTransfer{0};
    std::atomic<TW_UINT16> count{99};
    TW_HANDLE dib = nullptr;
    app.onNotification = [&](TW_UINT16 message) {
        if (message != MSG_XFERREADY)
            return;
        TW_IMAGEINFO info{};
        app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        transfer = app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        TW_PENDINGXFERS pending;
        endTransfer = app.endTransfer(pending);
        count = pending.Count;
    };
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(), TWRC_SUCCESS);
    if (!app.waitFor(MSG_XFERREADY, kWaitMs)) {
        std::fprintf(stderr, "no transfer-ready notification: the DSM dead-locked or lost it\n");
        std::_Exit(1);
    }
    EXPECT_EQ(transfer, TWRC_XFERDONE);
    EXPECT_EQ(endTransfer, TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    expectFakeGrayDib(app, dib);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
}

TEST_F(DsmNotifications, WithoutACallbackTheEventLoopDeliversThem)
{
    ASSERT_EQ(app.enable(), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, kWaitMs));
    EXPECT_EQ(app.notifications()[0].thread, std::this_thread::get_id());
    EXPECT_GT(app.pumped, 0);
    TW_EVENT event{nullptr, MSG_NULL};
    EXPECT_EQ(app.ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT)
        << "each notification is handed out once";
}

TEST_F(DsmNotifications, OnlyOpenSourcesMayNotify)
{
    TW_IDENTITY stranger = app.source;
    stranger.Id += 1000;
    EXPECT_EQ(app.entry()(&stranger, &app.app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.entry()(&app.source, &app.app, DG_CONTROL, DAT_NULL, MSG_ENABLEDS, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_BADPROTOCOL);
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    // A source may leave out the destination when only one application has it open.
    EXPECT_EQ(app.entry()(&app.source, nullptr, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_SUCCESS);
    EXPECT_TRUE(app.waitFor(MSG_CLOSEDSREQ, 0));
}

TEST_F(DsmNotifications, ClosingTheDsmEndsAndClosesAnEnabledSource)
{
    ASSERT_EQ(app.registerCallback(), TWRC_SUCCESS);
    ASSERT_EQ(app.enable(), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY, kWaitMs));
    fake.clearJournal();
    ASSERT_EQ(app.closeDsm(), TWRC_SUCCESS);
    EXPECT_EQ(fake.journal(), "PENDINGXFERS/ENDXFER,PENDINGXFERS/RESET,USERINTERFACE/DISABLEDS,IDENTITY/CLOSEDS");

    // The source is closed for real: it opens again from scratch.
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource("fake"), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
}

} // namespace
