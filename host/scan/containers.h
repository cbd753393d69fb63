#pragma once

// Capability containers as kestrix-scan reads, prints and builds them.

#include "app/capability.h"
#include "scan/session.h"

#include "twain/fix32.h"

#include <string>
#include <vector>

namespace scan {

// The containers as host/app reads and builds them.
using twainapp::buildOneValue;
using twainapp::Container;
using twainapp::Item;
using twainapp::itemSize;
using twainapp::readContainer;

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

} // namespace scan
