/*
 * Turns the memory blocks behind DAT_CAPABILITY into plain Container values and back. A get sends
 * the message, then locks, decodes, unlocks and frees the block the source returned, so the caller
 * is left with ordinary data. A set runs the other way: it builds a one-value block, sends it and
 * frees it. Blocks are allocated and freed through the same SourceLink that carries the triplets.
 */
#include "app/capability.h"

#include "twain/layout.h"

#include <cstring>

namespace twainapp {
namespace {

// More items than any source offers means a damaged container, not a long list.
constexpr TW_UINT32 kMaxItems = 65536;

Item readItem(const unsigned char* p, TW_UINT16 type)
{
    Item item;
    item.type = type;
    const std::size_t size = itemSize(type);
    switch (type) {
    case TWTY_FRAME:
        std::memcpy(&item.frame, p, sizeof item.frame);
        break;
    case TWTY_STR32:
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255:
    case TWTY_STR1024:
        // A string that fills its whole field may have no terminator, so the length stops at the
        // field's size.
        item.text.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
        break;
    case TWTY_UNI512:
        item.text = "(Unicode text)";
        break;
    default:
        // `bits` starts at zero and receives at most four bytes without sign extension: on a
        // little-endian machine a 16-bit -1 becomes 0x0000FFFF, so signed types must be narrowed
        // by whoever reads them.
        std::memcpy(&item.bits, p, size < 4 ? size : 4);
    }
    return item;
}

} // namespace

std::size_t itemSize(TW_UINT16 type)
{
    return type == TWTY_HANDLE ? sizeof(TW_HANDLE) : twain::itemSize(type);
}

bool decodeContainer(const unsigned char* p, TW_UINT16 conType, Container& container, std::string& error)
{
    container = Container{};
    container.conType = conType;
    // The item type leads the containers decoded below, so it is read before the kind is looked
    // at; its size then gives the stride between list items.
    std::memcpy(&container.itemType, p, 2);
    const std::size_t size = itemSize(container.itemType);
    if (size == 0) {
        error = "unknown item type " + std::to_string(container.itemType);
        return false;
    }
    switch (conType) {
    case TWON_ONEVALUE:
        container.items.push_back(readItem(p + twain::kOneValueItem, container.itemType));
        return true;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const std::size_t header = conType == TWON_ARRAY ? twain::kArrayItems : twain::kEnumerationItems;
        TW_UINT32 count = 0;
        std::memcpy(&count, p + twain::kListCount, 4);
        // Checked before the loop, because the count comes from the block itself: 65536 items are
        // still read, 65537 are refused.
        if (count > kMaxItems) {
            error = "implausible item count " + std::to_string(count);
            return false;
        }
        if (conType == TWON_ENUMERATION) {
            std::memcpy(&container.currentIndex, p + twain::kEnumerationCurrent, 4);
            std::memcpy(&container.defaultIndex, p + twain::kEnumerationDefault, 4);
        }
        // Items lie back to back after the header: with two-byte items, item 3 starts 6 bytes past
        // it.
        for (TW_UINT32 i = 0; i < count; ++i)
            container.items.push_back(readItem(p + header + i * size, container.itemType));
        return true;
    }
    case TWON_RANGE:
        container.minimum = readItem(p + twain::kRangeMinimum, container.itemType);
        container.maximum = readItem(p + twain::kRangeMaximum, container.itemType);
        container.step = readItem(p + twain::kRangeStep, container.itemType);
        container.defaultValue = readItem(p + twain::kRangeDefault, container.itemType);
        container.currentValue = readItem(p + twain::kRangeCurrent, container.itemType);
        return true;
    case TWON_DONTCARE16: // the source did not say: nothing to read
        return true;
    default:
        error = "unknown container type " + std::to_string(conType);
        return false;
    }
}

bool readContainer(SourceLink& link, TW_CAPABILITY& cap, Container& container, std::string& error)
{
    if (!cap.hContainer) {
        error = "the source returned no container";
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(link.lock(cap.hContainer));
    bool ok = p != nullptr;
    if (ok) {
        ok = decodeContainer(p, cap.ConType, container, error);
    } else {
        container = Container{};
        container.conType = cap.ConType;
        error = "the container cannot be locked";
    }
    // Reached whether or not decoding worked, so a refused container is freed too. Clearing the
    // handle keeps the caller from releasing it a second time.
    link.unlock(cap.hContainer);
    link.release(cap.hContainer);
    cap.hContainer = nullptr;
    return ok;
}

TW_UINT16 getCapability(SourceLink& link, TW_UINT16 capability, TW_UINT16 msg, Container& container,
                        std::string& error)
{
    // Starting from TWON_DONTCARE16 and a null handle makes an answer the source did not fill in
    // recognisable.
    TW_CAPABILITY cap{capability, TWON_DONTCARE16, nullptr};
    const TW_UINT16 rc = link.ds(DG_CONTROL, DAT_CAPABILITY, msg, &cap);
    // Any code but TWRC_SUCCESS counts as a refusal; a container that came with it is freed
    // unread, and `container` keeps its old contents.
    if (rc != TWRC_SUCCESS) {
        link.release(cap.hContainer);
        return rc;
    }
    return readContainer(link, cap, container, error) ? TWRC_SUCCESS : TWRC_FAILURE;
}

bool currentBits(const Container& c, TW_UINT32& value)
{
    // An index outside the list falls through to the first item: with three items and currentIndex
    // 5, the result is items[0].
    if (c.conType == TWON_ENUMERATION && c.currentIndex < c.items.size())
        value = c.items[c.currentIndex].bits;
    else if (c.conType == TWON_RANGE)
        value = c.currentValue.bits;
    else if (!c.items.empty())
        value = c.items[0].bits;
    else
        return false;
    return true;
}

TW_HANDLE buildOneValue(SourceLink& link, const Item& item)
{
    const std::size_t size = itemSize(item.type);
    // The item's place in a one-value is at least four bytes wide, so a two-byte value still gets
    // four, the rest zeroed below.
    const std::size_t total = twain::kOneValueItem + (size < 4 ? 4 : size);
    TW_HANDLE handle = link.allocate(static_cast<TW_UINT32>(total));
    auto* p = static_cast<unsigned char*>(link.lock(handle));
    if (!p) {
        link.release(handle);
        return nullptr;
    }
    std::memset(p, 0, total);
    std::memcpy(p, &item.type, 2);
    unsigned char* at = p + twain::kOneValueItem;
    if (item.type == TWTY_FRAME)
        std::memcpy(at, &item.frame, sizeof item.frame);
    else if (!item.text.empty() || size > 4)
        std::memcpy(at, item.text.c_str(), item.text.size());
    else
        std::memcpy(at, &item.bits, size);
    link.unlock(handle);
    return handle;
}

TW_UINT16 setOneValue(SourceLink& link, TW_UINT16 capability, const Item& item)
{
    TW_CAPABILITY cap{capability, TWON_ONEVALUE, buildOneValue(link, item)};
    if (!cap.hContainer)
        return TWRC_FAILURE;
    const TW_UINT16 rc = link.ds(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    // The block stays ours after MSG_SET, so it is freed whatever the source answered.
    link.release(cap.hContainer);
    return rc;
}

} // namespace twainapp
