#pragma once

// Capability containers as kestrix-scan reads, prints and builds them.

#include "scan/session.h"

#include "twain/fix32.h"

#include <string>
#include <vector>

namespace scan {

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

// Bytes of one item of a type; 0 for a type we do not know.
std::size_t itemSize(TW_UINT16 type);

// Reads the container the source returned in `cap` and frees it. False with the reason when
// it is missing, of an unknown kind, or implausible.
bool readContainer(Session& session, TW_CAPABILITY& cap, Container& container, std::string& error);

// An item as text: constants by name (TWPT_GRAY), booleans TRUE/FALSE, fixed-point as a
// decimal number, frames as (left, top, right, bottom), strings in quotes.
std::string formatItem(TW_UINT16 capability, const Item& item);
// The whole container on one line: "TWPT_BW, TWPT_GRAY, TWPT_RGB", "-1000 .. 1000 step 1".
std::string formatValues(TW_UINT16 capability, const Container& container);
// The current or default value (one value; the items of an array).
std::string formatSingle(TW_UINT16 capability, const Container& container);

// Reads a value of the given item type from the command line for a capability.
bool parseItem(TW_UINT16 capability, TW_UINT16 type, const std::string& text, Item& item,
               std::string& error);
// A one-value container in DSM memory holding the item; null when memory is short.
TW_HANDLE buildOneValue(Session& session, const Item& item);

} // namespace scan
