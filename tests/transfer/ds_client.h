#pragma once

// A minimal TWAIN application for the data source, without a DSM: it loads the built .ds from
// the output folder (KESTRIX_OUT_DIR) exactly as a DSM does, hands it a DSM entry point of its
// own through DAT_ENTRYPOINT (zero-filled memory, the handle is the block), and records the
// notifications the source sends, from whichever thread sends them. Each client is a new
// application with "Show UI?" off: its first enable acquires by itself.
//
// One client per process: the notification record is process-wide, as a DSM's is.

#include "automatic_start.h"

#include "twain/twain.h"

#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

namespace ds_client {

struct Notifications {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<TW_UINT16> messages;
};

inline Notifications& notifications()
{
    static Notifications record;
    return record;
}

inline TW_UINT16 TW_CALLINGSTYLE dsmEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat,
                                          TW_UINT16 msg, TW_MEMREF)
{
    if (dg != DG_CONTROL || dat != DAT_NULL)
        return TWRC_FAILURE;
    Notifications& n = notifications();
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        n.messages.push_back(msg);
    }
    n.arrived.notify_all();
    return TWRC_SUCCESS;
}

inline TW_HANDLE TW_CALLINGSTYLE memAllocate(TW_UINT32 size) { return size ? std::calloc(1, size) : nullptr; }
inline void TW_CALLINGSTYLE memFree(TW_HANDLE h) { std::free(h); }
inline TW_MEMREF TW_CALLINGSTYLE memLock(TW_HANDLE h) { return h; }
inline void TW_CALLINGSTYLE memUnlock(TW_HANDLE) {}

inline std::string outDir()
{
    const char* dir = std::getenv("KESTRIX_OUT_DIR");
#ifdef KESTRIX_OUT_DIR_DEFAULT
    if (!dir)
        dir = KESTRIX_OUT_DIR_DEFAULT;
#endif
    return dir ? dir : ".";
}

class Client {
public:
    Client()
    {
        dataRoot = transfer_test::useAutomaticStart();
        library = platform::loadLibrary(outDir() + "/TWAINDS_Kestrix32.ds");
        if (library)
            entry = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library, "DS_Entry"));
        // Each client is another application to the source: a test that fails half-way leaves
        // its connection behind without disturbing the next one.
        static TW_UINT32 nextId = 100;
        std::memset(&app, 0, sizeof app);
        app.Id = ++nextId;
        app.ProtocolMajor = 2;
        app.ProtocolMinor = 4;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        std::strcpy(app.ProductName, "transfer tests");
        std::memset(&source, 0, sizeof source);
        source.Id = 8;
    }
    ~Client()
    {
        if (library)
            platform::freeLibrary(library);
        std::error_code error;
        std::filesystem::remove_all(dataRoot, error);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool loaded() const { return entry != nullptr; }
    DSENTRYPROC entryPoint() const { return entry; }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return entry(&app, dg, dat, msg, data);
    }

    TW_UINT16 status()
    {
        TW_STATUS s{};
        call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
        return s.ConditionCode;
    }

    // Entry points, then open: state 4. An application of the old kind (a DSM of TWAIN 1)
    // gives none: the source then loads the DSM itself for its notifications.
    bool open(bool entryPoints = true)
    {
        if (!entryPoints)
            return call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) == TWRC_SUCCESS;
        TW_ENTRYPOINT points{};
        points.Size = sizeof points;
        points.DSM_Entry = dsmEntry;
        points.DSM_MemAllocate = memAllocate;
        points.DSM_MemFree = memFree;
        points.DSM_MemLock = memLock;
        points.DSM_MemUnlock = memUnlock;
        call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points);
        return call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) == TWRC_SUCCESS;
    }

    // A one-value MSG_SET of an item of up to 32 bits.
    TW_UINT16 setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item)
    {
        auto* value = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE)));
        value->ItemType = itemType;
        value->Item = item;
        TW_CAPABILITY capability{cap, TWON_ONEVALUE, value};
        const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
        std::free(value);
        return rc;
    }

    TW_UINT16 enable(TW_BOOL showUI = 1)
    {
        ui = TW_USERINTERFACE{showUI, 0, nullptr};
        return call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }

    TW_UINT16 disable() { return call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui); }

    TW_UINT16 endTransfer(TW_PENDINGXFERS& pending)
    {
        return call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }

    // Waits up to `seconds` for notification `msg` and consumes it, pumping MSG_PROCESSEVENT
    // meanwhile as an application's event loop does, unless the test runs without events
    // (KESTRIX_TEST_EVENTS=0), as Linux applications do.
    bool waitFor(TW_UINT16 msg, int seconds = 20)
    {
        Notifications& n = notifications();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(n.mutex);
                for (auto it = n.messages.begin(); it != n.messages.end(); ++it) {
                    if (*it == msg) {
                        n.messages.erase(it);
                        return true;
                    }
                }
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                n.arrived.wait_for(lock, std::chrono::milliseconds(10));
            }
            if (!events)
                continue;
            TW_EVENT event{};
            call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        }
    }

    static void clearNotifications()
    {
        std::lock_guard<std::mutex> lock(notifications().mutex);
        notifications().messages.clear();
    }

    TW_IDENTITY app;
    TW_IDENTITY source;
    TW_USERINTERFACE ui{};
    bool events = platform::environment("KESTRIX_TEST_EVENTS", "1") != "0";

private:
    std::filesystem::path dataRoot;
    platform::LibraryHandle library = nullptr;
    DSENTRYPROC entry = nullptr;
};

} // namespace ds_client
