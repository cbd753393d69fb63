#pragma once

// An application the way Linux TWAIN programs are written: everything happens inside the
// MSG_XFERREADY callback, on the source's acquisition thread. The callback asks for the image's
// description, transfers the image by the chosen mechanism, ends the transfer and disables the
// source, all before it returns. And the operator of the source's window, who presses Scan.

#include "tests/support/twain_app.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <string>
#include <vector>

namespace callback_app {

enum class Mechanism { Native, Memory, File };

// What the callback saw, read by the test once the notification is recorded.
struct Outcome {
    TW_UINT16 imageInfo = 0;
    TW_UINT16 transfer = 0;
    TW_UINT16 endTransfer = 0;
    TW_UINT16 pendingCount = 0xFFFF;
    TW_UINT16 disable = 0;
    int width = 0;
    std::size_t bytes = 0; // image bytes the transfer delivered
};

// Installs the callback on `app`: on MSG_XFERREADY it transfers by `mechanism` (a file goes to
// `file`) and, when `disableInside`, disables the source before returning.
inline void transferInsideTheCallback(twaintest::TwainApp& app, Outcome& outcome, Mechanism mechanism,
                                      const std::string& file, bool disableInside = true)
{
    twaintest::TwainApp* a = &app;
    Outcome* out = &outcome;
    app.onNotification = [a, out, mechanism, file, disableInside](TW_UINT16 message) {
        if (message != MSG_XFERREADY)
            return;
        TW_IMAGEINFO info{};
        out->imageInfo = a->ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        out->width = info.ImageWidth;
        switch (mechanism) {
        case Mechanism::Native: {
            TW_HANDLE dib = nullptr;
            out->transfer = twainapp::transferNative(*a, dib);
            if (dib) {
                out->bytes = 1;
                a->release(dib);
            }
            break;
        }
        case Mechanism::Memory: {
            TW_SETUPMEMXFER setup{};
            a->ds(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
            std::vector<unsigned char> strip(setup.Preferred ? setup.Preferred : 65536);
            int strips = 0;
            out->transfer = twainapp::transferMemory(
                *a, strip.data(), static_cast<TW_UINT32>(strip.size()),
                [out](const TW_IMAGEMEMXFER& xfer, TW_UINT16) {
                    out->bytes += xfer.BytesWritten;
                    return true;
                },
                strips);
            break;
        }
        case Mechanism::File: {
            twainapp::setUpFileTransfer(*a, file, TWFF_BMP);
            out->transfer = twainapp::transferFile(*a);
            out->bytes = out->transfer == TWRC_XFERDONE ? 1 : 0;
            break;
        }
        }
        TW_PENDINGXFERS pending{};
        out->endTransfer = twainapp::endTransfer(*a, pending);
        out->pendingCount = pending.Count;
        if (disableInside)
            out->disable = a->disable();
    };
}

// Clicks the Scan button of the source's main window, if one is shown; true when it did.
inline bool clickScanButton()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (button && button->objectName() == "pPushButton_Scan" && button->isVisible()) {
            button->click();
            return true;
        }
    }
    return false;
}

// The operator presses Scan in the source's main window, on the thread of its windows. False
// when no Scan button is shown.
inline bool pressScan()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    std::atomic<bool> pressed{false};
    QMetaObject::invokeMethod(
        application, [&pressed] { pressed = clickScanButton(); },
        // The windows may live on this very thread (a host's own, or Windows).
        application->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    return pressed;
}

// The click on Scan as the window receives it: queued to the windows' event loop, so that on
// Windows it runs inside one of the program's own DispatchMessage calls (or its DAT_EVENT).
// `clicked` is set once it has run and found the button.
inline bool postScan(std::atomic<bool>& clicked)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    QMetaObject::invokeMethod(application, [&clicked] { clicked = clickScanButton(); }, Qt::QueuedConnection);
    return true;
}

} // namespace callback_app
