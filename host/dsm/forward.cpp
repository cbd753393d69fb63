/*
 * Passes an application's triplet to a source it has opened, and records where that source's
 * notifications should go. Forwarding finds the source under the registry lock, calls it with the
 * lock released, and may then answer an event with a queued notification. Registration replaces
 * the callback in the same open-source record.
 */
#include "dsm/dsm.h"

namespace dsm {

TW_UINT16 forwardToSource(const TW_IDENTITY& application, const TW_IDENTITY& source, TW_UINT32 DG,
                          TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    Registry& r = registry();
    std::shared_ptr<SourceLibrary> library;
    TW_IDENTITY origin{};
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const OpenSource* open = r.findOpenSource(application, TW_UINT32(source.Id), TWCC_BADDEST);
        if (!open)
            return TWRC_FAILURE;
        // Sharing ownership keeps the library loaded if another thread closes the source during
        // the call.
        library = open->library;
        // Cannot be null here: the lookup above succeeded under this same lock.
        origin = r.find(&application)->identity;
    }

    TW_UINT16 rc = library->call(origin, DG, DAT, MSG, pData);

    // An application without a callback learns of the source's notifications the classic way:
    // from the event loop, as if the source had answered the event with that message.
    if (DG == DG_CONTROL && DAT == DAT_EVENT && MSG == MSG_PROCESSEVENT && pData &&
        rc == TWRC_NOTDSEVENT) {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Searched afresh, since the application or source may have gone while the lock was free.
        Application* app = r.find(&application);
        auto it = app ? app->sources.find(TW_UINT32(source.Id)) : decltype(app->sources.end()){};
        if (app && it != app->sources.end() && !it->second.queued.empty()) {
            // One notification per event: with two queued, the second waits for the next
            // MSG_PROCESSEVENT that the source answers with TWRC_NOTDSEVENT.
            static_cast<pTW_EVENT>(pData)->TWMessage = it->second.queued.front();
            it->second.queued.pop_front();
            rc = TWRC_DSEVENT;
        }
    }
    return rc;
}

TW_UINT16 registerCallback(const TW_IDENTITY& application, const TW_IDENTITY& source,
                           TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    OpenSource* open = r.findOpenSource(application, TW_UINT32(source.Id), TWCC_BADDEST);
    if (!open)
        return TWRC_FAILURE;
    Application* app = r.find(&application);
    if (MSG != MSG_REGISTER_CALLBACK) {
        app->conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    if (!pData) {
        app->conditionCode = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    Callback callback;
    // The two records differ in layout, so DAT must pick the cast before any field is read.
    if (DAT == DAT_CALLBACK2) {
        const auto* record = static_cast<const TW_CALLBACK2*>(pData);
        callback.proc = reinterpret_cast<TWAINCALLBACKPROC>(record->CallBackProc);
        callback.refCon = record->RefCon;
    } else {
        const auto* record = static_cast<const TW_CALLBACK*>(pData);
        callback.proc = reinterpret_cast<TWAINCALLBACKPROC>(record->CallBackProc);
        callback.refCon = record->RefCon;
    }
    // A null procedure withdraws the callback: notifications then wait for MSG_PROCESSEVENT.
    open->callback = callback;
    return TWRC_SUCCESS;
}

} // namespace dsm
