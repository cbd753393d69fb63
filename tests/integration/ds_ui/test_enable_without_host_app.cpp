// An application without a QApplication: the source creates its own at the first enable, on a
// thread of its own, and keeps it while the connection is open; the close deletes it. The
// application's MSG_PROCESSEVENT is never the source's event.

#include "platform/platform.h"
#include "tests/support/paths.h"

#include "twain/twain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::atomic<int> closeRequests{0};

// Plays the DSM for the source: it answers success to every call and counts the requests to close.
TW_UINT16 TW_CALLINGSTYLE recordingDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF)
{
    if (DG == DG_CONTROL && DAT == DAT_NULL && MSG == MSG_CLOSEDSREQ)
        ++closeRequests;
    return TWRC_SUCCESS;
}

// Loads the source's library and calls DS_Entry directly, so no DSM stands between the test and
// the source. The fixture creates no Qt application, which is the condition under test.
class HostWithoutQt : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = platform::loadLibrary(platform::environment("KESTRIX_OUT_DIR", ".") + "/" + testsupport::kDataSourceFile);
        ASSERT_NE(library, nullptr) << platform::lastLibraryError();
        entry = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library, "DS_Entry"));
        ASSERT_NE(entry, nullptr);
        app.Id = 42;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        std::strcpy(app.ProductName, "Plain Host");
        // The entry points go in before MSG_OPENDS, so that the source has a DSM to call from the
        // moment it opens. Size tells it how much of the structure is valid.
        TW_ENTRYPOINT points{};
        points.Size = sizeof points;
        points.DSM_Entry = recordingDsm;
        ASSERT_EQ(call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points), TWRC_SUCCESS);
        TW_IDENTITY source{};
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    }
    void TearDown() override
    {
        TW_IDENTITY source{};
        // A test that closes the source itself sets closed, which keeps this from closing it a
        // second time.
        if (!closed) {
            EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
        }
    }
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return entry(&app, dg, dat, msg, data); }
    // Acts as the host's message loop: 5 rounds at 10 ms leave the source about 50 ms to work
    // while it is enabled.
    void pumpEvents(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            TW_EVENT event{};
            EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
            platform::sleepMs(10);
        }
    }

    platform::LibraryHandle library = nullptr;
    DSENTRYPROC entry = nullptr;
    TW_IDENTITY app{};
    bool closed = false;
};

TEST_F(HostWithoutQt, DisableAndEnableAgain)
{
    // Must hold before the first enable, or the application found later might not be the source's.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    for (int round = 0; round < 3; ++round) {
        TW_USERINTERFACE ui{};
        ui.ShowUI = 1;
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS) << round;
        // Fetched anew in each round and compared after the disable, when the same object must
        // still be there. Its thread() is the thread it lives on, which differs by platform.
        QCoreApplication* application = QCoreApplication::instance();
        ASSERT_NE(application, nullptr);
#ifdef _WIN32
        EXPECT_EQ(application->thread(), QThread::currentThread()) << "the host's, whose message loop serves it";
#else
        EXPECT_NE(application->thread(), QThread::currentThread()) << "the source's own thread";
#endif
        pumpEvents(5);
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS) << round;
        EXPECT_EQ(QCoreApplication::instance(), application) << "kept for the next enable";
    }
    TW_IDENTITY source{};
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "deleted with the last connection";
    // Set only once the close has succeeded: if the ASSERT above fails, the test returns early and
    // TearDown still tries to close.
    closed = true;
}

} // namespace
