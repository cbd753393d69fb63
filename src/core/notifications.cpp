#include "core/twainds_base.h"

#include "common/console_log.h"
#include "common/dsm_link.h"
#include "ui/gui_application.h"

#include <string>

// A DSM without entry points (TWAIN 1) queues a notification for the thread that sends it and
// answers it from that thread's next MSG_PROCESSEVENT: sent from the acquisition thread it
// would never reach the application. Such notifications wait for the application's next
// MSG_PROCESSEVENT and go out from there (deliverDeferredNotifications), on its own thread.
// A program whose queue stays empty would never send one: a message is posted to the windows'
// thread (the program's, on Windows), which the program's loop hands to DAT_EVENT. The log
// tells how long each one waited for it.
bool CTWAINDS_Base::deliver(TW_UINT16 msg)
{
    if (DsmWithoutEntryPoints()) {
        {
            std::lock_guard<std::mutex> lock(deferredMutex_);
            deferred_.push_back({msg, std::chrono::steady_clock::now()});
        }
        gui::wakeWindowsThread();
        return true;
    }
    return DsmCall(&identity_, &appIdentity_, DG_CONTROL, DAT_NULL, msg, nullptr) == TWRC_SUCCESS;
}

void CTWAINDS_Base::deliverDeferredNotifications()
{
    std::vector<Deferred> due;
    {
        std::lock_guard<std::mutex> lock(deferredMutex_);
        due.swap(deferred_);
    }
    for (const Deferred& d : due) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - d.since);
        DsmCall(&identity_, &appIdentity_, DG_CONTROL, DAT_NULL, d.msg, nullptr);
        const char* name = d.msg == MSG_XFERREADY    ? "MSG_XFERREADY"
                           : d.msg == MSG_CLOSEDSREQ ? "MSG_CLOSEDSREQ"
                           : d.msg == MSG_CLOSEDSOK  ? "MSG_CLOSEDSOK"
                                                     : "notification";
        consoleLog(LogChannel::Output, LogLevel::Verbose,
                   std::string(name) + " went out with the program's event " + std::to_string(waited.count()) +
                       " ms after it was ready");
    }
}

void CTWAINDS_Base::dropDeferredNotifications()
{
    std::lock_guard<std::mutex> lock(deferredMutex_);
    deferred_.clear();
}

// Runs on the acquisition thread. The state, counters and image description are complete
// before the notification goes out, and no lock is held while it does: the application may
// ask DAT_IMAGEINFO and transfer from inside its callback. The state stays 6 when the
// notification fails.
bool CTWAINDS_Base::notifyTransferReady()
{
    {
        auto lock = lockTransferInfo();
        if (!transitionState(5, 6)) {
            raiseCondition(TWCC_SEQERROR);
            return false;
        }
        ++documentNumber_;
        ++pageNumber_;
        fillImageInfo(&imageInfo_);
    }
    return deliver(MSG_XFERREADY);
}

bool CTWAINDS_Base::notifyCloseRequest()
{
    {
        auto lock = lockTransferInfo();
        if (state_.load() == 6) {
            TW_PENDINGXFERS discarded{};
            discardPendingTransfers(&discarded);
        }
        if (state_.load() != 5) {
            raiseCondition(TWCC_SEQERROR);
            return false;
        }
    }
    return deliver(MSG_CLOSEDSREQ);
}

bool CTWAINDS_Base::notifyCloseOk()
{
    if (state_.load() != 5) {
        raiseCondition(TWCC_SEQERROR);
        return false;
    }
    return deliver(MSG_CLOSEDSOK);
}

// The source has no device events.
bool CTWAINDS_Base::notifyDeviceEvent()
{
    return false;
}
