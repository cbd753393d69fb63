// The main window's part of the acquisition flow: the progress dialog while an acquisition
// runs, the warning box after a failure, and the windows around each transfer.

#include "ui/qt_mainform.h"

#include "device/acquisition_error_text.h"
#include "device/scanner_kestrix.h"
#include "common/console_log.h"
#include "platform/platform.h"
#include "ui/profilename.h"
#include "ui/qt_ui.h"
#include "ui_qt_mainform.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace {

// An address inside the data source's library: kestrix-notice lies beside it.
void noticeAnchor() {}

} // namespace

void MainForm::loadUIEvent()
{
    show();
    bridge->startBackgroundRun();
}

void MainForm::on_startProgressEvent()
{
    imageTransferredFlag = false;
    idleFlag = false;
    const int remaining = scanner().documentsLeftCount();
    const int total = scanner().maxDocuments;
    const bool showUI = bridge->showUISetting();
    if (total > 1)
        closePendingFlag = false;
    hide();
    progress->startReset();
    progress->setShowUIBox(showUI);
    progress->setWindowTitle(QString("Tavrendel Kestrix #%1").arg(remaining));
    progress->setStatus("Start acquisition");
    progress->show();
    if (remaining == total)
        progress->resetPreview();
    progress->setProgressMaximum(0);
    progress->setProgressValue(0);
    timer->start(200);
}

void MainForm::on_updateProgressEvent()
{
    if (orphaned.load())
        return; // its bridge may be gone
    const int p = scanner().progressValue();
    if (p > 0 && bridge->showUISetting())
        hide();
    if (p <= 6) {
        progress->setProgressMaximum(0);
        progress->setProgressValue(0);
    } else {
        progress->setProgressMaximum(CScanner_Kestrix::progressMaximum());
        progress->setProgressValue(p);
        progress->resetPreview();
    }
    if (progress->stopRequested()) {
        scanner().stopAcquisition();
        progress->show();
    } else {
        progress->setStatus(scanner().statusText());
    }
}

void MainForm::on_cancelProgressEvent()
{
    if (orphaned.load())
        return; // its bridge may be gone
    timer->stop();
    scanner().stopAcquisition();
    progress->setProgressMaximum(0);
    progress->setProgressValue(0);
    progress->setStatus("Stopping acquisition");
    progress->resetPreview();
    progress->hideStop();
    scanner().setDocumentCount(0);
    progress->show();
    if (idleFlag && scanner().documentsLeftCount() <= 0) {
        ui->pCheckBox_Show_UI->setChecked(progress->showUIChecked());
        postClose();
    }
}

void MainForm::on_endProgressEvent(bool scan_suc, int doc_remain)
{
    if (orphaned.load())
        return; // its bridge may be gone
    timer->stop();
    const int error = scanner().lastError();
    const bool stopped = progress->stopRequested();
    if (error != 0) {
        if (error != -9 && !stopped)
            showErrorBox();
    } else if (!stopped) {
        progress->setStatus("Waiting to transfer image");
        std::unique_ptr<QImage> preview(scanner().previewImage());
        if (preview)
            progress->showPreview(preview->copy());
        if (doc_remain > 1)
            progress->show();
        else
            progress->hide();
    }
    const bool showUI = progress->showUIChecked();
    ui->pCheckBox_Show_UI->setChecked(showUI);
    if (stopped) {
        postClose();
    } else if (scan_suc) {
        if (doc_remain <= 1) {
            show();
            // Asked now, not at the end of the transfer: where the windows share the program's
            // thread, the program may have transferred the image before this runs. The
            // connection holds the request until the last announced image is transferred.
            if (!showUI)
                postAutomaticClose();
        }
    } else {
        scanner().setDocumentCount(0);
        if (showUI)
            show();
        else
            postAutomaticClose();
    }
    idleFlag = true;
}

// With "Show UI?" off the source asks to be closed at once, so the warning cannot live in its
// windows: kestrix-notice, beside the source, shows it in a process of its own until the
// operator closes it, and writes the box's "Show UI?" choice to "datasource.ini" itself.
// KESTRIX_NOTICE=0 keeps the box in the source (the unit tests read it there). False when the
// program cannot be started: the box then shows in the source, as with "Show UI?" on.
bool MainForm::showNoticeOutside(const QString& text)
{
    if (platform::environment("KESTRIX_NOTICE") == "0")
        return false;
    const std::string program = platform::moduleDirectory(reinterpret_cast<const void*>(&noticeAnchor)) +
                                platform::pathSeparator() + platform::programFileName("kestrix-notice");
    const std::vector<std::string> arguments{"--caption", progress->windowTitle().toUtf8().toStdString(), "--text",
                                             text.toUtf8().toStdString(), "--show-ui", "0", "--settings",
                                             settingsFilePath};
    if (platform::startDetachedProgram(program, arguments))
        return true;
    consoleLog(LogChannel::Error, LogLevel::Always, "Cannot start " + program + ": the warning shows in the source");
    return false;
}

// The warning after a failed acquisition. It is window-modal and never waits: the run ends at
// once as the operator's "Show UI?" choice stands now (the main window again, or the request to
// close the source), so an application with nobody at the screen is not held up by it. The
// box's own "Show UI?" box takes effect when it is dismissed: unticked there, the main window
// that came back asks to be closed after all.
void MainForm::showErrorBox()
{
    const QString text = scanner().failureReport();
    if (!progress->showUIChecked() && showNoticeOutside(text)) {
        progress->hide();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, progress->windowTitle(), text, QMessageBox::Ok, this,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* check = new QCheckBox("Show UI?");
    const bool before = progress->showUIChecked();
    check->setChecked(before);
    box->setCheckBox(check);
    progress->hide();
    connect(box, &QMessageBox::finished, this, [this, check, before] {
        const bool showUI = check->isChecked();
        progress->setShowUIBox(showUI);
        ui->pCheckBox_Show_UI->setChecked(showUI);
        if (before && !showUI)
            postAutomaticClose();
    });
    box->open();
}

void MainForm::closeIfPending()
{
    if (!closePendingFlag)
        return;
    const bool showUI = progress->showUIChecked();
    ui->pCheckBox_Show_UI->setChecked(showUI);
    if (!showUI)
        postAutomaticClose();
    closePendingFlag = false;
}

void MainForm::on_beforeCloseEvent()
{
    hide();
    progress->setStatus("Waiting to transfer image");
    progress->show();
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < 1000 && !imageTransferredFlag) {
        QCoreApplication::processEvents();
        QThread::msleep(200);
    }
    if (!imageTransferredFlag)
        progress->setStatus("Transferring image times out");
    ui->pCheckBox_Show_UI->setChecked(progress->showUIChecked());
    postClose();
}
