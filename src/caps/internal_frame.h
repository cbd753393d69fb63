#pragma once

// A frame as the data source keeps it: four signed edges in thousandths of an inch.

#include "twain/twain.h"

#include <cstdint>

struct InternalFrame {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    InternalFrame() = default;
    InternalFrame(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
        : left(l), top(t), right(r), bottom(b) {}

    // From a TW_FRAME in `unit`; xres applies to Left/Right, yres to Top/Bottom (pixels only).
    static InternalFrame fromTwainFrame(const TW_FRAME& frame, int unit, float xres, float yres);
    // From four edges in TWUN_INCHES or TWUN_CENTIMETERS.
    static InternalFrame fromFloats(float l, float t, float r, float b, int unit);
    TW_FRAME toTwainFrame(int unit, float xres, float yres) const;

    // Alike: every edge differs by less than 2 thousandths (absorbs rounding of conversions).
    bool isAlike(const InternalFrame& other) const;
    bool operator==(const InternalFrame& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
