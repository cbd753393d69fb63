#include "caps/units.h"

#include <cmath>
#include <limits>

float fix32ToFloat(TW_FIX32 value)
{
    return static_cast<float>(value.Whole) + static_cast<float>(value.Frac) / 65536.0f;
}

TW_FIX32 floatToFix32(float value)
{
    const double scaled = static_cast<double>(value) * 65536.0;
    const double rounded = value >= 0 ? scaled + 0.5 : scaled - 0.5;
    // The largest representable fixed-point values; anything beyond saturates.
    constexpr double kMax = 2147483647.0;
    constexpr double kMin = -2147483648.0;
    std::int64_t v;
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

namespace {
// Length of one unit in inches, as a divisor: value[unit] / perInch = inches.
double unitsPerInch(int unit, double resolution, bool& known)
{
    known = true;
    switch (unit) {
    case TWUN_CENTIMETERS: return 2.54;
    case TWUN_PICAS: return 6.0;
    case TWUN_POINTS: return 72.0;
    case TWUN_TWIPS: return 1440.0;
    case TWUN_PIXELS:
        if (resolution == 0.0)
            known = false;
        return resolution;
    case MILS: return 1000.0;
    default: known = false; return 1.0; // inches and unknown codes
    }
}
} // namespace

float convertUnits(float value, int fromUnit, int toUnit, float resolution)
{
    if (fromUnit == toUnit)
        return value;
    double v = value;
    bool known = false;
    const double from = unitsPerInch(fromUnit, resolution, known);
    if (known)
        v /= from;
    const double to = unitsPerInch(toUnit, resolution, known);
    if (known)
        v *= to;
    return static_cast<float>(v);
}

TW_FIX32 convertUnitsFix32(TW_FIX32 value, int fromUnit, int toUnit, float resolution)
{
    if (fromUnit == toUnit)
        return value;
    return floatToFix32(convertUnits(fix32ToFloat(value), fromUnit, toUnit, resolution));
}

std::int32_t truncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
