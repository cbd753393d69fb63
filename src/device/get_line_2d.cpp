// GetLine2D of the data source: the normalised line through two points, exported under its
// plain name. All three coefficients have the opposite sign of the sensor library's GetLine2D.

#include "device/get_line_2d.h"

#include <cmath>

extern "C" KESTRIX_DS_EXPORT void GetLine2D(float x1, float y1, float x2, float y2, float* A, float* B, float* C)
{
    float a = 0, b = 0, c = 0;
    const float length = std::sqrt((y1 - y2) * (y1 - y2) + (x1 - x2) * (x1 - x2));
    if (!(length < 1e-9f)) {
        a = (y1 - y2) / length;
        b = (x2 - x1) / length;
        c = ((x1 - x2) / length) * y1 - a * x1;
    }
    if (A)
        *A = a;
    if (B)
        *B = b;
    if (C)
        *C = c;
}
