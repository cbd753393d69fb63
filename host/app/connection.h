#pragma once

// An application's connection to a source through a DSM: the DSM library and its entry
// point, the application's identity and the opened source's, the DSM's memory functions, the
// callback and the notifications it brings, and the waiting for them, with or without handing
// the source events through DAT_EVENT.
//
// The state of the session (which triplet comes next) is the caller's: kestrix-scan keeps it
// to walk the source back down, the tests drive it triplet by triplet.

#include "app/source_link.h"
#include "platform/platform.h"
#include "twain/twain.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twainapp {

struct Notification {
    TW_UINT16 message;
    std::thread::id thread; // the thread that brought it
};

class Connection : public SourceLink {
public:
    explicit Connection(const TW_IDENTITY& identity);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Loads the DSM library and finds its DSM_Entry; false with the reason.
    bool loadDsm(const std::string& path, std::string& error);
    bool loaded() const { return entry_ != nullptr; }
    DSMENTRYPROC entry() const { return entry_; }

    // A triplet for the DSM itself, and one for the opened source.
    TW_UINT16 dsm(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 ds(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) override;

    // MSG_OPENDSM, then the memory functions when the DSM is of TWAIN 2 (DF_DSM2). With a
    // window (on Windows: the DSM's parent), its messages go to the source first while waiting.
    TW_UINT16 openDsm(bool withWindow);
    TW_UINT16 closeDsm();
    // The sources the DSM lists, in its order.
    std::vector<TW_IDENTITY> listSources();
    // MSG_OPENDS with `wanted` (by its product name; an empty one: the DSM's default source).
    TW_UINT16 openSource(const TW_IDENTITY& wanted);
    TW_UINT16 closeSource();

    // Registers our callback (DAT_CALLBACK2 or DAT_CALLBACK) with this connection's number as
    // its reference constant, which the DSM hands back as the callback's data.
    TW_UINT16 registerCallback(TW_UINT16 DAT);
    // A callback without the reference constant (some DSMs give none) reaches this connection
    // as long as it lives: for programs of one connection.
    void receiveCallbacksWithoutReference();

    // The next notification, taken from the record: waits up to timeoutMs (negative: for ever),
    // handing events to the source meanwhile as `events` and `queueOnly` say. False on time-out.
    bool nextNotification(int timeoutMs, TW_UINT16& message);
    // Waits up to timeoutMs for `message` to be in the record, which keeps it.
    bool waitFor(TW_UINT16 message, int timeoutMs);
    std::vector<Notification> notifications();
    void clearNotifications();

    // The DSM's memory functions; the platform's global memory when the DSM has none (TWAIN 1).
    TW_HANDLE allocate(TW_UINT32 size) override;
    void release(TW_HANDLE handle) override;
    void* lock(TW_HANDLE handle) override;
    void unlock(TW_HANDLE handle) override;

    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_ENTRYPOINT memory{};
    std::string dsmPath;
    // While waiting: hand the source MSG_PROCESSEVENT with our window's messages, else the empty
    // event, as an event loop does; off: the window's messages are only dispatched, as by an
    // application that relies on the callback alone (Windows still needs its message loop for
    // the source's windows).
    bool events = true;
    // With events: only the messages of the window's queue go to the source, as from a
    // program's GetMessage loop (where there is a queue), never the empty event.
    bool queueOnly = false;
    // How often a waiting connection looks at its record and hands the source an event.
    int pollMs = 20;
    // The events handed to the source so far.
    std::atomic<int> pumped{0};
    // Runs on the notifying thread, inside the DSM's delivery, before the notification is
    // recorded: a caller may call back into the source from here.
    std::function<void(TW_UINT16)> onNotification;

private:
    static TW_UINT16 TW_CALLINGSTYLE callback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG,
                                              TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    void record(TW_UINT16 message);
    // Hands the source the window's queued messages (or the empty event), as `events` says.
    void handEvents();
    // Waits until `found` holds for the record (checked under its lock) or the time is up.
    template <class Found>
    bool waitUntil(int timeoutMs, Found found);

    platform::LibraryHandle library_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
    TW_UINT32 number_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Notification> record_;
    std::unique_ptr<platform::HostWindow> window_;
};

} // namespace twainapp
