// Draws the data source's window images: the maker's logo (200 × 57, with and without the
// English line) and the window icon (128 × 128). Run once; the PNGs are kept in src/ui/images/.
//   QT_QPA_PLATFORM=offscreen kestrix-draw-resources <output folder>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kBlue(0x21, 0xad, 0xe5);
const QColor kDeep(0x0b, 0x4f, 0x7c);

// A molar crown with two roots, in a unit box scaled to `box`.
QPainterPath toothPath(const QRectF& box)
{
    QPainterPath p;
    // Maps fractions of the box to its pixels. For the icon the inner box is 72 × 84 at (28,
    // 23.2), so (0.50, 0.12) lands on (64, 33.28).
    auto at = [&](double x, double y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    p.moveTo(at(0.10, 0.30));
    // The outline runs clockwise from the left edge: two cusps, right side, right root, the arch
    // between the roots, left root and back. Its points mirror each other about x = 0.50, so a
    // change on one side needs its twin on the other.
    p.cubicTo(at(0.05, 0.05), at(0.35, 0.00), at(0.50, 0.12));
    p.cubicTo(at(0.65, 0.00), at(0.95, 0.05), at(0.90, 0.30));
    p.cubicTo(at(0.88, 0.55), at(0.80, 0.60), at(0.78, 0.75));
    p.cubicTo(at(0.75, 0.98), at(0.62, 1.00), at(0.60, 0.80));
    p.cubicTo(at(0.58, 0.62), at(0.42, 0.62), at(0.40, 0.80));
    p.cubicTo(at(0.38, 1.00), at(0.25, 0.98), at(0.22, 0.75));
    p.cubicTo(at(0.20, 0.60), at(0.12, 0.55), at(0.10, 0.30));
    p.closeSubpath();
    return p;
}

void drawMark(QPainter& g, const QRectF& box)
{
    // The gradient runs in painter coordinates, so it is tied to the corners of the box to span
    // the mark at any size.
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, kBlue);
    fill.setColorAt(1, kDeep);
    g.setPen(Qt::NoPen);
    g.setBrush(fill);
    g.drawRoundedRect(box, box.width() * 0.22, box.height() * 0.22);
    const QRectF inner = box.adjusted(box.width() * 0.2, box.height() * 0.16, -box.width() * 0.2, -box.height() * 0.14);
    g.setBrush(QColor(255, 255, 255, 235));
    g.drawPath(toothPath(inner));
    // The pulp chamber, darker as on a radiograph.
    g.setBrush(QColor(0x8c, 0xc8, 0xe8));
    g.drawEllipse(QRectF(inner.center().x() - inner.width() * 0.12, inner.top() + inner.height() * 0.22,
                         inner.width() * 0.24, inner.height() * 0.22));
}

QImage logo(bool english)
{
    QImage image(200, 57, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    // The mark ends at x = 52, and the name starts at 58 with 142 pixels up to the right edge at
    // 200.
    drawMark(g, QRectF(3, 4, 49, 49));
    QFont name("DejaVu Sans", 1);
    // The pixel size replaces the point size of 1 given above, so the text does not depend on the
    // screen's resolution.
    name.setPixelSize(english ? 25 : 30);
    name.setBold(true);
    g.setFont(name);
    g.setPen(kDeep);
    // With the English line the name is smaller and sits 5 pixels higher, to leave room for the
    // second line from y = 33.
    g.drawText(QRectF(58, english ? 3 : 8, 142, 32), Qt::AlignLeft | Qt::AlignVCenter, "Tavrendel");
    if (english) {
        QFont line("DejaVu Sans", 1);
        line.setPixelSize(12);
        g.setFont(line);
        g.setPen(kBlue);
        g.drawText(QRectF(59, 33, 141, 18), Qt::AlignLeft | Qt::AlignVCenter, "Medical Imaging");
    }
    return image;
}

QImage icon()
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    drawMark(g, QRectF(4, 4, 120, 120));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the argument check because Qt takes its own options, such as -platform, out of
    // argc and argv. Drawing text also needs the application object.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrix-draw-resources <output folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The first failed save stops the chain, so the later images are not written and the exit code
    // is 1. The folder has to exist, as save does not create it.
    const bool ok = logo(true).save(dir + "/Tavrendel_logo_EN.png") && logo(false).save(dir + "/Tavrendel_logo.png")
                    && icon().save(dir + "/tavrendel_big.png");
    return ok ? 0 : 1;
}
