#pragma once

// The normalised line through two points, for the functions of the library that need one.
// Library code calls this rather than the exported GetLine2D, so that another module exporting
// a function of that name (the data source has one with opposite signs) can never be bound in
// its place.

#include <cmath>

namespace mirelo {

struct Line2D {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    bool valid = false; // false when the points coincide (all three coefficients 0)
};

inline Line2D lineThroughPoints(float x1, float y1, float x2, float y2)
{
    Line2D line;
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float len = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
    if (!(static_cast<double>(len) >= 1e-9))
        return line;
    line.a = dy / len;
    line.b = -dx / len;
    line.c = (dx / len) * y1 - line.a * x1;
    line.valid = true;
    return line;
}

} // namespace mirelo
