#pragma once

// Containers as an application builds them for MSG_SET, in DSM memory.

#include "common/dsm_link.h"
#include "twain/fix32.h"
#include "twain/twain.h"

#include <cstring>
#include <vector>

namespace testds {

// Owns a container handle built by the test (or returned by the source) and frees it.
class Handle {
public:
    explicit Handle(TW_HANDLE h = nullptr) : h_(h) {}
    ~Handle() { if (h_) DsmFree(h_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    TW_HANDLE get() const { return h_; }
    template <class T>
    T* as() const { return static_cast<T*>(DsmLock(h_)); }
    void reset(TW_HANDLE h) { if (h_) DsmFree(h_); h_ = h; }

private:
    TW_HANDLE h_;
};

inline TW_HANDLE oneValue(TW_UINT16 itemType, TW_UINT32 item)
{
    TW_HANDLE h = DsmAlloc(sizeof(TW_ONEVALUE));
    auto* one = static_cast<pTW_ONEVALUE>(DsmLock(h));
    one->ItemType = itemType;
    one->Item = item;
    DsmUnlock(h);
    return h;
}

inline TW_HANDLE oneFrame(const TW_FRAME& frame)
{
    TW_HANDLE h = DsmAlloc(sizeof(TW_ONEVALUE_FRAME));
    auto* one = static_cast<pTW_ONEVALUE_FRAME>(DsmLock(h));
    one->ItemType = TWTY_FRAME;
    one->Item = frame;
    DsmUnlock(h);
    return h;
}

// An enumeration of items of `itemSize` bytes each, given as raw little-endian values.
template <class T>
TW_HANDLE enumeration(TW_UINT16 itemType, const std::vector<T>& items, TW_UINT32 currentIndex)
{
    const TW_UINT32 size = static_cast<TW_UINT32>(offsetof(TW_ENUMERATION, ItemList) + sizeof(T) * items.size() + 1);
    TW_HANDLE h = DsmAlloc(size);
    auto* e = static_cast<pTW_ENUMERATION>(DsmLock(h));
    e->ItemType = itemType;
    e->NumItems = static_cast<TW_UINT32>(items.size());
    e->CurrentIndex = currentIndex;
    e->DefaultIndex = 0;
    if (!items.empty())
        std::memcpy(e->ItemList, items.data(), sizeof(T) * items.size());
    DsmUnlock(h);
    return h;
}

// The items of an enumeration or array answered by the source.
template <class T>
std::vector<T> itemsOf(const TW_UINT8* list, TW_UINT32 count)
{
    std::vector<T> items(count);
    if (count)
        std::memcpy(items.data(), list, sizeof(T) * count);
    return items;
}

} // namespace testds
