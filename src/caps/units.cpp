/*
 * Converts lengths in two steps, dividing by the source unit's count per inch and multiplying by
 * the target's, and narrows results to 32-bit integers.
 */
#include "caps/units.h"

#include <cmath>
#include <limits>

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
        // Reported as not known so that convertUnits skips this step instead of dividing by zero
        // or wiping out the value.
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
    // For example, 300 pixels at 200 dots per inch are 1.5 inches, which become 3.81 centimeters.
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
    // Returning early matters because a float cannot hold all 32 bits of a TW_FIX32.
    if (fromUnit == toUnit)
        return value;
    return doubleToFix32(convertUnits(static_cast<float>(fix32ToDouble(value)), fromUnit, toUnit, resolution));
}

std::int32_t truncateToInt32(double value)
{
    // NaN fails both range tests below, and casting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
