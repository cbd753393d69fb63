#pragma once

// An application that drives the built data source the way a DSM does, without a DSM: it loads
// TWAINDS_Kestrix32.ds from the output folder and calls its DS_Entry with an identity of its own.
// When it hands the source entry points (DAT_ENTRYPOINT), their DSM_Entry records the
// notifications the source sends, from whichever thread sends them, and their memory functions
// are zero-filled heap blocks whose handle is the block itself.
//
// Every object is another application to the source (its own Id), so a test that fails half-way
// leaves its connection behind without disturbing the next one. The notification record is
// process-wide, as a DSM's is: one application at a time waits for notifications.

#include "app/source_link.h"
#include "platform/platform.h"
#include "twain/twain.h"

#include <string>

namespace testsupport {

// The memory functions handed to the source with the entry points.
TW_HANDLE TW_CALLINGSTYLE memAllocate(TW_UINT32 size);
void TW_CALLINGSTYLE memFree(TW_HANDLE handle);

class DirectApplication : public twainapp::SourceLink {
public:
    struct Options {
        bool twain2 = true; // DF_APP2 in the identity's SupportedGroups
        const char* productName = "tests";
        // Whether the source stays loaded after the object goes (until the process ends), so
        // that the tests of one program meet one instance of it, as an application that keeps
        // its DSM open does; else it is unloaded with the last object.
        bool keepLoaded = true;
        // Whether the object brings its connection back to state 4 and closes it when it goes
        // (closeConnection), so that no window or thread of it outlives the test.
        bool closeAtEnd = true;
    };

    DirectApplication() : DirectApplication(Options{}) { }
    explicit DirectApplication(const Options& options);
    ~DirectApplication() override;
    DirectApplication(const DirectApplication&) = delete;
    DirectApplication& operator=(const DirectApplication&) = delete;

    bool loaded() const { return entry_ != nullptr; }
    DSENTRYPROC entryPoint() const { return entry_; }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 control(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return call(DG_CONTROL, dat, msg, data); }

    // The application's side of host/app on this object: the triplets, and the platform's
    // global memory, in which the source hands its containers without a DSM's memory functions.
    TW_UINT16 ds(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) override { return call(dg, dat, msg, data); }
    TW_HANDLE allocate(TW_UINT32 size) override { return platform::globalAlloc(size); }
    void release(TW_HANDLE handle) override { if (handle) platform::globalFree(handle); }
    void* lock(TW_HANDLE handle) override { return handle ? platform::globalLock(handle) : nullptr; }
    void unlock(TW_HANDLE handle) override { if (handle) platform::globalUnlock(handle); }

    // The condition code, read (and cleared) with DAT_STATUS.
    TW_UINT16 condition();

    // DAT_ENTRYPOINT MSG_SET with the recording DSM_Entry and the memory functions above.
    TW_UINT16 giveEntryPoints();
    // MSG_OPENDS with `source` (its Id is the one a DSM assigns): state 4.
    TW_UINT16 open();
    TW_UINT16 open(TW_UINT32 sourceId)
    {
        source.Id = sourceId;
        return open();
    }
    TW_UINT16 close();

    // MSG_ENABLEDS with "ShowUI" as given; MSG_ENABLEDSUIONLY: the settings window, nothing
    // acquired. Both state 5.
    TW_UINT16 enable(TW_BOOL showUI = 1);
    TW_UINT16 enableSettingsOnly();
    TW_UINT16 disable();
    TW_UINT16 endTransfer(TW_PENDINGXFERS& pending);
    // A one-value MSG_SET of an item of up to 32 bits.
    TW_UINT16 setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item);

    // Brings the connection from any state reachable here back to 4 and closes it.
    void closeConnection();

    // Waits up to `seconds` for notification `msg` and consumes it, pumping MSG_PROCESSEVENT
    // meanwhile as an application's event loop does, unless `events` is off (as for the tests
    // run with KESTRIX_TEST_EVENTS=0, like Linux applications).
    bool waitFor(TW_UINT16 msg, int seconds = 20);
    static void clearNotifications();

    TW_IDENTITY& identity() { return app; }

    TW_IDENTITY app;
    TW_IDENTITY source;
    TW_USERINTERFACE ui{};
    bool events = platform::environment("KESTRIX_TEST_EVENTS", "1") != "0";

private:
    bool closeAtEnd_;
    platform::LibraryHandle library_ = nullptr;
    DSENTRYPROC entry_ = nullptr;
};

} // namespace testsupport
