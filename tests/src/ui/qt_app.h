#pragma once

// One QApplication per test process, on the offscreen platform with the given screen DPI.

#include <QApplication>

inline QApplication& testApplication(const char* dpi)
{
    static int argc = 1;
    static char name[] = "kestrix-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [&] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_FONT_DPI", dpi);
        return new QApplication(argc, argv);
    }();
    return *app;
}
