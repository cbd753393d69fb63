// CQuorvane: routing of the SDK's events to their session, on the SDK's thread.

#include "mirelo/quorvane.h"

#include "detector/console.h"
#include "detector/sdk_binding.h"
#include "detector/session_registry.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace {

// imgmat sizes are computed in 32 bits; a record claiming more is not a frame of ours.
constexpr std::int64_t kMaxPixels = std::int64_t(imgmat::kMaxValues) - 1;

} // namespace

CQuorvane* CQuorvane::JudgePtrByID(std::vector<CQuorvane*>& list, int handle)
{
    for (CQuorvane* session : list) {
        if (session && session->sdk && session->sdk->handle() == handle)
            return session;
    }
    return nullptr;
}

void CQuorvane::SDKCallbackHandler(int handle, int event, int, const char* text, int command, int code,
                                   int, void* data)
{
    // Held for the whole event: the session stays alive and keeps its binding meanwhile.
    std::lock_guard<std::mutex> lock(mirelo::sessionRegistryMutex());
    CQuorvane* session = JudgePtrByID(mirelo::sessionRegistry(), handle);
    if (!session)
        return;
    session->sdk->onCommandEvent(event, command, code);
    if (event == FPD_EVT_NOTICE && command == FPD_NOTICE_ACQUIRING) {
        mirelo::say("Acquiring image...\n");
        session->sdk->armedEvent.set();  // a shot was detected, so the detector was armed
    } else if (event == FPD_EVT_NOTICE && command == FPD_NOTICE_ARMED) {
        session->sdk->armedEvent.set();
    } else if (event == FPD_EVT_COMMAND_FAILED && command == FPD_CMD_START_ACQUISITION) {
        // The acquisition cannot end with an image any more (the detector went offline, the
        // read-out failed): the waiting acquisition must hear of it.
        mirelo::say("Detector reports an error: %s [%d]\n", text ? text : "", code);
        if (auto ev = std::atomic_load(&session->errorEvent))
            ev->set();
    } else if (event == FPD_EVT_IMAGE) {
        mirelo::say("enter Evt_Image\n");
        session->storeImage(data);
        if (auto ev = std::atomic_load(&session->imageEvent))
            ev->set();
        mirelo::say("Set s_hNextStep\n");
        mirelo::say("Get an image!\n");
    }
}

// Converts the SDK's frame record into `image`. A record without pixels or with an impossible
// size leaves the image empty, so that the waiting acquisition ends with "no image" instead of
// waiting for ever or reading outside the record.
void CQuorvane::storeImage(const void* record)
{
    std::lock_guard<std::mutex> lock(sdk->imageMutex);
    const auto* frame = static_cast<const FpdImage*>(record);
    const std::int64_t w = frame ? frame->width : 0;
    const std::int64_t h = frame ? frame->height : 0;
    if (!frame || !frame->pixels || w <= 0 || h <= 0 || w * h > kMaxPixels) {
        image.clearData();
        return;
    }
    const std::uint64_t n = static_cast<std::uint64_t>(w * h);
    if (!image.data || image.cols != std::uint64_t(w) || image.rows != std::uint64_t(h)) {
        try {
            image = imgmat(std::uint64_t(w), std::uint64_t(h), 1);
        } catch (const std::bad_alloc&) {
            image.clearData();
            return;
        }
    }
    const std::uint16_t* src = frame->pixels;
    float* dst = image.data;
    for (std::uint64_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}
