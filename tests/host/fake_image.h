#pragma once

// The image that the fake test source delivers, so that tests can check every transferred
// pixel. Odd sizes on purpose: rows of every pixel type need padding in a bitmap.

#include <cstdint>

namespace fake {

constexpr int kWidth = 37;
constexpr int kLength = 23;

inline std::uint8_t gray(int x, int y)
{
    return static_cast<std::uint8_t>(x * 7 + y * 11);
}

// Red, green, blue of a colour pixel.
inline void rgb(int x, int y, std::uint8_t out[3])
{
    out[0] = static_cast<std::uint8_t>(x * 9);
    out[1] = static_cast<std::uint8_t>(y * 9 + 3);
    out[2] = static_cast<std::uint8_t>((x + y) * 5 + 7);
}

// True for a white pixel of the black-and-white image.
inline bool white(int x, int y)
{
    return (x + y) % 3 != 0;
}

} // namespace fake
