// The exported entry point: finds or creates the connection of the calling application and
// hands it the triplet. Nothing is thrown across this boundary. It is the one part of the source
// that knows both the core and the windows: it gives each new connection its Qt bridge, claims
// Qt's main thread at the first triplet and shuts the windows' application down at the unload.

#include "common/console_log.h"
#include "core/connection_list.h"
#include "common/dsm_link.h"
#include "core/twainds_freeimage.h"
#include "ui/gui_application.h"
#include "ui/twain_ui.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <new>

extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                        TW_UINT16 DAT, TW_UINT16 MSG,
                                                        TW_MEMREF pData);

namespace {
// At the unload of the library, and when the program exits with the library loaded (then
// before Qt's own exit-time destructors: gui::claimMainThread), whichever comes first.
// Where the windows run on the source's own thread, the connections still open are closed as
// the program's close would close them: their acquisitions stop, their threads end and their
// windows go on that thread, so that no code of the library runs once it is unmapped, nor
// touches Qt once Qt's exit-time clean-up has begun. Elsewhere (a host's own application, which
// may be gone by now; Windows, whose process exit has already ended every other thread) they
// are left alone.
std::atomic<bool> tornDown{false};

void teardown()
{
    if (tornDown.exchange(true))
        return;
    if (gui::hasOwnThread()) {
        for (std::shared_ptr<Connection>& open : removeAllConnections())
            open.reset();
    }
    releaseConnectionsAtUnload();
    DsmUnload();
    gui::shutDownAtUnload();
}

// The unload of the library (the process detach of a Windows DLL; static objects of a shared
// library are destroyed at the same moment).
struct LibraryLifetime {
    ~LibraryLifetime() { teardown(); }
} libraryLifetime;

// How long a triplet waits for another call on its connection to return before it gives up
// with TWCC_SEQERROR: two threads of one application never run inside one connection at once,
// and a call that is stuck never holds the other thread for ever.
constexpr std::chrono::milliseconds kCallWait(30000);

TW_UINT16 createConnection(pTW_IDENTITY pOrigin, std::shared_ptr<Connection>& connection)
{
    std::unique_ptr<CTWAINDS_FreeImage> created(new (std::nothrow) CTWAINDS_FreeImage(*pOrigin));
    if (!created)
        return TWRC_FAILURE;
    // Without a bridge (memory exhausted) the connection still answers; its enable fails.
    created->attachUserInterface(OwnedUserInterface(createQtUI(created.get()), destroyQtUI));
    if (created->createCapabilities() != 0)
        return TWRC_FAILURE; // its condition code goes with it
    // A triplet of another thread of the application may have created one meanwhile: one
    // connection per application, so that one is used and ours goes.
    connection = addConnection(*pOrigin, std::make_shared<Connection>(std::move(created)));
    return TWRC_SUCCESS;
}

// The triplets that may come from another thread while a call of the same application is inside
// the connection, and must not wait for it: the disable during an acquisition, which itself
// waits until the acquisition (whose callback may be inside a call) has left the connection.
bool entersWithoutWaiting(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG)
{
    return DG == DG_CONTROL && DAT == DAT_USERINTERFACE && MSG == MSG_DISABLEDS;
}

// The DSM opens the source for an application that still has an open connection: the DSM has
// dropped that one (the application closed it in a way that never reached us). It is walked
// down and closed as the application's own MSG_DISABLEDS and MSG_CLOSEDS would have done, so
// that the new open starts afresh instead of being refused for ever. A call of another thread
// still inside it keeps it alive until that call returns.
void closeStaleConnections(TW_IDENTITY application)
{
    consoleLog(LogChannel::Output, LogLevel::Verbose,
               "application " + std::to_string(application.Id) + " opens the source again: its previous connection is closed");
    for (std::shared_ptr<Connection>& stale : removeConnections(application.Id)) {
        CTWAINDS_Base* source = stale->source.get();
        if (!source)
            continue;
        CallGuard calls(stale->calls);
        calls.acquire(kCallWait);
        TW_PENDINGXFERS pending{};
        if (source->state() >= 6)
            source->dispatchTriplet(&application, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        TW_USERINTERFACE ui{};
        if (source->state() == 5) {
            calls.release(); // as the application's own disable: never waits for the lock
            source->dispatchTriplet(&application, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            calls.acquire(kCallWait);
        }
        TW_IDENTITY identity = source->identity();
        source->dispatchTriplet(&application, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
    } // destroyed here, or by the last call still inside
}

TW_UINT16 entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    // Torn down at the program's exit: a program's own exit-time code that still calls (a
    // static TWAIN wrapper closing its session) finds nothing open, and Qt is not touched.
    if (tornDown.load()) {
        const bool closing = DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS;
        return closing ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    gui::claimMainThread(&teardown);
    gui::collectParkedApplication();
    std::shared_ptr<Connection> connection = pOrigin ? findConnection(pOrigin->Id) : nullptr;
    // A connection that only received the DSM's entry points is still in state 3: that is the
    // one this open is for.
    if (connection && connection->source && DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_OPENDS &&
        connection->source->state() >= 4) {
        closeStaleConnections(*pOrigin);
        connection.reset();
    }
    if (connection && !connection->source)
        return TWRC_FAILURE; // released at unload
    if (!connection) {
        if (DG == DG_CONTROL && DAT == DAT_IDENTITY) {
            if (MSG == MSG_GET) {
                if (!pData)
                    return TWRC_FAILURE;
                answerIdentityWithoutConnection(static_cast<pTW_IDENTITY>(pData));
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_CLOSEDS)
                return TWRC_SUCCESS;
        }
        // Without an origin there is no application to create a connection for, and no
        // connection to keep a condition code in.
        if (!pOrigin)
            return TWRC_FAILURE;
        if (createConnection(pOrigin, connection) != TWRC_SUCCESS)
            return TWRC_FAILURE;
        gui::renewTeardownAtExit(); // the connection's files brought Qt's settings objects
    }
    CTWAINDS_Base* source = connection->source.get();
    CallGuard calls(connection->calls);
    if (!entersWithoutWaiting(DG, DAT, MSG) && !calls.acquire(kCallWait)) {
        consoleLog(LogChannel::Error, LogLevel::Always,
                   "another call of this application has been inside the source for 30 s: this one is refused");
        source->raiseCondition(TWCC_SEQERROR);
        return TWRC_FAILURE;
    }
    const TW_UINT16 result = source->dispatchTriplet(pOrigin, DG, DAT, MSG, pData);
    if (result == TWRC_SUCCESS && DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS)
        removeConnections(pOrigin->Id); // destroyed outside the list's lock, by the last call inside
    return result;
}
} // namespace

extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                        TW_UINT16 DAT, TW_UINT16 MSG,
                                                        TW_MEMREF pData)
{
    try {
        return entry(pOrigin, DG, DAT, MSG, pData);
    } catch (const std::bad_alloc&) {
        consoleLog(LogChannel::Error, LogLevel::Always, "out of memory while handling a triplet");
    } catch (const std::exception& e) {
        consoleLog(LogChannel::Error, LogLevel::Always, std::string("error while handling a triplet: ") + e.what());
    } catch (...) {
        consoleLog(LogChannel::Error, LogLevel::Always, "unknown error while handling a triplet");
    }
    if (pOrigin) {
        const std::shared_ptr<Connection> connection = findConnection(pOrigin->Id);
        if (connection && connection->source)
            connection->source->raiseCondition(TWCC_BUMMER);
    }
    return TWRC_FAILURE;
}
