// The main window: construction, the settings and list files, and the slots of its controls.
// The progress slots of the acquisition flow are in qt_mainform_progress.cpp.

#include "ui/qt_mainform.h"

#include "common/console_log.h"
#include "common/data_source_files.h"
#include "core/twainds_freeimage.h"
#include "device/acquisition_error_text.h"
#include "device/scanner_kestrix.h"
#include "device/work_directory_files.h"
#include "ui/about.h"
#include "ui/profilename.h"
#include "ui/qt_ui.h"
#include "ui_qt_mainform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>

#include "twain/twain.h"

#include <vector>

MainForm::MainForm(QT_UI* bridgeIn, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::MainForm>())
    , progress(new ProfileName(this))
    , timer(new QTimer(this))
    , bridge(bridgeIn)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    ui->setupUi(this);

    const double factor = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0 : 1.0;
    const int newWidth = int(width() * factor);
    const int newHeight = int(height() * factor);
    const QRect available = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, newWidth, newHeight);
    move(available.left() + std::max(0, (available.width() - newWidth) / 2),
         available.top() + std::max(0, (available.height() - newHeight) / 2));
    resize(newWidth, newHeight);

    if (bridge->setupOnly())
        ui->pPushButton_Scan->setText(QCoreApplication::translate("MainForm", "Save"));
    ui->pLabel_ColorMode->hide();
    ui->pComboBox_ColorMode->hide();
    ui->pComboBox_Trigger_Mode->addItem("AED_DC", 6);
    ui->pComboBox_Trigger_Mode->addItem("AED_AC", 7);
    fillColorModes();

    listFilePath.clear();
    settingsFilePath.clear();
    documentCount = 1;
    singleMode = true;
    closePendingFlag = false;
    imageTransferredFlag = true;
    idleFlag = true;

    // Once per enable: the list's selection opens the work directory when it changes it.
    loadSourceList();
    // Opened already when the program asked CAP_DEVICEONLINE before this enable: that session
    // is kept, connected. Otherwise the folder is opened once per enable.
    const std::string selected = ui->pLineEdit_Source->text().toUtf8().toStdString();
    const bool openedForCheck = bridge->connection()->takeSensorOpenedBeforeEnable();
    if (!selected.empty()) {
        if (!workDirectoryOpened && !(openedForCheck && scanner().workDirectory() == selected))
            scanner().openWorkDirectory(selected);
        refreshStatus();
    }

    ui->pCheckBox_Show_UI->setChecked(bridge->showUISetting());
    // The box's slot runs only when its state changes: the progress dialog's "Show UI?" box
    // starts from the setting too, or a window closed before any acquisition would save TRUE.
    progress->setShowUIBox(bridge->showUISetting());
    ui->pCheckBox_ForceSingle->setChecked(singleMode);
    // "Show UI?" off starts the acquisition by itself, but never in settings-only mode: that
    // enable must not arm the sensor.
    const bool automaticStart = !bridge->showUISetting() && !bridge->setupOnly();
    if (automaticStart) {
        const int n = singleMode ? 1 : documentCount;
        scanner().setDocumentCount(n);
        if (n <= 1)
            closePendingFlag = true;
    }
    ui->pCheckBox_SaveRaw->setChecked(scanner().saveRaw());
    selectTriggerMode();
    fillThresholds();
    fillPostProcess();

    connect(this, &MainForm::loadedUI, this, &MainForm::loadUIEvent, Qt::QueuedConnection);
    connect(this, &MainForm::startProgress, this, &MainForm::on_startProgressEvent, Qt::AutoConnection);
    connect(progress, &QDialog::rejected, this, &MainForm::on_cancelProgressEvent, Qt::AutoConnection);
    connect(timer, &QTimer::timeout, this, &MainForm::on_updateProgressEvent, Qt::AutoConnection);
    connect(this, &MainForm::endProgress, this, &MainForm::on_endProgressEvent, Qt::QueuedConnection);

    if (automaticStart)
        emit loadedUI();
}

MainForm::~MainForm()
{
    disconnect(this, &MainForm::loadedUI, this, &MainForm::loadUIEvent);
    disconnect(this, &MainForm::startProgress, this, &MainForm::on_startProgressEvent);
    disconnect(progress, &QDialog::rejected, this, &MainForm::on_cancelProgressEvent);
    disconnect(timer, &QTimer::timeout, this, &MainForm::on_updateProgressEvent);
    disconnect(this, &MainForm::endProgress, this, &MainForm::on_endProgressEvent);
    waitIdle(1000);
    handOverShowUI();
    if (timer->isActive())
        timer->stop();
    delete timer;
    delete progress;
}

CScanner_Kestrix& MainForm::scanner() const
{
    return bridge->connection()->scanner();
}

