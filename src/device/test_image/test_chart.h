#pragma once

// Geometry of the test chart "Tavrendel_Twain.png" that the build writes beside the data
// source: the image the test-image scanner acquires. Tests use these facts to check transferred
// pixels without decoding the chart themselves.
//
// 900 x 1100 pixels at 100 dpi (9 x 11 inches; at the default 200 dpi the scanner makes it
// 1800 x 2200, and the default 8.5 x 11 inch frame then lies inside it).
//
//   rows    0 ..  99  horizontal grey ramp, left black to right white
//   rows  100 .. 199  nine flat patches of 100 x 100 pixels (kPatchColours, left to right)
//   rows  200 .. 599  checkerboard of 50-pixel squares, black in the top-left square
//   rows  600 .. 1099 vertical colour gradients (red grows downwards, blue to the right)
//   a white 40 x 40 orientation mark at column 20, row 1040 (bottom-left) on a black ground

#include <cstdint>

namespace test_chart {

constexpr int kWidth = 900;
constexpr int kHeight = 1100;
constexpr int kDotsPerInch = 100;
constexpr unsigned kDotsPerMetre = 3937;  // 100 dpi

constexpr int kRampTop = 0, kRampBottom = 100;
constexpr int kPatchTop = 100, kPatchBottom = 200, kPatchSize = 100;
constexpr int kCheckerTop = 200, kCheckerBottom = 600, kCheckerSize = 50;
constexpr int kGradientTop = 600;
constexpr int kMarkLeft = 20, kMarkTop = 1040, kMarkSize = 40;

struct Rgb { std::uint8_t r, g, b; };

constexpr Rgb kPatchColours[9] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255},
    {255, 255, 0}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128},
};

// Colour of chart pixel (x, y), y counted from the top.
inline Rgb pixel(int x, int y)
{
    if (y < kRampBottom) {
        const auto v = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
        return {v, v, v};
    }
    if (y < kPatchBottom)
        return kPatchColours[x / kPatchSize];
    if (y < kCheckerBottom) {
        const bool white = ((x / kCheckerSize) + ((y - kCheckerTop) / kCheckerSize)) % 2 != 0;
        const std::uint8_t v = white ? 255 : 0;
        return {v, v, v};
    }
    if (x >= kMarkLeft && x < kMarkLeft + kMarkSize && y >= kMarkTop && y < kMarkTop + kMarkSize)
        return {255, 255, 255};
    if (y >= kMarkTop - 20)
        return {0, 0, 0};
    return {static_cast<std::uint8_t>((y - kGradientTop) * 255 / (kMarkTop - 20 - kGradientTop)),
            64, static_cast<std::uint8_t>(x * 255 / (kWidth - 1))};
}

} // namespace test_chart
