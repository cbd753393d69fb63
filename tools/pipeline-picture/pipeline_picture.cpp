// Acquires one exposure from the sensor of a work directory through the data source's scanner
// and writes the transferred picture before and after the enhancement pipeline, side by side.
//   kestrix-pipeline-picture <work directory> <out.png> [level]

#include "device/scanner_kestrix.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The transferred picture as an image: the scanner's preview shows the first row at the top,
// the transfer the last; flip it so that the picture is what an application receives.
QImage transferred(CScanner_Kestrix& scanner)
{
    std::unique_ptr<QImage> preview(scanner.previewImage());
    return preview ? preview->mirrored(false, true) : QImage();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrix-pipeline-picture <work directory> <out.png> [level]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int level = argc > 3 ? std::atoi(argv[3]) : 3;

    CScanner_Kestrix scanner;
    scanner.openWorkDirectory(argv[1]);
    scanner.setPostProcessLevel(0);
    scanner.setSaveRaw(true);
    if (!scanner.acquireFrame()) {
        std::fprintf(stderr, "acquisition failed: %d\n", scanner.lastError());
        return 1;
    }
    const QImage before = transferred(scanner);
    scanner.setSaveRaw(false);
    scanner.setOfflineTest(true);
    scanner.setPostProcessLevel(level);
    if (!scanner.acquireFrame()) {
        std::fprintf(stderr, "replay failed: %d\n", scanner.lastError());
        return 1;
    }
    const QImage after = transferred(scanner);

    const int gap = 16;
    QImage sheet(before.width() + gap + after.width(), std::max(before.height(), after.height()), QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, before);
    painter.drawImage(before.width() + gap, 0, after);
    painter.end();
    const QImage small = sheet.scaledToHeight(900, Qt::SmoothTransformation);
    if (!small.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("wrote %s (before | after the pipeline at level %d)\n", argv[2], level);
    return 0;
}
