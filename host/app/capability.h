#pragma once

// DAT_CAPABILITY as an application speaks it: the source's containers read into plain items,
// one-values built for MSG_SET, and the get and set messages with them.

#include "app/source_link.h"
#include "twain/twain.h"

#include <string>
#include <vector>

namespace twainapp {

// One item of any item type.
struct Item {
    TW_UINT16 type = TWTY_UINT16;
    TW_UINT32 bits = 0;  // integers, booleans, TW_FIX32 by its bit pattern
    TW_FRAME frame{};    // TWTY_FRAME
    std::string text;    // TWTY_STR*
};

struct Container {
    TW_UINT16 conType = TWON_ONEVALUE;
    TW_UINT16 itemType = TWTY_UINT16;
    std::vector<Item> items;         // one value, enumeration, array
    TW_UINT32 currentIndex = 0;      // enumeration
    TW_UINT32 defaultIndex = 0;
    Item minimum, maximum, step, defaultValue, currentValue; // range
};

// Bytes of one item of a type as containers hold it (a handle: its own size); 0 for a type we
// do not know.
std::size_t itemSize(TW_UINT16 type);

// Reads a container of `conType` whose block is at `p`. False with the reason when it is of an
// unknown kind or implausible.
bool decodeContainer(const unsigned char* p, TW_UINT16 conType, Container& container, std::string& error);
// Reads the container the source returned in `cap` and frees it. False with the reason when
// it is missing, cannot be locked, is of an unknown kind, or implausible.
bool readContainer(SourceLink& link, TW_CAPABILITY& cap, Container& container, std::string& error);

// Sends `msg` (MSG_GET, MSG_GETCURRENT, ...) for `capability` and reads the answer. Returns
// TWRC_SUCCESS when it was read; the source's code when it refused (`error` untouched), or
// TWRC_FAILURE with `error` saying why the answer cannot be read.
TW_UINT16 getCapability(SourceLink& link, TW_UINT16 capability, TW_UINT16 msg, Container& container,
                        std::string& error);
// The current item's bit pattern: an enumeration's current item, a range's current value, else
// the first item; false when there is none.
bool currentBits(const Container& container, TW_UINT32& value);

// A one-value container in the link's memory holding the item; null when memory is short.
TW_HANDLE buildOneValue(SourceLink& link, const Item& item);
// MSG_SET of a one-value holding the item: the source's code; TWRC_FAILURE, nothing sent, when
// memory is short.
TW_UINT16 setOneValue(SourceLink& link, TW_UINT16 capability, const Item& item);

} // namespace twainapp
