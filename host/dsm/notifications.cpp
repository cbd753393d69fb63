#include "dsm/dsm.h"

namespace dsm {
namespace {

bool isNotification(TW_UINT16 MSG)
{
    return MSG == MSG_XFERREADY || MSG == MSG_CLOSEDSREQ || MSG == MSG_CLOSEDSOK ||
           MSG == MSG_DEVICEEVENT;
}

} // namespace

TW_UINT16 deliverNotification(const TW_IDENTITY* source, const TW_IDENTITY* application,
                              TW_UINT16 MSG)
{
    Registry& r = registry();
    Callback callback;
    TW_IDENTITY sourceCopy{};
    TW_IDENTITY applicationCopy{};
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!source) {
            r.orphanConditionCode = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        // The addressee is the application named by the source; a source that names none is
        // understood when exactly one application has it open.
        Application* app = r.find(application);
        if (!application) {
            for (auto& [id, candidate] : r.applications) {
                if (candidate.sources.count(TW_UINT32(source->Id))) {
                    if (app) {
                        app = nullptr;
                        break;
                    }
                    app = &candidate;
                }
            }
        }
        auto it = app ? app->sources.find(TW_UINT32(source->Id)) : decltype(app->sources.end()){};
        if (!app || it == app->sources.end()) {
            r.orphanConditionCode = TWCC_BADDEST;
            return TWRC_FAILURE;
        }
        if (!isNotification(MSG)) {
            app->conditionCode = TWCC_BADPROTOCOL;
            return TWRC_FAILURE;
        }
        if (!it->second.callback.proc) {
            // An application that never asks would let a chatty source grow this for ever;
            // the oldest notifications are the stalest.
            constexpr std::size_t kMaxQueued = 64;
            if (it->second.queued.size() >= kMaxQueued)
                it->second.queued.pop_front();
            it->second.queued.push_back(MSG);
            return TWRC_SUCCESS;
        }
        callback = it->second.callback;
        sourceCopy = it->second.identity;
        applicationCopy = app->identity;
    }
    // Synchronously, on the sender's thread and without the lock: the application may call
    // the source again from inside its callback (image information, the transfer itself).
    callback.proc(&sourceCopy, &applicationCopy, DG_CONTROL, DAT_NULL, MSG,
                  reinterpret_cast<TW_MEMREF>(callback.refCon));
    return TWRC_SUCCESS;
}

} // namespace dsm