// Only the windows' own thread has events to process while it waits; another thread just
// looks at the flag more often.
bool MainForm::waitIdle(int limitMs)
{
    const bool windowsThread = QThread::currentThread() == thread();
    QElapsedTimer started;
    started.start();
    // The limit is tested only between steps, so a wait of 1000 ms on the windows' thread can last
    // about 1200 ms, plus the time the events take.
    while (started.elapsed() < limitMs && !idleFlag) {
        if (windowsThread) {
            QCoreApplication::processEvents();
            QThread::msleep(200);
        } else {
            QThread::msleep(10);
        }
    }
    return !idleFlag;
}

void MainForm::loadSourceList()
{
    ui->pListWidget_Source->clear();
    QStringList list;
    // These values hold where loadSources() finds no settings file: single mode on, one document.
    SourceRecord record{0, QString(), true, 1};
    loadSources(list, record);
    for (const QString& dir : list)
        ui->pListWidget_Source->addItem(dir);
    if (!list.isEmpty()) {
        // A missing or outdated selection (-1, or 5 in a list of 3) falls back to the first row.
        const int row = record.selectedIndex >= 0 && record.selectedIndex < list.size() ? record.selectedIndex : 0;
        // Selecting the row does the real work: the list's slot copies the directory to the line
        // edit, whose slot stores the selection and opens the directory.
        ui->pListWidget_Source->setCurrentRow(row);
    } else {
        ui->pLineEdit_Source->setText(QString());
    }
    documentCount = record.documentCount;
    singleMode = record.singleMode;
}

int MainForm::loadSources(QStringList& list, SourceRecord& record)
{
    const DataSourceFiles files(bridge->dataFolder());
    dataSourceFolderPath = files.sourceFolder().toUtf8().toStdString();
    settingsFilePath = files.settingsFile().toUtf8().toStdString();
    listFilePath = files.sourceListFile().toUtf8().toStdString();

    // A folder that is missing or unreadable stays in the list: the sensor is configured and
    // its acquisition fails naming the folder, rather than the test chart standing in for an
    // X-ray.
    int result = files.readSourceList(list) ? 0 : kErrorNoSourceList;
    if (list.isEmpty()) {
        discoverSources(list);
        if (!list.isEmpty()) {
            result = 0;
            files.writeSourceList(list);
        }
    }

    record.selectedIndex = -1;
    record.documentCount = 1;
    const QString settingsPath = QString::fromUtf8(settingsFilePath.c_str());
    if (!QFileInfo::exists(settingsPath))
        return kErrorNoSourceSettings;
    IniFile settings(settingsPath);
    const int selected = settings.value("WorkDir/SelectedID", -1).toInt();
    record.path = settings.value("WorkDir/Path", QString()).toString();
    record.singleMode = settings.value("ADF/Single_Mode", 1u).toBool();
    const int count = settings.value("ADF/Doc_Count", 10).toInt();
    if (count >= 1 && count <= 10)
        record.documentCount = count;
    if (selected >= 0 && selected < list.size())
        record.selectedIndex = selected;
    return result;
}

// Looks one level below the install folder for calibration directories. The limit is tested per
// subfolder, so one hit in the first and two in the second give three entries. The order is
// whatever the file system delivers.
void MainForm::discoverSources(QStringList& list)
{
    list.clear();
    const QDir install(installFolder());
    const QStringList subfolders = install.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& sub : subfolders) {
        if (list.size() >= 2)
            break;
        for (const char* name : {"calibration", "calibration2"}) {
            const QFileInfo candidate(install.filePath(sub) + "/" + name);
            // The round trip through the local encoding gives the same text as reading the path
            // back from the list file would.
            if (candidate.isDir())
                list.append(QString::fromLocal8Bit(candidate.absoluteFilePath().toLocal8Bit()));
        }
    }
}

int MainForm::writeSourceList()
{
    if (listFilePath.empty())
        return kErrorNoSourceList;
    QStringList folders;
    for (int i = 0; i < ui->pListWidget_Source->count(); ++i)
        folders.append(ui->pListWidget_Source->item(i)->text());
    return DataSourceFiles(bridge->dataFolder()).writeSourceList(folders) ? 0 : kErrorNoSourceList;
}

void MainForm::refreshStatus()
{
    ui->pLabelStatus->setText(scanner().sensorDescription());
    ui->pLabelStatus->setStyleSheet("color:darkgreen");
}

