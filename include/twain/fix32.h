#pragma once

// TW_FIX32, the fixed-point number of TWAIN records (Whole + Frac / 65536), to and from
// ordinary numbers. Everything that reads or writes such a value uses these two functions,
// so that a value rounds the same way in the source, in the applications and in the tests.

#include "twain/twain.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Exact: every TW_FIX32 is a double.
inline double fix32ToDouble(TW_FIX32 value)
{
    return static_cast<double>(value.Whole) + static_cast<double>(value.Frac) / 65536.0;
}

// Rounds half away from zero to the nearest 1/65536 (so -1.5 is Whole -2, Frac 32768). Values
// beyond the TW_FIX32 range saturate instead of wrapping; NaN gives 0.
inline TW_FIX32 doubleToFix32(double value)
{
    const double scaled = value * 65536.0;
    const double rounded = value >= 0 ? scaled + 0.5 : scaled - 0.5;
    constexpr double kMax = 2147483647.0;
    constexpr double kMin = -2147483648.0;
    std::int64_t v = 0;
    if (std::isnan(rounded))
        v = 0;
    else if (rounded >= kMax)
        v = static_cast<std::int64_t>(kMax);
    else if (rounded <= kMin)
        v = static_cast<std::int64_t>(kMin);
    else
        v = static_cast<std::int64_t>(rounded); // truncation toward zero
    TW_FIX32 out;
    out.Whole = static_cast<TW_INT16>(v >> 16);
    out.Frac = static_cast<TW_UINT16>(v & 0xffff);
    return out;
}

// The 32-bit item of a container (TW_ONEVALUE, TW_RANGE) that holds a TW_FIX32, and back: the
// record's bytes as they lie in memory.
inline TW_UINT32 fix32ToItem(TW_FIX32 value)
{
    TW_UINT32 item;
    std::memcpy(&item, &value, sizeof item);
    return item;
}

inline TW_FIX32 fix32FromItem(TW_UINT32 item)
{
    TW_FIX32 value;
    std::memcpy(&value, &item, sizeof value);
    return value;
}
