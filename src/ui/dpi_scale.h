#pragma once

// The windows run without DPI awareness and scale their own sizes: factor = the primary
// screen's logical dots per inch / 96; sizes are rounded to the nearest integer, halves away
// from zero.

#include <QSize>

double screenScaleFactor();
QSize scaledSize(const QSize& size, double factor);
