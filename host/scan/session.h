#pragma once

// kestrix-scan's TWAIN connection: the application's connection through the DSM (host/app)
// with kestrix-scan's identity, the texts of what went wrong, and the TWAIN state as the
// application believes it, so that whatever goes wrong the destructor walks the source back
// down and closes it.

#include "app/connection.h"

#include <string>
#include <vector>

namespace scan {

class Session : public twainapp::Connection {
public:
    Session();
    ~Session() override;

    bool loadDsm(const std::string& path, std::string& error);
    bool openDsm(std::string& error);
    bool defaultSource(TW_IDENTITY& identity);
    bool openSource(const TW_IDENTITY& wanted, std::string& error);
    // Registers our callback (DAT_CALLBACK2, else DAT_CALLBACK); false when the DSM takes
    // neither, and notifications then come through MSG_PROCESSEVENT only.
    bool registerCallback();

    // "TWRC_FAILURE, TWCC_BADVALUE": the return code with the condition the source (or the
    // DSM) reports for it.
    std::string sourceFailure(TW_UINT16 rc);
    // After the source asked to be closed: true when its status holds a failure (anything but
    // TWCC_SUCCESS), with the source's text of it (DAT_STATUSUTF8; the condition's name when the
    // source has no texts).
    bool sourceFailed(std::string& reason);
    std::string dsmFailure(TW_UINT16 rc);

    // Waits up to timeoutMs (negative: for ever) for a notification from the source (see
    // Connection::nextNotification). False on time-out.
    bool waitForNotification(int timeoutMs, TW_UINT16& message) { return nextNotification(timeoutMs, message); }

    // What the application believes the source's state is (3: DSM open, 4: source open,
    // 5: enabled, 6: image ready, 7: transferring).
    int state = 1;

    // Ends transfers, disables and closes as far as the state requires.
    void shutDown();
};

} // namespace scan
