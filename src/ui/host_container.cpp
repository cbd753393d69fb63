/*
 * Wraps the given native handle in a QWindow and hangs a hidden widget's own window below it.
 */
#include "ui/host_container.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdint>

QWidget* makeHostContainer(TW_HANDLE hParent)
{
    if (!hParent)
        return nullptr;
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return nullptr;
    QWindow* host = QWindow::fromWinId(static_cast<WId>(reinterpret_cast<std::uintptr_t>(hParent)));
    if (!host)
        return nullptr;
    // Never shown: it only carries the native parent for the main window.
    auto* container = new QWidget(nullptr);
    // winId() forces creation of the native window; until then windowHandle() is null and the
    // reparenting would be skipped.
    container->winId();
    if (QWindow* own = container->windowHandle())
        own->setParent(host);
    return container;
}
