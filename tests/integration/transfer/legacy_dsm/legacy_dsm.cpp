// A DSM of the old kind for the tests: it gives the source no entry points (the source loads it
// itself) and records each notification the source sends it, with the thread it came from.

#include "twain/twain.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Notice {
    TW_UINT16 msg;
    std::uint64_t thread;
};

std::mutex mutex;
std::vector<Notice> notices;

} // namespace

extern "C" {

TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat,
                                               TW_UINT16 msg, TW_MEMREF)
{
    if (dg != DG_CONTROL || dat != DAT_NULL)
        return TWRC_FAILURE;
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back({msg, std::hash<std::thread::id>{}(std::this_thread::get_id())});
    return TWRC_SUCCESS;
}

// Copies up to `capacity` notices received so far, oldest first; returns how many there are.
TW_EXPORT int legacyDsmNotices(TW_UINT16* msgs, std::uint64_t* threads, int capacity)
{
    std::lock_guard<std::mutex> lock(mutex);
    const int count = static_cast<int>(notices.size());
    for (int i = 0; i < count && i < capacity; ++i) {
        msgs[i] = notices[i].msg;
        threads[i] = notices[i].thread;
    }
    return count;
}
}
