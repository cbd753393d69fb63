#pragma once

// Conversion of computed values back to a pixel type: integer types are clamped to their full
// range and truncated toward zero, floating types are stored unchanged. A NaN never reaches an
// integer conversion (that would be undefined): it becomes the lowest value of the type.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace mirelo {

template <typename T>
constexpr bool kIsIntegerPixel = std::is_integral<T>::value;

template <typename T, typename F>
inline T saturateTrunc(F v)
{
    static_assert(std::is_floating_point<F>::value, "converts from float or double");
    if constexpr (kIsIntegerPixel<T>) {
        constexpr F lo = static_cast<F>(std::numeric_limits<T>::lowest());
        constexpr F hi = static_cast<F>(std::numeric_limits<T>::max());
        if (!(v >= lo))
            return std::numeric_limits<T>::lowest();
        if (v >= hi)
            return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    } else {
        return static_cast<T>(v);
    }
}

// Clamps v to [lo, hi]; NaN gives lo.
template <typename F>
inline F clampNan(F v, F lo, F hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

} // namespace mirelo
