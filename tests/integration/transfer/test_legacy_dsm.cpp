// An application of the old kind: its DSM gives the source no entry points (the source loads
// the DSM itself) and hands notifications on only from the application's event loop, as the
// TWAIN_32.dll of Windows programs does (it queues them for the thread that sends them). The
// notification of an image acquired on the acquisition thread must reach that DSM from the
// application's own thread, from its MSG_PROCESSEVENT; sent from the acquisition thread it
// would never reach the application.

#include "tests/integration/transfer/ds_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

using ds_client::Client;

namespace {

using NoticesFunction = int (*)(TW_UINT16*, std::uint64_t*, int);

std::uint64_t thisThread()
{
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
}

TEST(LegacyDsm, NotificationsLeaveFromTheApplicationsEventLoopOnItsThread)
{
    const std::string dsmDir = platform::environment("KESTRIX_TEST_LEGACY_DSM_DIR");
    platform::setEnvironment("KESTRIX_DSM_DIR", dsmDir.c_str());
    platform::LibraryHandle dsm = platform::loadLibrary(dsmDir + platform::pathSeparator() + platform::dsmFileName());
    ASSERT_NE(dsm, nullptr) << platform::lastLibraryError();
    auto notices = reinterpret_cast<NoticesFunction>(platform::librarySymbol(dsm, "legacyDsmNotices"));
    ASSERT_NE(notices, nullptr);

    Client client;
    ASSERT_TRUE(client.loaded());
    client.app.Id = 0; // the old DSM's application Id
    client.app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    ASSERT_TRUE(client.connect(false));
    ASSERT_EQ(client.enable(0), TWRC_SUCCESS);

    // The acquisition runs by itself ("Show UI?" off) while the application runs its event
    // loop: each message of its thread goes to the source first, then to its window; with no
    // message queued (always on Linux) it hands over an empty event.
    platform::HostWindow window;
    TW_UINT16 msgs[8] = {};
    std::uint64_t threads[8] = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (notices(msgs, threads, 8) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no notification";
        unsigned char empty[64] = {};
        void* queued = window.nextMessage();
        TW_EVENT event{queued ? queued : empty, MSG_NULL};
        EXPECT_EQ(client.call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
        EXPECT_EQ(+event.TWMessage, MSG_NULL);
        if (queued)
            window.dispatch();
        else
            platform::sleepMs(10);
    }
    EXPECT_EQ(+msgs[0], MSG_XFERREADY);
    EXPECT_EQ(threads[0], thisThread()) << "notified from another thread";
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(client.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS); // state 6
    // Sent once: the next event has nothing left to send.
    TW_EVENT event{};
    client.call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    EXPECT_EQ(notices(msgs, threads, 8), 1);

    client.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    client.disable();
    EXPECT_EQ(client.call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &client.source), TWRC_SUCCESS);
    platform::freeLibrary(dsm);
}

} // namespace
