// The Qt bridge: the application object, the main window in the host's window, the acquisition
// run on its own thread, and the persisted "Show UI" setting.

#include "ui/qt_ui.h"

#include "core/twainds_freeimage.h"
#include "device/scanner_kestrix.h"
#include "ui/host_container.h"
#include "ui/profilename.h"
#include "ui/qt_mainform.h"

#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

// One acquisition run, shared by the waiting run and its acquisition thread. A disable during
// the run detaches it: from then on neither touches the windows or the bridge.
struct QT_UI::Run {
    std::mutex mutex;
    bool detached = false;
    std::atomic<bool> result{false};
    std::atomic<bool> done{false};
    std::thread thread;
    std::thread::id acquisitionThread;
    std::mutex joinMutex;

    // Waits for the acquisition thread to end (it has set `done` or is about to); never from
    // the thread itself.
    void join()
    {
        std::lock_guard<std::mutex> lock(joinMutex);
        if (thread.joinable() && std::this_thread::get_id() != acquisitionThread)
            thread.join();
    }
};

namespace {

// Any address inside this library finds its file.
void libraryAnchor() {}

// Qt's libraries stay loaded once this library has loaded them, even after a DSM unloads it:
// Qt keeps pointers into its other libraries in QtCore and QtGui (a QtWidgets loaded again
// at another address would be called at its old one), and its pool threads outlive us.
// (Linux never unloads them anyway.)
const bool qtKeptLoaded = platform::keepLibraryLoaded(&QCoreApplication::staticMetaObject) &&
                          platform::keepLibraryLoaded(&QGuiApplication::staticMetaObject) &&
                          platform::keepLibraryLoaded(&QApplication::staticMetaObject);

bool qtVersionAtLeast59()
{
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(qVersion(), "%d.%d.%d", &major, &minor, &patch) < 2)
        return false;
    return major > 5 || (major == 5 && minor >= 9);
}

// Qt plug-ins placed beside the data source in a TWAIN folder ("twain_32" / "twain_64", any
// letter case) are found there.
void addTwainFolderToLibraryPaths()
{
    const std::string file = platform::modulePath(reinterpret_cast<const void*>(&libraryAnchor));
    if (file.empty())
        return;
    QString lower = QString::fromLocal8Bit(file.c_str()).toLower();
    const QString sep{QChar(platform::pathSeparator())};
    if (!lower.contains(sep + "twain_32" + sep) && !lower.contains(sep + "twain_64" + sep))
        return;
    const QString path = QString::fromLocal8Bit(file.c_str());
    QCoreApplication::addLibraryPath(path.left(path.lastIndexOf(sep)));
}

} // namespace

QT_UI::QT_UI(CTWAINDS_FreeImage* connectionIn)
    : CTWAIN_UI(connectionIn)
{
    showUISetting = true;
    if (iniPath.isEmpty()) {
        QDir folder(QString::fromLocal8Bit(dataFolder.c_str()));
        folder.cdUp();
        iniPath = folder.absoluteFilePath("datasource.ini");
    }
    if (QFileInfo::exists(iniPath)) {
        QSettings settings(iniPath, QSettings::IniFormat);
        settings.setIniCodec("UTF8");
        showUISetting = settings.value("Progress/ShowUI", 1u).toBool();
    }
}

QT_UI::~QT_UI()
{
    {
        QSettings settings(iniPath, QSettings::IniFormat);
        settings.setIniCodec("UTF8");
        settings.setValue("Progress/ShowUI", showUISetting ? 1u : 0u);
    }
    finishRuns();
    if (mainForm) {
        mainForm->close();
        delete mainForm;
        mainForm = nullptr;
    }
    delete hostContainer;
    hostContainer = nullptr;
    if (ownedApplication) {
        // Qt's pool threads must be gone before the library may be unloaded.
        QThreadPool::globalInstance()->waitForDone();
        delete ownedApplication;
        ownedApplication = nullptr;
    }
}

TW_UINT16 QT_UI::openUserInterface(TW_USERINTERFACE requestIn, bool setupOnlyIn, bool indicatorsIn)
{
    const TW_UINT16 base = CTWAIN_UI::openUserInterface(requestIn, setupOnlyIn, indicatorsIn);
    if (base != 0)
        return base;
    {
        std::lock_guard<std::mutex> lock(runMutex);
        closing = false;
    }
    if (QCoreApplication::instance()) {
        if (!qtVersionAtLeast59())
            return 1;
    } else {
        addTwainFolderToLibraryPaths();
        // Must precede the application object, or Qt ignores it.
        QCoreApplication::setAttribute(Qt::AA_PluginApplication);
        applicationArgc = 0;
        ownedApplication = new (std::nothrow) QApplication(applicationArgc, nullptr);
        if (!ownedApplication)
            return 1;
    }
    hostContainer = nullptr;
    if (request.hParent)
        hostContainer = makeHostContainer(request.hParent);
    mainForm = new (std::nothrow) MainForm(this, hostContainer);
    if (!mainForm)
        return 1;
    mainForm->setAttribute(Qt::WA_DeleteOnClose);
    if (showUISetting)
        mainForm->show();
    return 0;
}

