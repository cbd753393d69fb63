#pragma once

// kestrix-scan's TWAIN connection: the DSM library, our application identity, the opened
// source, the callback and the DSM's memory functions. It keeps track of the TWAIN state so
// that whatever goes wrong, the destructor walks the source back down and closes it.

#include "platform/platform.h"
#include "twain/twain.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scan {

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool loadDsm(const std::string& path, std::string& error);
    bool openDsm(std::string& error);
    std::vector<TW_IDENTITY> listSources();
    bool defaultSource(TW_IDENTITY& identity);
    bool openSource(const TW_IDENTITY& wanted, std::string& error);
    // Registers our callback (DAT_CALLBACK2, else DAT_CALLBACK); false when the DSM takes
    // neither, and notifications then come through MSG_PROCESSEVENT only.
    bool registerCallback();

    TW_UINT16 dsm(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 ds(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    // "TWRC_FAILURE, TWCC_BADVALUE": the return code with the condition the source (or the
    // DSM) reports for it.
    std::string sourceFailure(TW_UINT16 rc);
    // After the source asked to be closed: true when its status holds a failure (anything but
    // TWCC_SUCCESS), with the source's text of it (DAT_STATUSUTF8; the condition's name when the
    // source has no texts).
    bool sourceFailed(std::string& reason);
    std::string dsmFailure(TW_UINT16 rc);

    // Waits up to timeoutMs (negative: for ever) for a notification from the source, handing
    // events to the source with MSG_PROCESSEVENT meanwhile unless sendEvents is off (then our
    // window's messages are only dispatched). False on time-out.
    bool waitForNotification(int timeoutMs, TW_UINT16& message);
    bool sendEvents = true;
    // With sendEvents: only the messages of the window's queue go to the source, as from a
    // program's GetMessage loop (where there is a queue), never the empty event.
    bool queueOnly = false;

    // The DSM's memory functions (null results when the DSM has none).
    TW_HANDLE allocate(TW_UINT32 size);
    void release(TW_HANDLE handle);
    void* lock(TW_HANDLE handle);
    void unlock(TW_HANDLE handle);

    // What the application believes the source's state is (3: DSM open, 4: source open,
    // 5: enabled, 6: image ready, 7: transferring).
    int state = 1;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    std::string dsmPath;

    // Ends transfers, disables and closes as far as the state requires.
    void shutDown();

private:
    static TW_UINT16 TW_CALLINGSTYLE callback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG,
                                              TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    void notify(TW_UINT16 message);

    void* library_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
    TW_ENTRYPOINT memory_{};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TW_UINT16> messages_;
    // Our window (on Windows): the DSM's parent, whose messages go to the source first.
    std::unique_ptr<platform::HostWindow> window_;
};

} // namespace scan
