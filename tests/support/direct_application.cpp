/*
 * Loads the data source library, sends it triplets through its DS_Entry and records the
 * notifications it sends back. The methods that send triplets end in call(), which passes this
 * object's identity and gives TWRC_FAILURE if the entry point was not found. Notifications take
 * the other direction: giveEntryPoints() hands over recordingDsmEntry, which appends to a
 * process-wide queue, and waitFor() takes messages out of it. A mutex guards that queue, since the
 * source may notify from a thread of its own.
 */
#include "tests/support/direct_application.h"

#include "tests/support/paths.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace testsupport {

namespace {

struct Notifications {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<TW_UINT16> messages;
};

Notifications& notifications()
{
    static Notifications record;
    return record;
}

TW_UINT16 TW_CALLINGSTYLE recordingDsmEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                            TW_MEMREF)
{
    // Just DAT_NULL messages are notifications; any other triplet is refused and leaves no trace
    // in the record.
    if (dg != DG_CONTROL || dat != DAT_NULL)
        return TWRC_FAILURE;
    Notifications& n = notifications();
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        n.messages.push_back(msg);
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once.
    n.arrived.notify_all();
    return TWRC_SUCCESS;
}

TW_MEMREF TW_CALLINGSTYLE memLock(TW_HANDLE handle)
{
    return handle;
}
void TW_CALLINGSTYLE memUnlock(TW_HANDLE)
{
}

std::string sourcePath()
{
    return outDir() + "/" + kDataSourceFile;
}

} // namespace

TW_HANDLE TW_CALLINGSTYLE memAllocate(TW_UINT32 size)
{
    return size ? std::calloc(1, size) : nullptr;
}
void TW_CALLINGSTYLE memFree(TW_HANDLE handle)
{
    std::free(handle);
}

DirectApplication::DirectApplication(const Options& options) : closeAtEnd_(options.closeAtEnd)
{
    // Libraries are counted per process, so this extra handle keeps the source loaded when the
    // destructor frees library_. Being static, it is taken once, by the first object that asks for
    // it.
    if (options.keepLoaded) {
        // One more handle, never released.
        static const platform::LibraryHandle forTheProcess = platform::loadLibrary(sourcePath());
        (void)forTheProcess;
    }
    library_ = platform::loadLibrary(sourcePath());
    if (library_)
        entry_ = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library_, "DS_Entry"));
    // A failed load is reported but not fatal: the object stays usable, and loaded() tells the
    // test.
    if (!entry_)
        std::fprintf(stderr, "cannot load DS_Entry of %s: %s\n", sourcePath().c_str(),
                     platform::lastLibraryError().c_str());

    // The connection list is shared by the process: every application gets its own Id.
    static std::atomic<TW_UINT32> nextId{1000};
    std::memset(&app, 0, sizeof app);
    app.Id = nextId++;
    app.ProtocolMajor = 2;
    app.ProtocolMinor = 4;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | (options.twain2 ? DF_APP2 : 0);
    // Copying at most one byte less than the field keeps the last zero of the memset, so a long
    // name is cut but still terminated.
    std::strncpy(app.ProductName, options.productName, sizeof app.ProductName - 1);
    std::memset(&source, 0, sizeof source);
    source.Id = 77;
}

DirectApplication::~DirectApplication()
{
    // Closing calls into the library, so it must come before the library is freed.
    if (closeAtEnd_)
        closeConnection();
    if (library_)
        platform::freeLibrary(library_);
}

TW_UINT16 DirectApplication::call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    if (!entry_)
        return TWRC_FAILURE;
    return entry_(&app, dg, dat, msg, data);
}

TW_UINT16 DirectApplication::condition()
{
    TW_STATUS status{};
    call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

TW_UINT16 DirectApplication::giveEntryPoints()
{
    TW_ENTRYPOINT points{};
    points.Size = sizeof points;
    points.DSM_Entry = recordingDsmEntry;
    points.DSM_MemAllocate = memAllocate;
    points.DSM_MemFree = memFree;
    points.DSM_MemLock = memLock;
    points.DSM_MemUnlock = memUnlock;
    return control(DAT_ENTRYPOINT, MSG_SET, &points);
}

TW_UINT16 DirectApplication::open()
{
    return control(DAT_IDENTITY, MSG_OPENDS, &source);
}

TW_UINT16 DirectApplication::close()
{
    // A blank identity is passed, so `source` keeps what MSG_OPENDS left in it.
    TW_IDENTITY closing{};
    return control(DAT_IDENTITY, MSG_CLOSEDS, &closing);
}

TW_UINT16 DirectApplication::enable(TW_BOOL showUI)
{
    ui = TW_USERINTERFACE{showUI, 0, nullptr};
    return control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

TW_UINT16 DirectApplication::enableSettingsOnly()
{
    ui = TW_USERINTERFACE{1, 0, nullptr};
    return control(DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui);
}

TW_UINT16 DirectApplication::disable()
{
    return control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

TW_UINT16 DirectApplication::endTransfer(TW_PENDINGXFERS& pending)
{
    return control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
}

TW_UINT16 DirectApplication::setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item)
{
    // memAllocate's handle is the block itself, so it can be filled without locking. The item goes
    // in as raw 32 bits, with no conversion for itemType.
    auto* value = static_cast<TW_ONEVALUE*>(memAllocate(sizeof(TW_ONEVALUE)));
    value->ItemType = itemType;
    value->Item = item;
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, value};
    const TW_UINT16 rc = control(DAT_CAPABILITY, MSG_SET, &capability);
    memFree(value);
    return rc;
}

void DirectApplication::closeConnection()
{
    TW_USERINTERFACE closing{};
    TW_PENDINGXFERS pending{};
    // The steps go down the TWAIN states: pending transfers are dropped, then the source is
    // disabled, then closed. Results are ignored because a step may not apply in the current
    // state. The open() lets close() follow an MSG_OPENDS even if the test had already closed the
    // source.
    control(DAT_PENDINGXFERS, MSG_RESET, &pending);
    control(DAT_USERINTERFACE, MSG_DISABLEDS, &closing);
    open();
    close();
}

bool DirectApplication::waitFor(TW_UINT16 msg, int seconds)
{
    Notifications& n = notifications();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        {
            // The lock covers the search and the wait but not the event call below: the source may
            // notify from inside that call, on this thread, and recordingDsmEntry would then block
            // on the mutex. Messages other than `msg` stay queued for later waits.
            std::unique_lock<std::mutex> lock(n.mutex);
            for (auto it = n.messages.begin(); it != n.messages.end(); ++it) {
                if (*it == msg) {
                    n.messages.erase(it);
                    return true;
                }
            }
            // Tested after the search, so even a wait of 0 seconds finds a message that is already
            // there.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // The short limit keeps events flowing when nothing arrives; an early wake-up merely
            // repeats the search.
            n.arrived.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (!events)
            continue;
        TW_EVENT event{};
        control(DAT_EVENT, MSG_PROCESSEVENT, &event);
    }
}

void DirectApplication::clearNotifications()
{
    // Call this before the action under test, or an older message with the same code would satisfy
    // waitFor().
    std::lock_guard<std::mutex> lock(notifications().mutex);
    notifications().messages.clear();
}

} // namespace testsupport
