/*
 * Runs acquisitions on a single thread member, which must be joined or detached before it is
 * reassigned or destroyed; starting, closing and destruction therefore call finishAcquisition
 * first.
 */
#include "ui/headless_ui.h"

CTWAIN_UI_Headless::CTWAIN_UI_Headless(CTWAINDS_FreeImage* owner) : CTWAIN_UI(owner) {}

CTWAIN_UI_Headless::~CTWAIN_UI_Headless() { finishAcquisition(); }

TW_UINT16 CTWAIN_UI_Headless::openUserInterface(TW_USERINTERFACE userInterface, bool settingsOnly,
                                                bool showIndicators)
{
    const TW_UINT16 result = CTWAIN_UI::openUserInterface(userInterface, settingsOnly, showIndicators);
    if (result != 0 || settingsOnly)
        return result;
    finishAcquisition();
    acquisition = std::thread([this] {
        if (!acquireImage())
            requestCloseSource();
    });
    return 0;
}

void CTWAIN_UI_Headless::closeUserInterface()
{
    finishAcquisition();
    CTWAIN_UI::closeUserInterface();
}

void CTWAIN_UI_Headless::finishAcquisition()
{
    if (!acquisition.joinable())
        return;
    // A thread cannot join itself, so a call from the acquisition thread detaches it, leaving the
    // member free for the next start.
    if (acquisition.get_id() == std::this_thread::get_id())
        acquisition.detach();
    else
        acquisition.join();
}
