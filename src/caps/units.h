#pragma once

// Unit conversions used wherever the data source meets TWAIN values.
// Internally lengths are kept in thousandths of an inch (MILS), resolutions in dots per inch;
// the application's ICAP_UNITS is applied only at the TWAIN boundary.

#include "twain/fix32.h"
#include "twain/twain.h"

#include <cstdint>

// Thousandths of an inch: our internal length unit, outside the TWAIN unit codes.
constexpr TW_UINT16 MILS = 0x8000;

// Converts `value` from `fromUnit` to `toUnit` through inches. `resolution` (dots per inch) is
// used for TWUN_PIXELS only; a resolution of 0 leaves pixel values unconverted. Unknown unit
// codes count as inches.
float convertUnits(float value, int fromUnit, int toUnit, float resolution);
// The same on fixed-point values; equal units give the input back bit for bit.
TW_FIX32 convertUnitsFix32(TW_FIX32 value, int fromUnit, int toUnit, float resolution);

// The integer part of `value`, saturated to the 32-bit range (application values may be huge).
std::int32_t truncateToInt32(double value);
