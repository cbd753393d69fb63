#pragma once

// The bridge where no window is built: there is no Scan button to press, so every enable
// (other than settings-only) starts the acquisition by itself, on a thread of its own, exactly
// as the settings window's automatic start does when "Show UI?" is switched off. When the
// acquisition fails the source asks the application to close it (MSG_CLOSEDSREQ), so that the
// application is never left waiting for an image that cannot come.

#include "ui/twain_ui.h"

#include <thread>

class CTWAIN_UI_Headless : public CTWAIN_UI {
public:
    explicit CTWAIN_UI_Headless(CTWAINDS_FreeImage* connection);
    ~CTWAIN_UI_Headless() override;

    TW_UINT16 openUserInterface(TW_USERINTERFACE request, bool setupOnly, bool indicators) override;
    void closeUserInterface() override;

private:
    // Waits for the acquisition thread, unless called on it (an application may disable the
    // source from inside its transfer-ready callback, which runs on that thread).
    void finishAcquisition();

    std::thread acquisition;
};
