#pragma once

// Where things lie in the bytes TWAIN programs hand each other: the size of one item of each
// item type, where the items of a one-value, an array, an enumeration and a range begin, and
// the little-endian fields of the files and records written byte by byte. The data source,
// kestrix-scan and the tests read and write containers with these numbers, so that there is
// one place that says them.

#include "twain/twain.h"

#include <cstddef>
#include <cstdint>

namespace twain {

// Bytes of one item of `itemType` as arrays, enumerations and one-values of texts hold it; 0
// for TWTY_HANDLE and unknown types (no list of the data source holds them).
constexpr std::size_t itemSize(TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    case TWTY_FRAME: return sizeof(TW_FRAME);
    case TWTY_STR32: return sizeof(TW_STR32);
    case TWTY_STR64: return sizeof(TW_STR64);
    case TWTY_STR128: return sizeof(TW_STR128);
    case TWTY_STR255: return sizeof(TW_STR255);
    case TWTY_STR1024: return sizeof(TW_STR1024);
    case TWTY_UNI512: return sizeof(TW_UNI512);
    default: return 0;
    }
}

// Offsets in a container's block. Every container starts with its item type (2 bytes).
constexpr std::size_t kOneValueItem = offsetof(TW_ONEVALUE, Item);
constexpr std::size_t kListCount = offsetof(TW_ARRAY, NumItems);           // arrays, enumerations
constexpr std::size_t kArrayItems = offsetof(TW_ARRAY, ItemList);
constexpr std::size_t kEnumerationCurrent = offsetof(TW_ENUMERATION, CurrentIndex);
constexpr std::size_t kEnumerationDefault = offsetof(TW_ENUMERATION, DefaultIndex);
constexpr std::size_t kEnumerationItems = offsetof(TW_ENUMERATION, ItemList);
// A range's five 32-bit fields, in their order.
constexpr std::size_t kRangeMinimum = offsetof(TW_RANGE, MinValue);
constexpr std::size_t kRangeMaximum = offsetof(TW_RANGE, MaxValue);
constexpr std::size_t kRangeStep = offsetof(TW_RANGE, StepSize);
constexpr std::size_t kRangeDefault = offsetof(TW_RANGE, DefaultValue);
constexpr std::size_t kRangeCurrent = offsetof(TW_RANGE, CurrentValue);

static_assert(kOneValueItem == 2 && kListCount == 2 && kArrayItems == 6, "2-byte packing");
static_assert(kEnumerationCurrent == 6 && kEnumerationDefault == 10 && kEnumerationItems == 14,
              "2-byte packing");
static_assert(kRangeMinimum == 2 && kRangeCurrent == 18, "2-byte packing");

} // namespace twain

// Little-endian fields, whatever the machine's own order: bitmap and TIFF headers, the saved
// settings.
namespace little_endian {

inline void put16(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void put32(unsigned char* at, std::uint32_t value)
{
    put16(at, value & 0xFFFFu);
    put16(at + 2, value >> 16);
}

inline std::uint16_t get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t get32(const unsigned char* at)
{
    return get16(at) | (static_cast<std::uint32_t>(get16(at + 2)) << 16);
}

} // namespace little_endian