void MainForm::fillColorModes()
{
    ui->pComboBox_ColorMode->clear();
    const int current = bridge->capabilityCurrentIndex(ICAP_PIXELTYPE);
    const auto* supported = bridge->capabilitySupportedValues(ICAP_PIXELTYPE);
    if (!supported)
        return;
    // Counts every supported value, including those without a text, because the current index
    // refers to the bridge's list and not to the box. If the second of three values has no text,
    // current index 2 selects row 1.
    int position = 0;
    for (const int value : *supported) {
        const char* text = value == TWPT_BW ? "Black and White" : value == TWPT_GRAY ? "Grayscale" : value == TWPT_RGB ? "Color" : nullptr;
        if (text) {
            ui->pComboBox_ColorMode->addItem(text, value);
            if (position == current)
                ui->pComboBox_ColorMode->setCurrentIndex(ui->pComboBox_ColorMode->count() - 1);
        }
        ++position;
    }
}

// A mode without an entry leaves the selection as it is. Selecting by code does not emit
// activated(), so the scanner is not written back to here or in the other fill methods.
void MainForm::selectTriggerMode()
{
    const int index = ui->pComboBox_Trigger_Mode->findData(scanner().triggerMode());
    if (index >= 0)
        ui->pComboBox_Trigger_Mode->setCurrentIndex(index);
}

void MainForm::fillThresholds()
{
    ui->pComboBox_Trigger_Threshold->clear();
    std::vector<int> choices;
    scanner().thresholdChoices(choices);
    for (const int value : choices)
        ui->pComboBox_Trigger_Threshold->addItem(QString::number(value), value);
    if (!choices.empty()) {
        const int index = scanner().thresholdIndex();
        // An index outside the choices shows the first row; the scanner's own setting is not
        // changed by that.
        ui->pComboBox_Trigger_Threshold->setCurrentIndex(index >= 0 && index < int(choices.size()) ? index : 0);
    }
}

void MainForm::fillPostProcess()
{
    ui->pComboBox_PostProcess->clear();
    // 0 switches the enhancement off: the corrected image, for programs that enhance it.
    ui->pComboBox_PostProcess->addItem("0 (off)", 0);
    for (int level = 1; level <= CScanner_Kestrix::postProcessLevelCount(); ++level)
        ui->pComboBox_PostProcess->addItem(QString::number(level), level);
    const int index = ui->pComboBox_PostProcess->findData(scanner().postProcessLevel());
    if (index >= 0)
        ui->pComboBox_PostProcess->setCurrentIndex(index);
    ui->pCheckBox_SaveRaw->setChecked(scanner().saveRaw());
}

void MainForm::on_pComboBox_Trigger_Threshold_activated(int _nIndex)
{
    // The row can serve as the index because fillThresholds() adds the choices in the scanner's
    // order.
    scanner().setThresholdIndex(_nIndex);
}

void MainForm::on_pComboBox_Trigger_Mode_activated(int _nIndex)
{
    scanner().setTriggerMode(ui->pComboBox_Trigger_Mode->itemData(_nIndex).toInt());
    // The choices and the selected index are asked for again, since they may differ under the new
    // mode.
    fillThresholds();
}

void MainForm::on_pComboBox_ColorMode_activated(int _nIndex)
{
    bridge->setCapabilityValue(ICAP_PIXELTYPE, ui->pComboBox_ColorMode->itemData(_nIndex).toInt());
    // Refilled so that the box shows what the bridge now reports as current, even if it did not
    // take the value.
    fillColorModes();
}

void MainForm::on_pComboBox_PostProcess_activated(int _nIndex)
{
    scanner().setPostProcessLevel(ui->pComboBox_PostProcess->itemData(_nIndex).toInt());
}

void MainForm::on_pCheckBox_SaveRaw_stateChanged(int state)
{
    scanner().setSaveRaw(state == Qt::Checked);
}

void MainForm::on_pCheckBox_ForceSingle_stateChanged(int state)
{
    // Takes effect for the next Scan even when there is no settings path to store it under.
    singleMode = (state == Qt::Checked);
    if (settingsFilePath.empty())
        return;
    IniFile settings(QString::fromUtf8(settingsFilePath.c_str()));
    settings.setValue("ADF/Single_Mode", singleMode ? 1u : 0u);
}

void MainForm::on_pCheckBox_Show_UI_stateChanged(int state)
{
    bridge->setShowUISetting(state == Qt::Checked);
    progress->setShowUIBox(state == Qt::Checked);
}

void MainForm::on_pListWidget_Source_currentItemChanged(QListWidgetItem* current, QListWidgetItem*)
{
    if (current && !current->text().isEmpty())
        ui->pLineEdit_Source->setText(current->text());
}

void MainForm::on_pLineEdit_Source_textChanged(const QString& arg1)
{
    const int row = ui->pListWidget_Source->currentRow();
    if (row < 0)
        return;
    if (!settingsFilePath.empty()) {
        IniFile settings(QString::fromUtf8(settingsFilePath.c_str()));
        settings.setValue("WorkDir/SelectedID", row);
        settings.setValue("WorkDir/Path", arg1);
    }
    const std::string text = arg1.toUtf8().toStdString();
    if (scanner().workDirectory() != text) {
        scanner().saveAcquisitionSettings();
        scanner().openWorkDirectory(text);
        workDirectoryOpened = true;
        refreshStatus();
        selectTriggerMode();
        fillThresholds();
        fillPostProcess();
    }
}

