#pragma once

// Geometry of the test chart "Tavrendel_Twain.png" that the build writes beside the data
// source: the image the test-image scanner acquires. Tests use these facts to check transferred
// pixels without decoding the chart themselves.
//
// 1300 x 1800 pixels at 200 dpi (6.5 x 9 inches), the size of the larger sensor's image: the
// sensor-backed scanner without a work directory delivers it at this pixel size.
//
//   rows    0 ..  99  horizontal grey ramp, left black to right white
//   rows  100 .. 299  nine flat patches of 144 x 200 pixels (kPatchColours, left to right; the
//                     last one reaches the right edge)
//   rows  300 .. 899  checkerboard of 50-pixel squares, black in the top-left square
//   rows  900 .. 1699 colour gradients (red grows downwards, blue to the right)
//   rows 1700 .. 1799 black, with a white 40 x 40 orientation mark at column 20, row 1740

#include "fpdsys/sensor_products.h"

#include <cstdint>

namespace test_chart {

constexpr int kWidth = kLargeSensor.cols;
constexpr int kHeight = kLargeSensor.rows;
constexpr int kDotsPerInch = 200;
constexpr unsigned kDotsPerMetre = 7874;  // 200 dpi

constexpr int kRampTop = 0, kRampBottom = 100;
constexpr int kPatchTop = 100, kPatchBottom = 300, kPatchWidth = 144;
constexpr int kCheckerTop = 300, kCheckerBottom = 900, kCheckerSize = 50;
constexpr int kGradientTop = 900, kGradientBottom = 1700;
constexpr int kMarkLeft = 20, kMarkTop = 1740, kMarkSize = 40;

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
        return kPatchColours[x / kPatchWidth < 8 ? x / kPatchWidth : 8];
    if (y < kCheckerBottom) {
        const bool white = ((x / kCheckerSize) + ((y - kCheckerTop) / kCheckerSize)) % 2 != 0;
        const std::uint8_t v = white ? 255 : 0;
        return {v, v, v};
    }
    if (x >= kMarkLeft && x < kMarkLeft + kMarkSize && y >= kMarkTop && y < kMarkTop + kMarkSize)
        return {255, 255, 255};
    if (y >= kGradientBottom)
        return {0, 0, 0};
    return {static_cast<std::uint8_t>((y - kGradientTop) * 255 / (kGradientBottom - kGradientTop)),
            64, static_cast<std::uint8_t>(x * 255 / (kWidth - 1))};
}

} // namespace test_chart
