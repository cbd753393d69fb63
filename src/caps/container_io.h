#pragma once

// The steps every list container (integers, booleans, strings, fixed-point numbers, frames)
// takes the same way, written once: reading and writing the TWAIN containers and keeping the
// current and default lists with their indices. Each class passes its item type, its item
// size and its own conversion and comparison; the bytes it allots and the answers it gives stay
// its own (some headers are allotted one byte more than others, and applications have seen
// them so).

#include "caps/container.h"
#include "common/dsm_link.h"

#include <cstddef>
#include <vector>

// Locks DSM memory for reading; null for a null handle or when the lock fails.
TW_UINT8* lockContainer(TW_HANDLE handle);
void unlockContainer(TW_HANDLE handle);

// A new enumeration of `count` items of `itemSize` bytes, `headerSize` bytes allotted before
// them; `writeItem(destination, i)` fills item i. Null when the allocation fails.
template <class WriteItem>
TW_HANDLE buildEnumerationContainer(TW_UINT16 itemType, TW_UINT32 count, TW_UINT32 itemSize,
                                    TW_UINT32 headerSize, TW_INT32 currentIndex,
                                    TW_INT32 defaultPosition, WriteItem writeItem)
{
    DsmBlock block(itemSize * count + headerSize, DsmBlock::Zeroed);
    auto* data = block.data<TW_UINT8>();
    if (!data)
        return nullptr;
    auto* e = reinterpret_cast<pTW_ENUMERATION>(data);
    e->ItemType = itemType;
    e->NumItems = count;
    e->CurrentIndex = static_cast<TW_UINT32>(currentIndex);
    e->DefaultIndex = defaultPosition < 0 ? 0 : static_cast<TW_UINT32>(defaultPosition);
    for (TW_UINT32 i = 0; i < count; ++i)
        writeItem(data + offsetof(TW_ENUMERATION, ItemList) + i * itemSize, i);
    return block.release();
}

// A new array, as buildEnumerationContainer.
template <class WriteItem>
TW_HANDLE buildArrayContainer(TW_UINT16 itemType, TW_UINT32 count, TW_UINT32 itemSize,
                              TW_UINT32 headerSize, WriteItem writeItem)
{
    DsmBlock block(itemSize * count + headerSize, DsmBlock::Zeroed);
    auto* data = block.data<TW_UINT8>();
    if (!data)
        return nullptr;
    auto* a = reinterpret_cast<pTW_ARRAY>(data);
    a->ItemType = itemType;
    a->NumItems = count;
    for (TW_UINT32 i = 0; i < count; ++i)
        writeItem(data + offsetof(TW_ARRAY, ItemList) + i * itemSize, i);
    return block.release();
}

// A new one-value container of `size` bytes; `writeItem(destination)` fills the item at
// `itemOffset`. Null when the allocation fails.
template <class WriteItem>
TW_HANDLE buildOneValueContainer(TW_UINT16 itemType, TW_UINT32 size, std::size_t itemOffset,
                                 WriteItem writeItem)
{
    DsmBlock block(size, DsmBlock::Zeroed);
    auto* data = block.data<TW_UINT8>();
    if (!data)
        return nullptr;
    reinterpret_cast<pTW_ONEVALUE>(data)->ItemType = itemType;
    writeItem(data + itemOffset);
    return block.release();
}

// The item a one-value answer to `msg` carries: the default for MSG_GETDEFAULT, the current
// one otherwise; null when that index lies outside its list.
template <class T>
const T* oneValueItem(TW_UINT16 msg, const std::vector<T>& current, TW_INT32 currentIndex,
                      const std::vector<T>& defaults, TW_INT32 defaultIndex)
{
    const bool wantDefault = msg == MSG_GETDEFAULT;
    const auto& list = wantDefault ? defaults : current;
    const TW_INT32 index = wantDefault ? defaultIndex : currentIndex;
    if (index < 0 || index >= static_cast<TW_INT32>(list.size()))
        return nullptr;
    return &list[index];
}

