#pragma once

// The bridge between a connection and its user interface: the core's user-interface port
// (core/user_interface_port.h) and the only path from the windows back into the core. This
// base class implements the operations without any window: it records the application's
// request, drives the connection and its scanner directly, and sends the TWAIN notifications
// through the connection. The Qt bridge derives from it and adds the windows.
//
// Thread: every operation runs on the host thread that calls DS_Entry, except acquireImage and
// acquireNextImage, which also run on the acquisition thread; `announced` is therefore atomic.

#include "core/user_interface_port.h"
#include "twain/twain.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CTWAINDS_FreeImage;

class CTWAIN_UI : public UserInterfacePort {
public:
    // Builds the data folder. `connection` owns this bridge and outlives it.
    explicit CTWAIN_UI(CTWAINDS_FreeImage* connection);
    ~CTWAIN_UI() override;

    // Records the request and the mode.
    TW_UINT16 openUserInterface(TW_USERINTERFACE request, bool setupOnly) override;
    void closeUserInterface() override;
    bool acquireImage() override;
    bool acquireNextImage() override;
    void requestCloseSource() override;
    // Without windows: MSG_CLOSEDSREQ at once.
    void sendHeldCloseRequest() override;
    void confirmCloseSource() override;
    int showMessageBox(const std::string& text, const std::string& caption) override;
    // The windowless bridge never claims the host's event.
    bool processHostEvent(pTW_EVENT event) override;
    void imageTransferred() override;
    bool leftThreadBehind() const override { return false; }
    const std::string& dataFolder() const override { return dataFolder_; }
    void wakeForDeferredNotification() override {}

    // The source's own close request (no operator involved): nothing announced is cancelled;
    // the connection holds it until the announced images are transferred.
    void requestCloseWhenTransferred();
    // The held request itself (MSG_CLOSEDSREQ now), for the windows' event loop.
    void deliverHeldCloseRequest();

    // For the settings window: the current index of a capability's container (0 when the
    // capability does not exist), its supported values (null unless an integer or boolean
    // container), and a one-value MSG_SET as an application would send it. setCapabilityValue
    // is true for TWRC_SUCCESS or TWRC_CHECKSTATUS and leaves the connection's condition code
    // at TWCC_SUCCESS.
    int capabilityCurrentIndex(TW_UINT16 capability);
    const std::vector<std::int32_t>* capabilitySupportedValues(TW_UINT16 capability);
    bool setCapabilityValue(TW_UINT16 capability, int value);

    // The connection that owns this bridge.
    CTWAINDS_FreeImage* connection() const { return connection_; }
    // The application's request of the open user interface (zeroed while it is closed).
    const TW_USERINTERFACE& request() const { return request_; }
    // Opened by MSG_ENABLEDSUIONLY: the windows only set, never acquire.
    bool setupOnly() const { return setupOnly_; }
    // TRUE from an enable whose request had ShowUI FALSE, then the result of the last
    // announcement: a close request while it is set cancels the image.
    bool announced() const { return announced_.load(); }
    void setAnnounced(bool announced) { announced_.store(announced); }
    // The operator's "Show UI?" (the Qt bridge reads and writes it in "datasource.ini").
    bool showUISetting() const { return showUISetting_.load(); }
    void setShowUISetting(bool show) { showUISetting_.store(show); }

private:
    CTWAINDS_FreeImage* connection_;
    TW_USERINTERFACE request_{};
    std::atomic<bool> announced_{false};
    bool setupOnly_ = false;
    std::atomic<bool> showUISetting_{false};
    std::string dataFolder_;
};

// The connection's bridge, the Qt one (QT_UI). Null only when memory is exhausted.
CTWAIN_UI* createQtUI(CTWAINDS_FreeImage* connection);
// Destroys a bridge made by createQtUI (the deleter of its OwnedUserInterface). Accepts null.
void destroyQtUI(UserInterfacePort* ui);
