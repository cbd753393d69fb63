// Line plots as PNG, drawn with Qt's painter: axes with ticks, one colour per curve, a legend.

#include "image_quality.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace iq {

namespace {

// Draws a set of named curves into an image in memory and saves it as a PNG. A first pass over the
// points finds the data range, which is widened where needed and fixes the mapping from values to
// pixels used by grid, ticks and curves. The curves are then drawn clipped to the plot area, and
// the legend follows in the right margin. Curve and legend loops both pick the colour by position
// in the list, starting again after the last one, so they have to walk the list in the same order.
const QColor kColours[] = {QColor(0, 0, 0),       QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                           QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),  QColor(127, 127, 127)};

// Round tick steps: 1, 2 or 5 times a power of ten, about `count` over `span`.
double tickStep(double span, int count)
{
    // The span has to be positive for the logarithm. Example: span 20 with count 8 gives raw 2.5
    // and p = 1, and the first candidate not below 2.5 is 5.
    const double raw = span / std::max(1, count);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw)
            return m * p;
    // raw / p lies between 1 and 10, so the loop normally returns; this covers rounding in the
    // logarithm.
    return 10.0 * p;
}

QString number(double v)
{
    return QString::number(v, 'g', 4);
}

} // namespace

bool plotCurves(const std::string& path, const std::string& title, const std::string& xLabel,
                const std::string& yLabel, const std::vector<std::pair<std::string, Curve>>& curves, bool logY,
                int width, int height)
{
    // The limits start inverted so that the first usable point replaces both. On a logarithmic
    // axis the y limits are held as exponents from here on.
    double xMin = 1e300, xMax = -1e300, yMin = 1e300, yMax = -1e300;
    for (const auto& [name, c] : curves)
        for (std::size_t k = 0; k < c.x.size() && k < c.y.size(); ++k) {
            if (logY && c.y[k] <= 0.0)
                continue;
            xMin = std::min(xMin, c.x[k]);
            xMax = std::max(xMax, c.x[k]);
            yMin = std::min(yMin, logY ? std::log10(c.y[k]) : c.y[k]);
            yMax = std::max(yMax, logY ? std::log10(c.y[k]) : c.y[k]);
        }
    // X divides by the width of this range, so a range without width becomes 0 to 1.
    if (xMin >= xMax) {
        xMin = 0;
        xMax = 1;
    }
    // A logarithmic axis is widened to whole decades: values from 0.003 to 0.2 span 1e-3 to 1e0. A
    // linear one gets 5 % of its span at each end.
    if (logY) {
        yMin = std::floor(yMin);
        yMax = std::ceil(yMax);
    } else {
        const double pad = 0.05 * (yMax - yMin);
        yMin -= pad;
        yMax += pad;
    }
    // A constant curve has no height to pad: at 0.5 throughout, the axis runs from -0.5 to 1.5.
    if (yMin >= yMax) {
        yMin -= 1;
        yMax += 1;
    }

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The wide right margin holds the legend and the left one the tick labels. At 900 × 560 the
    // plot area is 640 × 460 pixels.
    const int left = 90, right = 170, top = 40, bottom = 60;
    const QRectF area(left, top, width - left - right, height - top - bottom);
    const auto X = [&](double x) { return area.left() + (x - xMin) / (xMax - xMin) * area.width(); };
    // Measured up from the bottom edge because pixel rows count downwards.
    const auto Y = [&](double y) { return area.bottom() - (y - yMin) / (yMax - yMin) * area.height(); };

    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(220, 220, 220));
    const double xs = tickStep(xMax - xMin, 8);
    // Starts at the first multiple of the step inside the range. The small allowance keeps the
    // last tick when repeated addition overshoots xMax slightly.
    for (double x = std::ceil(xMin / xs) * xs; x <= xMax + 1e-9; x += xs) {
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(X(x), area.top()), QPointF(X(x), area.bottom()));
        p.setPen(Qt::black);
        p.drawText(QRectF(X(x) - 40, area.bottom() + 4, 80, 20), Qt::AlignHCenter | Qt::AlignTop, number(x));
    }
    // A step of 1 in exponents is one tick per decade.
    const double ys = logY ? 1.0 : tickStep(yMax - yMin, 6);
    for (double y = std::ceil(yMin / ys) * ys; y <= yMax + 1e-9; y += ys) {
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(area.left(), Y(y)), QPointF(area.right(), Y(y)));
        p.setPen(Qt::black);
        // Repeated addition can leave a tiny remainder where zero is meant; it is printed as 0.
        p.drawText(QRectF(0, Y(y) - 10, left - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                   logY ? QString("1e%1").arg(int(std::lround(y))) : number(std::fabs(y) < 1e-12 ? 0.0 : y));
    }
    p.setPen(QPen(Qt::black, 1.2));
    p.drawRect(area);
    p.drawText(QRectF(area.left(), area.bottom() + 26, area.width(), 24), Qt::AlignHCenter, QString::fromStdString(xLabel));
    // The origin moves to the middle of the axis before the turn, so the label is centred on it;
    // restore brings back the upright coordinates for the title.
    p.save();
    p.translate(18, area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-area.height() / 2, -12, area.height(), 24), Qt::AlignHCenter, QString::fromStdString(yLabel));
    p.restore();
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 8, width, 26), Qt::AlignHCenter, QString::fromStdString(title));
    font.setPixelSize(14);
    font.setBold(false);
    p.setFont(font);

    p.setClipRect(area);
    int k = 0;
    for (const auto& [name, c] : curves) {
        const QColor colour = kColours[std::size_t(k) % (sizeof kColours / sizeof kColours[0])];
        QPen pen(colour, 2.0);
        // The dashed style hangs on the label text: a name containing "model" gets it, here and in
        // the legend.
        if (name.find("model") != std::string::npos)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        QPointF last;
        bool have = false;
        for (std::size_t j = 0; j < c.x.size() && j < c.y.size(); ++j) {
            // A value without a logarithm breaks the line, so its neighbours are not joined across
            // the gap.
            if (logY && c.y[j] <= 0.0) {
                have = false;
                continue;
            }
            const QPointF point(X(c.x[j]), Y(logY ? std::log10(c.y[j]) : c.y[j]));
            if (have)
                p.drawLine(last, point);
            last = point;
            have = true;
        }
        ++k;
    }
    // The legend lies outside the plot area and would be cut off with the clip still set.
    p.setClipping(false);
    k = 0;
    for (const auto& [name, c] : curves) {
        const QColor colour = kColours[std::size_t(k) % (sizeof kColours / sizeof kColours[0])];
        QPen pen(colour, 2.0);
        if (name.find("model") != std::string::npos)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        const double y = area.top() + 12 + 22 * k;
        p.drawLine(QPointF(area.right() + 12, y), QPointF(area.right() + 40, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(area.right() + 46, y - 10, right - 50, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(name));
        ++k;
    }
    // Painting is finished before the image is written.
    p.end();
    return image.save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

} // namespace iq
