/*
 * Converts frames between TWAIN's fixed-point edges in the application's unit and whole
 * thousandths of an inch, and compares them with a small tolerance. Each edge is converted on its
 * own, horizontal ones with xres and vertical ones with yres.
 */
#include "caps/internal_frame.h"

#include "caps/units.h"

#include <cstdlib>

namespace {
std::int32_t toMils(TW_FIX32 value, int unit, float resolution)
{
    // The fraction is dropped, not rounded, so a frame sent out and read back may come back one
    // thousandth smaller; isAlike allows for that.
    return truncateToInt32(convertUnits(static_cast<float>(fix32ToDouble(value)), unit, MILS, resolution));
}

TW_FIX32 fromMils(std::int32_t value, int unit, float resolution)
{
    return doubleToFix32(convertUnits(static_cast<float>(value), MILS, unit, resolution));
}

bool near(std::int32_t a, std::int32_t b)
{
    // Widened before subtracting, since two extreme edges could overflow 32 bits. 1000 matches
    // 1001 but not 1002.
    return std::llabs(static_cast<long long>(a) - b) < 2;
}
} // namespace

InternalFrame InternalFrame::fromTwainFrame(const TW_FRAME& frame, int unit, float xres, float yres)
{
    return InternalFrame(toMils(frame.Left, unit, xres), toMils(frame.Top, unit, yres),
                         toMils(frame.Right, unit, xres), toMils(frame.Bottom, unit, yres));
}

InternalFrame InternalFrame::fromFloats(float l, float t, float r, float b, int unit)
{
    auto mils = [unit](float v) { return truncateToInt32(convertUnits(v, unit, MILS, 0)); };
    return InternalFrame(mils(l), mils(t), mils(r), mils(b));
}

TW_FRAME InternalFrame::toTwainFrame(int unit, float xres, float yres) const
{
    TW_FRAME f;
    f.Left = fromMils(left, unit, xres);
    f.Top = fromMils(top, unit, yres);
    f.Right = fromMils(right, unit, xres);
    f.Bottom = fromMils(bottom, unit, yres);
    return f;
}

bool InternalFrame::isAlike(const InternalFrame& o) const
{
    return near(left, o.left) && near(top, o.top) && near(right, o.right) && near(bottom, o.bottom);
}
