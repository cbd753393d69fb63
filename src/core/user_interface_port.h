#pragma once

// What the core needs of a user interface, and the only way it reaches one: a connection holds
// its bridge through this port and never knows which windows (if any) stand behind it. The
// bridge of the windows (ui/) implements it; the entry point, the one place that knows both,
// makes a connection's bridge and hands it over (CTWAINDS_FreeImage::attachUserInterface).
//
// Threads: every operation is called on a thread of the application (the one inside DS_Entry),
// except acquireImage and acquireNextImage, which the windows also run on their own threads,
// and wakeForDeferredNotification, which comes from whichever thread queued the notification.

#include "twain/twain.h"

#include <memory>
#include <string>

class UserInterfacePort {
public:
    UserInterfacePort(const UserInterfacePort&) = delete;
    UserInterfacePort& operator=(const UserInterfacePort&) = delete;

    // ---- The ten operations ------------------------------------------------------------------
    // MSG_ENABLEDS (setupOnly false) and MSG_ENABLEDSUIONLY (true); the core has already set the
    // request's ShowUI to TRUE. 0 on success; anything else makes the core stay in state 4
    // (TWCC_OPERATIONERROR).
    virtual TW_UINT16 openUserInterface(TW_USERINTERFACE request, bool setupOnly) = 0;
    // MSG_DISABLEDS.
    virtual void closeUserInterface() = 0;
    // The Scan operation: prepares the scanner, acquires, and announces the image (5 -> 6,
    // MSG_XFERREADY). False when the acquisition failed (nothing announced).
    virtual bool acquireImage() = 0;
    // The next image of a feeder run (MSG_ENDXFER with images pending), the settings already
    // applied; no announcement.
    virtual bool acquireNextImage() = 0;
    // The operator closes the window: an announced image is cancelled, then MSG_CLOSEDSREQ.
    virtual void requestCloseSource() = 0;
    // Settings-only mode finished: MSG_CLOSEDSOK.
    virtual void confirmCloseSource() = 0;
    // The connection's held close request is due now (at the end of the application's last
    // transfer, on its thread): MSG_CLOSEDSREQ, from the windows' event loop when there are
    // windows.
    virtual void sendHeldCloseRequest() = 0;
    virtual int showMessageBox(const std::string& text, const std::string& caption) = 0;
    // MSG_PROCESSEVENT in states 5 to 7: true would claim the host's event (TWRC_DSEVENT).
    virtual bool processHostEvent(pTW_EVENT event) = 0;
    // Every MSG_ENDXFER, also one the core refuses.
    virtual void imageTransferred() = 0;

    // ---- What the core asks of it ------------------------------------------------------------
    // True when a close had to give up waiting for an acquisition thread and left it running
    // inside the connection: the connection must then outlive it (it is never destroyed).
    virtual bool leftThreadBehind() const = 0;
    // The per-machine data folder with a trailing "/", or empty when it could not be built.
    virtual const std::string& dataFolder() const = 0;
    // A notification waits for the application's next MSG_PROCESSEVENT (a DSM without entry
    // points): the thread whose loop hands the application its events is woken, so that a
    // program whose queue is otherwise empty hears it.
    virtual void wakeForDeferredNotification() = 0;

protected:
    UserInterfacePort() = default;
    // Only its maker destroys a bridge (the deleter of OwnedUserInterface).
    virtual ~UserInterfacePort() = default;
};

// A connection's bridge together with the function of its maker that destroys it.
using OwnedUserInterface = std::unique_ptr<UserInterfacePort, void (*)(UserInterfacePort*)>;