void QT_UI::closeUserInterface()
{
    CTWAIN_UI::closeUserInterface();
    finishRuns();
    deleteWindows();
    if (ownedApplication) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::exit(0);
        QThreadPool::globalInstance()->waitForDone();
        delete ownedApplication;
        ownedApplication = nullptr;
    }
}

void QT_UI::deleteWindows()
{
    // Widgets belong to the host thread; a disable sent from another thread (the acquisition
    // thread's transfer-ready callback) leaves their deletion to the host's event loop.
    const bool onHostThread = !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
    if (onHostThread) {
        delete mainForm;
        delete hostContainer;
    } else {
        if (mainForm)
            mainForm->deleteLater();
        if (hostContainer)
            hostContainer->deleteLater();
    }
    mainForm = nullptr;
    hostContainer = nullptr;
}

void QT_UI::finishRuns()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(runMutex);
        closing = true;
        run = activeRun;
    }
    const bool onAcquisitionThread = run && std::this_thread::get_id() == run->acquisitionThread;
    if (run) {
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->detached = true;
        }
        // The application disabled the source while an acquisition runs: stop it and let the
        // acquisition thread leave the connection before the windows go. From inside that
        // thread (a disable sent from its transfer-ready callback) there is nothing to wait for.
        if (!onAcquisitionThread) {
            for (int i = 0; i < 300 && !run->done; ++i) {
                connection->scanner().stopAcquisition();
                platform::sleepMs(50);
            }
            run->join();
        }
    }
    // The automatic start's run waits for the acquisition thread: never wait for it from there.
    if (!onAcquisitionThread)
        automaticStart.waitForFinished();
}

bool QT_UI::acquireImage()
{
    return mainForm ? acquisitionRun(0) : CTWAIN_UI::acquireImage();
}

bool QT_UI::acquireNextImage()
{
    return mainForm ? acquisitionRun(1) : CTWAIN_UI::acquireNextImage();
}

bool QT_UI::acquisitionRun(int mode)
{
    MainForm* window = mainForm;
    if (!window)
        return false;
    if (window->waitIdle(5000)) {
        emit window->endProgress(false, 1);
        return false;
    }
    const int remaining = connection->scanner().documentsLeftCount();
    emit window->startProgress();

    auto run = std::make_shared<Run>();
    {
        std::lock_guard<std::mutex> lock(runMutex);
        if (closing)
            return false;
        activeRun = run;
    }
    ProfileName* dialog = window->progressDialog();
    CTWAINDS_FreeImage* conn = connection;
    CTWAIN_UI* self = this;
    run->thread = std::thread([run, mode, dialog, conn, self] {
        bool result = mode == 1 ? conn->scanner().acquireFrame() : conn->prepareAndAcquire();
        if (result) {
            std::unique_lock<std::mutex> lock(run->mutex);
            const bool stopped = run->detached || dialog->stopRequested();
            lock.unlock();
            if (stopped)
                result = false;
            else if (mode == 0)
                self->announced = conn->notifyTransferReady();
        }
        run->result = result;
        run->done = true; // the thread's last access to the run
    });
    run->acquisitionThread = run->thread.get_id();

    while (!run->done) {
        QCoreApplication::processEvents();
        QThread::msleep(200);
    }
    run->join();
    const bool result = run->result;
    std::lock_guard<std::mutex> lock(run->mutex);
    if (run->detached)
        return false; // the windows are going or gone
    {
        std::lock_guard<std::mutex> runs(runMutex);
        activeRun.reset();
    }
    emit window->endProgress(result, remaining);
    if (result && remaining <= 1) {
        const QString product = QString::fromLatin1(connection->appIdentity().ProductName);
        if (product.contains("XnView") || product.contains("IrfanView"))
            window->closePendingFlag = true;
    }
    return result;
}

int QT_UI::showMessageBox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption.c_str()), QString::fromLocal8Bit(text.c_str()),
                    QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    return box.exec();
}

bool QT_UI::processHostEvent(pTW_EVENT)
{
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        // No shared message queue here: let the windows repaint and react to the operator.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents();
    }
    return false;
}

void QT_UI::imageTransferred()
{
    if (!mainForm)
        return;
    mainForm->imageTransferredFlag = true;
    mainForm->closeIfPending();
}

CTWAIN_UI* createQtUI(CTWAINDS_FreeImage* connection)
{
    return new (std::nothrow) QT_UI(connection);
}

void destroyQtUI(CTWAIN_UI* ui)
{
    delete ui;
}
