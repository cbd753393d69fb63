#pragma once

// The bridge between a connection and its user interface: the only path from the core to the
// windows and from the windows back into the core. This base class implements the ten
// operations without any window: it records the application's request, drives the connection
// and its scanner directly, and sends the TWAIN notifications through the connection. The Qt
// bridge derives from it and adds the windows.
//
// Thread: every operation runs on the host thread that calls DS_Entry, except acquireImage and
// acquireNextImage, which also run on the acquisition thread; `announced` is therefore atomic.

#include "twain/twain.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CTWAINDS_FreeImage;

class CTWAIN_UI {
public:
    // Builds the data folder. `connection` owns this bridge and outlives it.
    explicit CTWAIN_UI(CTWAINDS_FreeImage* connection);
    virtual ~CTWAIN_UI();
    CTWAIN_UI(const CTWAIN_UI&) = delete;
    CTWAIN_UI& operator=(const CTWAIN_UI&) = delete;

    // Records the request (the core has already set its ShowUI to TRUE) and the two flags.
    // 0 on success; a non-zero result makes the core stay in state 4 (TWCC_OPERATIONERROR).
    virtual TW_UINT16 openUserInterface(TW_USERINTERFACE request, bool setupOnly, bool indicators);
    virtual void closeUserInterface();
    virtual void noteText(const std::string& text);
    // The Scan operation: prepares the scanner, acquires, and announces the image (5 -> 6,
    // MSG_XFERREADY). False when the acquisition failed (nothing announced).
    virtual bool acquireImage();
    // The next image of a feeder run, with the settings already applied; no announcement.
    virtual bool acquireNextImage();
    // The operator closes the window: an announced image is cancelled, then MSG_CLOSEDSREQ.
    virtual void requestCloseSource();
    // The source's own close request (no operator involved): nothing announced is cancelled;
    // the connection holds it until the announced images are transferred.
    void requestCloseWhenTransferred();
    // The held request itself (MSG_CLOSEDSREQ now), for the windows' event loop.
    void deliverHeldCloseRequest();
    // The connection's held close request is due now (called on the application's thread at the
    // end of its last transfer): MSG_CLOSEDSREQ, from the windows' event loop (QT_UI), or at
    // once without windows.
    virtual void sendHeldCloseRequest();
    // Settings-only mode finished: MSG_CLOSEDSOK.
    virtual void confirmCloseSource();
    virtual int showMessageBox(const std::string& text, const std::string& caption);
    // True would claim the host's event; the windowless bridge never does.
    virtual bool processHostEvent(pTW_EVENT event);
    // Called on every MSG_ENDXFER, also when the core refuses it.
    virtual void imageTransferred();
    // True when a close had to give up waiting for an acquisition thread and left it running
    // inside the connection: the connection must then outlive it (it is never destroyed).
    virtual bool leftThreadBehind() const { return false; }

    // For the settings window: the current index of a capability's container (0 when the
    // capability does not exist), its supported values (null unless an integer or boolean
    // container), and a one-value MSG_SET as an application would send it. setCapabilityValue
    // is true for TWRC_SUCCESS or TWRC_CHECKSTATUS and leaves the connection's condition code
    // at TWCC_SUCCESS.
    int capabilityCurrentIndex(TW_UINT16 capability);
    const std::vector<std::int32_t>* capabilitySupportedValues(TW_UINT16 capability);
    bool setCapabilityValue(TW_UINT16 capability, int value);

    CTWAINDS_FreeImage* connection;
    TW_USERINTERFACE request{};
    // TRUE from an enable whose request had ShowUI FALSE, then the result of the last
    // announcement: a close request while it is set cancels the image.
    std::atomic<bool> announced{false};
    bool setupOnly = false;
    bool indicators = false;  // recorded, not used by the user interface
    std::atomic<bool> showUISetting{false};
    // The per-machine data folder with a trailing "/", or empty when it could not be built.
    std::string dataFolder;
};

// The connection's bridge, the Qt one (QT_UI). Null only when memory is exhausted.
CTWAIN_UI* createQtUI(CTWAINDS_FreeImage* connection);
// Accepts null.
void destroyQtUI(CTWAIN_UI* ui);