void MainForm::on_pPushButton_Add_clicked(bool)
{
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QString install = installFolder();
    if (QFileInfo(install).isDir())
        dialog.setDirectory(install);
    // While the counter is above 0, runsModalDialog() tells the owner to detach this window
    // instead of deleting it under the running dialog.
    ++modalDialogs;
    const int accepted = dialog.exec();
    --modalDialogs;
    // Has to come before any use of the bridge, which is null if the source was closed while the
    // dialog ran. The window itself still exists, since its deletion is deferred.
    if (deleteIfClosed())
        return;
    if (accepted != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ui->pListWidget_Source->addItem(dialog.selectedFiles().first());
    writeSourceList();
}

void MainForm::on_pPushButton_Delete_clicked(bool)
{
    // The last directory cannot be removed, so the operator cannot empty the list.
    if (ui->pListWidget_Source->count() <= 1 || !ui->pListWidget_Source->currentItem())
        return;
    // takeItem() gives up ownership of the item, so it must be deleted here.
    delete ui->pListWidget_Source->takeItem(ui->pListWidget_Source->currentRow());
    writeSourceList();
}

void MainForm::on_pPushButton_Scan_clicked(bool)
{
    if (bridge->setupOnly()) {
        notifyFromEventLoop(&CTWAIN_UI::confirmCloseSource);
        return;
    }
    const bool offline = ui->pCheckBox_Simulate->isChecked();
    scanner().setOfflineTest(offline);
    scanner().setDocumentCount(offline || singleMode ? 1 : documentCount);
    // The windows' thread never waits for an acquisition: on Windows and in a program with its
    // own application it is the program's thread, held inside its DispatchMessage for as long
    // as the run would wait. The run waits on a pool thread; its progress and its end come to
    // the windows through their event loop.
    bridge->startBackgroundRun();
}

void MainForm::on_pPushButton_Cancel_clicked(bool)
{
    postClose();
}

void MainForm::on_pPushButton_About_clicked(bool)
{
    auto* about = new About(nullptr);
    about->setVersionInfo(QString::fromLatin1(bridge->connection()->identity().Version.Info));
    ++modalDialogs;
    about->exec();
    --modalDialogs;
    delete about;
    deleteIfClosed();
}

void MainForm::handOverShowUI()
{
    if (bridge && !showUIHandedOver.exchange(true))
        bridge->setShowUISetting(progress->showUIChecked());
}

void MainForm::orphan()
{
    handOverShowUI();
    orphaned = true;
    // The signals the run queued for it (its end, above all) and for its dialogs.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    for (QObject* child : findChildren<QObject*>())
        QCoreApplication::removePostedEvents(child, QEvent::MetaCall);
}

bool MainForm::event(QEvent* e)
{
    if (orphaned.load() && e->type() != QEvent::DeferredDelete)
        return true;
    return QDialog::event(e);
}

void MainForm::detachFromBridge(QWidget* container)
{
    timer->stop();
    bridge->setShowUISetting(progress->showUIChecked());
    bridge = nullptr;
    orphanContainer = container;
    hide();
    progress->hide();
}

// After a modal dialog: a window closed meanwhile goes now, with the container it lives in,
// once the slot that ran the dialog has returned.
bool MainForm::deleteIfClosed()
{
    if (bridge)
        return false;
    // The container is this window's parent, so deleting it takes the window along; deleting both
    // would be one too many.
    if (orphanContainer)
        orphanContainer->deleteLater();
    else
        deleteLater();
    return true;
}

void MainForm::postClose()
{
    // Posted, so the calling slot finishes before closeEvent() runs. The event queue takes
    // ownership of the event.
    QCoreApplication::postEvent(this, new QCloseEvent());
}

void MainForm::postAutomaticClose()
{
    notifyFromEventLoop(&CTWAIN_UI::requestCloseWhenTransferred);
}

void MainForm::postHeldClose()
{
    notifyFromEventLoop(&CTWAIN_UI::deliverHeldCloseRequest);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    notifyFromEventLoop(&CTWAIN_UI::requestCloseSource);
    // The window does not close by itself: it asks for the source to be closed and stays until its
    // owner deletes or detaches it.
    event->ignore();
}

// The application may disable or even close the source from inside the notification's
// callback, which deletes this window: the notification leaves from the event loop, and not at
// all when the window is gone by then (the source is no longer enabled).
void MainForm::notifyFromEventLoop(void (CTWAIN_UI::*notify)())
{
    if (bridge)
        bridge->notifyFromWindows(notify);
}
