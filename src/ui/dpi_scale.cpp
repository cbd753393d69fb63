/*
 * Turns screen density into a factor for window sizes: 144 dots per inch gives 1.5, and a width of
 * 101 becomes 152.
 */
#include "ui/dpi_scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

double screenScaleFactor()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

QSize scaledSize(const QSize& size, double factor)
{
    // QWIDGETSIZE_MAX stays the "no limit" it means.
    auto scale = [factor](int v) { return v >= 16777215 ? v : int(std::lround(v * factor)); };
    return QSize(scale(size.width()), scale(size.height()));
}
