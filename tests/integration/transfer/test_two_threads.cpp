// Two threads of one application on one connection, as some programs drive the source: a
// transfer on each at once, and a reopen (MSG_OPENDS of the same application, the stale-
// connection path) from one thread while the other is inside the source. Every call ends with
// a TWAIN answer; none frees what the other still uses (run under ASan and TSan).

#include "tests/integration/transfer/ds_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using ds_client::Client;

namespace {

TW_UINT16 nativeTransfer(Client& client)
{
    TW_HANDLE bitmap = nullptr;
    const TW_UINT16 rc = client.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
    if (rc == TWRC_XFERDONE) {
        // The bitmap is whole: its header says 40 and the last byte can be read.
        EXPECT_NE(bitmap, nullptr);
        if (bitmap) {
            const auto* p = static_cast<const unsigned char*>(bitmap);
            EXPECT_EQ(p[0], 40);
            testsupport::memFree(bitmap);
        }
    }
    return rc;
}

TW_UINT16 memoryTransfer(Client& client)
{
    std::vector<unsigned char> strip(64 * 1024);
    TW_UINT16 rc;
    do {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, TW_UINT32(strip.size()), strip.data()};
        rc = client.call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    } while (rc == TWRC_SUCCESS);
    return rc;
}

// Both threads transfer the one image at once: one transfer delivers it, the other is refused
// for the state (or, a memory transfer, takes strips of the same image); nothing is freed twice.
TEST(TwoThreads, TransfersAtOnceOnOneConnection)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Client::clearNotifications();
        Client client;
        ASSERT_TRUE(client.connect());
        ASSERT_EQ(client.enable(), TWRC_SUCCESS);
        ASSERT_TRUE(client.waitFor(MSG_XFERREADY));
        std::atomic<int> done{0};
        TW_UINT16 a = 0, b = 0;
        std::thread other([&] {
            b = round % 2 ? memoryTransfer(client) : nativeTransfer(client);
            ++done;
        });
        a = nativeTransfer(client);
        other.join();
        EXPECT_TRUE(a == TWRC_XFERDONE || a == TWRC_FAILURE) << a;
        EXPECT_TRUE(b == TWRC_XFERDONE || b == TWRC_FAILURE) << b;
        EXPECT_TRUE(a == TWRC_XFERDONE || b == TWRC_XFERDONE) << "the image was delivered once at least";
        TW_PENDINGXFERS pending{};
        client.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        client.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        client.disable();
        client.close();
    }
}

// While one thread transfers, enables or asks for the image description, the other opens the
// source again for the same application: the connection the first is in stays alive until its
// call returns, then the new one takes over.
TEST(TwoThreads, AReopenFromAnotherThreadWhileACallIsInside)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Client::clearNotifications();
        Client client;
        ASSERT_TRUE(client.connect());
        ASSERT_EQ(client.enable(), TWRC_SUCCESS);
        ASSERT_TRUE(client.waitFor(MSG_XFERREADY));
        TW_IDENTITY source = client.source;
        TW_UINT16 reopened = 0;
        std::thread other([&] {
            TW_IDENTITY again = source;
            reopened = client.call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again);
        });
        TW_UINT16 inside = 0;
        switch (round % 3) {
        case 0: inside = nativeTransfer(client); break;
        case 1: inside = memoryTransfer(client); break;
        default: {
            TW_IMAGEINFO info{};
            inside = client.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
            break;
        }
        }
        other.join();
        EXPECT_EQ(reopened, TWRC_SUCCESS);
        EXPECT_TRUE(inside == TWRC_XFERDONE || inside == TWRC_SUCCESS || inside == TWRC_FAILURE) << inside;
        // Whichever way the race went, the application ends with one open connection in state 4.
        TW_USERINTERFACE ui{};
        EXPECT_EQ(client.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        EXPECT_TRUE(client.waitFor(MSG_XFERREADY));
        TW_PENDINGXFERS pending{};
        client.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        EXPECT_EQ(client.disable(), TWRC_SUCCESS);
        EXPECT_EQ(client.close(), TWRC_SUCCESS);
    }
}

} // namespace