// MSG_SET's common frame: `capability` must carry a one-value container or one of
// `otherConType`, with a handle that locks; anything else is TWCC_BADVALUE, TWRC_FAILURE.
// `body(data, conType)` applies the locked container and returns the TWAIN return code.
template <class Body>
TW_INT16 applyLockedContainer(pTW_CAPABILITY capability, TW_UINT16 otherConType,
                              TW_INT16& condition, Body body)
{
    condition = TWCC_SUCCESS;
    if (!capability || (capability->ConType != TWON_ONEVALUE && capability->ConType != otherConType)) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    TW_UINT8* data = lockContainer(capability->hContainer);
    if (!data) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    const TW_INT16 result = body(static_cast<const TW_UINT8*>(data), capability->ConType);
    unlockContainer(capability->hContainer);
    return result;
}

// Reads the items of an application's enumeration with `readItem(source)` and narrows
// `current` to them (see narrowToEnumeration).
template <class T, class ReadItem, class Equal>
TW_INT16 narrowFromEnumeration(const TW_UINT8* data, TW_UINT32 itemSize, ReadItem readItem,
                               const std::vector<T>& defaults, std::vector<T>& current,
                               TW_INT32& currentIndex, TW_INT16& condition, Equal equal)
{
    const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
    if (e->NumItems > defaults.size()) {  // more than the capability can hold: never read
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    std::vector<T> items;
    for (TW_UINT32 i = 0; i < e->NumItems; ++i)
        items.push_back(readItem(data + offsetof(TW_ENUMERATION, ItemList) + i * itemSize));
    return narrowToEnumeration(items, e->CurrentIndex, defaults, current, currentIndex, condition,
                               equal);
}

// A value from an application's one-value container: an enumerated capability selects it
// from the current list (TWCC_BADVALUE when absent), a one-value capability takes it as its
// only value, any other is TWCC_CAPBADOPERATION.
template <class T, class Equal>
TW_INT16 setFromOneValue(TW_UINT16 getType, const T& value, std::vector<T>& current,
                         TW_INT32& currentIndex, TW_INT16& condition, Equal equal)
{
    if (getType == TWON_ENUMERATION) {
        const TW_INT32 pos = positionIn(current, value, equal);
        if (pos < 0) {
            condition = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        currentIndex = pos;
        return TWRC_SUCCESS;
    }
    if (getType == TWON_ONEVALUE) {
        current.assign(1, value);
        currentIndex = 0;
        return TWRC_SUCCESS;
    }
    condition = TWCC_CAPBADOPERATION;
    return TWRC_FAILURE;
}

// The data source's own choice of a value: a one-value capability takes any value as its
// only one; otherwise the value must be in the current list.
template <class T, class Equal>
bool chooseCurrentValue(TW_UINT16 getType, const T& value, std::vector<T>& current,
                        TW_INT32& currentIndex, Equal equal)
{
    if (getType == TWON_ONEVALUE) {
        current.assign(1, value);
        currentIndex = 0;
        return true;
    }
    const TW_INT32 pos = positionIn(current, value, equal);
    if (pos < 0)
        return false;
    currentIndex = pos;
    return true;
}

// Appends to both lists; the first value, or one marked default, becomes current and default.
template <class T, class Equal>
void appendListValue(const T& value, bool isDefault, std::vector<T>& current,
                     std::vector<T>& defaults, TW_INT32& currentIndex, TW_INT32& defaultIndex,
                     Equal equal)
{
    current.push_back(value);
    defaults.push_back(value);
    if (defaultIndex == -1 || isDefault)
        currentIndex = defaultIndex = positionIn(current, value, equal);
}

// `out` = list[index]; false when the index lies outside the list.
template <class T>
bool listValueAt(const std::vector<T>& list, TW_INT32 index, T& out)
{
    if (index < 0 || index >= static_cast<TW_INT32>(list.size()))
        return false;
    out = list[index];
    return true;
}

// Where the default value stands in the current list, or -1.
template <class T, class Equal>
TW_INT32 defaultPositionIn(const std::vector<T>& current, const std::vector<T>& defaults,
                           TW_INT32 defaultIndex, Equal equal)
{
    if (defaultIndex < 0 || defaultIndex >= static_cast<TW_INT32>(defaults.size()))
        return -1;
    return positionIn(current, defaults[defaultIndex], equal);
}
