// The Qt bridge: the windows of one connection, the acquisition run on its own thread, and the
// persisted "Show UI" setting.
//
// Threading model.
// - DS_Entry runs on the application's threads, and on the acquisition thread when the
//   application calls back into the source from its MSG_XFERREADY callback.
// - The windows of every connection live on one thread: the host's GUI thread when the host has
//   a QApplication of its own, the host's thread on Windows, and otherwise the source's own
//   user-interface thread, which runs the application's event loop (gui_application.h). An
//   operation that touches a window is carried to that thread with gui::run and waits for it.
//   Nothing on the source's user-interface thread ever waits for an application's thread, so
//   the two never block each other, and no window of the source ever blocks the application.
// - An acquisition run waits for its acquisition thread. On the windows' thread (Scan in the
//   host's application) it keeps processing events in 200 ms steps; elsewhere it just waits:
//   the automatic start, and Scan on the source's own thread, run on a pool thread; the next
//   document of a feeder run runs on the thread that sent MSG_ENDXFER.
// - Closing the user interface (MSG_DISABLEDS, MSG_CLOSEDS, a repeated MSG_OPENDS) detaches
//   the run in progress first: from then on neither the run nor its acquisition thread touch
//   the windows. From any other thread the closing stops the acquisition and waits for the
//   run's threads; from the acquisition thread itself (a disable inside the callback) it
//   cannot wait and need not: the run that waits for that thread joins it. No thread of the
//   bridge is ever detached while the library may go: one it cannot join goes to
//   gui::joinAtUnload, and one left behind stuck keeps the library loaded for good.
// - The notifications a window sends (MSG_CLOSEDSREQ, MSG_CLOSEDSOK) leave from the event loop
//   of the windows' thread, outside the window's own handlers, so that an application that
//   disables or closes from inside that callback never deletes a window under its feet.
// - The application object lives as long as any connection that has been enabled: the last
//   connection to close deletes it, on its own thread, and ends that thread.

#include "ui/qt_ui.h"

#include "common/console_log.h"
#include "common/data_source_files.h"
#include "core/twainds_freeimage.h"
#include "device/acquisition_error_text.h"
#include "device/scanner_kestrix.h"
#include "platform/platform.h"
#include "ui/gui_application.h"
#include "ui/host_container.h"
#include "ui/profilename.h"
#include "ui/qt_mainform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

// One acquisition run, shared by the waiting run and its acquisition thread. A close during
// the run detaches it: from then on neither touches the windows.
struct QT_UI::Run {
    std::mutex mutex; // `detached`, `acquisitionThread`, and the run's last accesses to the windows
    bool detached = false;
    std::thread::id acquisitionThread; // set by that thread itself when it starts
    bool onAcquisitionThread()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return acquisitionThread == std::this_thread::get_id();
    }
    std::atomic<bool> result{false};
    std::mutex joinMutex; // the thread object
    std::thread thread;

    void finish()
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    }
    bool isDone()
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        return done;
    }
    bool waitDone(int milliseconds)
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        return doneChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done; });
    }
    // Waits for the acquisition thread to end (it has finished the run or is about to); never
    // from the thread itself.
    void join()
    {
        std::lock_guard<std::mutex> lock(joinMutex);
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }

private:
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
};

// A notification on its way to the program, on a thread of its own.
struct QT_UI::Notifier {
    std::thread thread;
    std::atomic<bool> done{false};
};

QT_UI::QT_UI(CTWAINDS_FreeImage* connectionIn)
    : CTWAIN_UI(connectionIn)
{
    setShowUISetting(true);
    if (iniPath.isEmpty())
        iniPath = DataSourceFiles(dataFolder()).settingsFile();
    if (QFileInfo::exists(iniPath)) {
        IniFile settings(iniPath);
        setShowUISetting(settings.value("Progress/ShowUI", 1u).toBool());
    }
    showUIAtStart = showUISetting();
}

// Written only when the operator changed it here: the failure notice of this connection may
// have written the operator's later choice already (it outlives the connection).
QT_UI::~QT_UI()
{
    if (showUISetting() != showUIAtStart) {
        IniFile settings(iniPath);
        settings.setValue("Progress/ShowUI", showUISetting() ? 1u : 0u);
    }
    finishRuns();
    gui::run([this] { deleteWindows(true); });
    finishNotifiers();
    gui::joinFinishedThreads();
    if (usesApplication)
        gui::release();
}

void QT_UI::notifyFromWindows(void (CTWAIN_UI::*notify)())
{
    if (!gui::onOwnThread()) {
        QT_UI* self = this;
        QPointer<MainForm> window(mainForm.load());
        gui::post([self, window, notify] {
            if (window && self->mainForm.load() == window)
                (self->*notify)();
        });
        return;
    }
    std::unique_lock<std::mutex> lock(notifierMutex);
    for (auto it = notifiers.begin(); it != notifiers.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = notifiers.erase(it);
        } else {
            ++it;
        }
    }
    auto notifier = std::make_shared<Notifier>();
    std::shared_ptr<Notifier> n = notifier;
    // The thread's last access is to its own record: the program may have closed the source,
    // this bridge included, inside the notification.
    try {
        notifier->thread = std::thread([this, n, notify] {
            bool send;
            {
                std::lock_guard<std::mutex> runs(runMutex);
                send = !closing && mainForm.load();
            }
            if (send)
                (this->*notify)(); // the program may disable and close the source in here
            n->done = true;
        });
    } catch (const std::exception&) {
        // No thread can be made (memory or thread limits): the notification leaves from this
        // thread rather than never, so the program still learns that the source wants to close.
        lock.unlock();
        consoleLog(LogChannel::Error, LogLevel::Always,
                   "no thread could be started for a notification: it is sent from the windows' thread");
        (this->*notify)();
        return;
    }
    notifiers.push_back(std::move(notifier));
}

void QT_UI::finishNotifiers()
{
    std::vector<std::shared_ptr<Notifier>> pending;
    {
        std::lock_guard<std::mutex> lock(notifierMutex);
        pending.swap(notifiers);
    }
    for (std::shared_ptr<Notifier>& n : pending) {
        if (n->thread.get_id() != std::this_thread::get_id()) {
            for (int i = 0; i < 500 && !n->done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (n->done.load()) {
                n->thread.join();
                continue;
            }
        }
        std::shared_ptr<Notifier> finished = n;
        gui::joinAtUnload(std::move(n->thread), [finished] { return finished->done.load(); });
    }
}

TW_UINT16 QT_UI::openUserInterface(TW_USERINTERFACE requestIn, bool setupOnlyIn)
{
    const TW_UINT16 base = CTWAIN_UI::openUserInterface(requestIn, setupOnlyIn);
    if (base != 0)
        return base;
    {
        std::lock_guard<std::mutex> lock(runMutex);
        closing = false;
    }
    if (!usesApplication) {
        if (!gui::acquire())
            return 1;
        usesApplication = true;
    }
    TW_UINT16 result = 1;
    gui::run([this, &result] { result = buildWindows(); });
    return result;
}

TW_UINT16 QT_UI::buildWindows()
{
    hostContainer = request().hParent ? makeHostContainer(request().hParent) : nullptr;
    auto* window = new (std::nothrow) MainForm(this, hostContainer);
    if (!window)
        return 1;
    window->setAttribute(Qt::WA_DeleteOnClose);
    mainForm = window;
    // Settings only: the operator's window, whatever "Show UI?" says; it never acquires.
    if (showUISetting() || setupOnly())
        window->show();
    return 0;
}

void QT_UI::closeUserInterface()
{
    CTWAIN_UI::closeUserInterface();
    finishRuns();
    gui::run([this] { deleteWindows(false); });
}

void QT_UI::deleteWindows(bool close)
{
    MainForm* window = mainForm.exchange(nullptr);
    QWidget* container = hostContainer;
    hostContainer = nullptr;
    if (window) {
        // No run touches the window any more (finishRuns): its destructor need not wait.
        window->idleFlag = true;
        if (close)
            window->close();
    }
    // A window whose About box or folder chooser is open: this runs inside that dialog's event
    // loop; the window deletes itself, with its container, when the dialog returns.
    if (window && window->runsModalDialog()) {
        window->detachFromBridge(container);
        return;
    }
    // Widgets belong to the windows' thread; an application whose thread this is not (a
    // disable sent from the acquisition thread's callback, a reopen from another thread of the
    // program) deletes them from its own loop, perhaps after this bridge is gone: the window
    // is orphaned first.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        delete window;
        delete container;
    } else {
        if (window) {
            window->orphan();
            window->deleteLater();
        }
        if (container)
            container->deleteLater();
    }
}

// Waits for the run's threads, at most kStopBoundMs after asking them to stop: an acquisition
// thread held in the detector or in a file must not hold the application's call for ever. One
// that does not end in time is detached and left behind (it no longer touches the windows), the
// failure is logged and leftThreadBehind() tells the connection, which then is never destroyed
// under that thread's feet.
void QT_UI::finishRuns()
{
    constexpr int kStopBoundMs = 15000;
    std::shared_ptr<Run> run;
    std::vector<std::shared_ptr<Run>> tasks;
    {
        std::lock_guard<std::mutex> lock(runMutex);
        closing = true;
        run = activeRun;
        tasks = backgroundRuns;
    }
    const bool onAcquisitionThread = run && run->onAcquisitionThread();
    // The stuck thread still runs code of this library and may never end: the library is
    // never unmapped under it.
    const auto leave = [this](Run& r) {
        std::lock_guard<std::mutex> lock(r.joinMutex);
        if (r.thread.joinable() && r.thread.get_id() != std::this_thread::get_id())
            r.thread.detach();
        leftBehind = true;
        const bool kept = platform::keepLibraryLoaded(reinterpret_cast<const void*>(&createQtUI));
        consoleLog(LogChannel::Error, LogLevel::Always,
                   std::string("an acquisition did not end within 15 s of being stopped: it is left behind") +
                       (kept ? ", and the source stays loaded until the program ends"
                             : ", and the source could not be kept loaded"));
    };
    if (run) {
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->detached = true;
        }
        if (onAcquisitionThread) {
            // The run ends when the callback returns and no longer touches the windows. Its
            // thread is joined by the run's own wait (acquisitionRun), which the close of this
            // bridge waits for: once the source is closed, no code of it runs on that thread,
            // and the library may be unloaded.
            return;
        }
        // Closed while an acquisition runs: stop it and let the acquisition thread leave the
        // connection before the windows go.
        for (int waited = 0; waited < kStopBoundMs && !run->waitDone(50); waited += 50)
            connection()->scanner().stopAcquisition();
        if (run->isDone())
            run->join();
        else
            leave(*run);
    }
    for (const std::shared_ptr<Run>& task : tasks) {
        if (task->onAcquisitionThread()) {
            // Closed from inside the run's own callback: it cannot wait for itself. Its thread
            // is joined once it has ended, at the library's unload at the latest.
            std::lock_guard<std::mutex> join(task->joinMutex);
            if (task->thread.joinable()) {
                std::shared_ptr<Run> finished = task;
                gui::joinAtUnload(std::move(task->thread), [finished] { return finished->isDone(); });
            }
            continue;
        }
        if (task->waitDone(kStopBoundMs))
            task->join();
        else
            leave(*task);
    }
    std::lock_guard<std::mutex> lock(runMutex);
    backgroundRuns.clear();
}

// The automatic start and Scan on the source's own thread wait for their acquisition on a
// thread of their own, never one of Qt's pool: a pool thread that cannot be started (memory
// pressure) would leave the run queued for ever; here the failure is seen and reported.
void QT_UI::startBackgroundRun()
{
    std::lock_guard<std::mutex> lock(runMutex);
    if (closing)
        return;
    backgroundRuns.erase(std::remove_if(backgroundRuns.begin(), backgroundRuns.end(),
                                        [](const std::shared_ptr<Run>& task) {
                                            if (!task->isDone())
                                                return false;
                                            task->join();
                                            return true;
                                        }),
                         backgroundRuns.end());
    auto task = std::make_shared<Run>();
    QT_UI* self = this;
    try {
        std::lock_guard<std::mutex> join(task->joinMutex);
        task->thread = std::thread([self, task] {
            {
                std::lock_guard<std::mutex> stateLock(task->mutex);
                task->acquisitionThread = std::this_thread::get_id();
            }
            self->acquireImage();
            task->finish();
        });
    } catch (const std::exception&) {
        connection()->scanner().reportFailure(kErrorAcquireImage, "no thread could be started for the acquisition");
        if (MainForm* window = mainForm.load())
            emit window->endProgress(false, 1);
        return;
    }
    backgroundRuns.push_back(task);
}

bool QT_UI::acquireImage()
{
    return mainForm.load() ? acquisitionRun(0) : CTWAIN_UI::acquireImage();
}

bool QT_UI::acquireNextImage()
{
    return mainForm.load() ? acquisitionRun(1) : CTWAIN_UI::acquireNextImage();
}

bool QT_UI::acquisitionRun(int mode)
{
    MainForm* window = mainForm.load();
    if (!window || setupOnly())
        return false;
    if (window->waitIdle(5000)) {
        emit window->endProgress(false, 1);
        return false;
    }
    const int remaining = connection()->scanner().documentsLeftCount();

    auto run = std::make_shared<Run>();
    {
        std::lock_guard<std::mutex> lock(runMutex);
        if (closing)
            return false;
        activeRun = run;
    }
    emit window->startProgress();

    // Decided now: once the acquisition thread runs, the window may go at any moment.
    const bool onWindowsThread = QThread::currentThread() == window->thread();
    ProfileName* dialog = window->progressDialog();
    CTWAINDS_FreeImage* conn = connection();
    CTWAIN_UI* self = this;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        if (run->detached) {
            run->finish(); // closed before the acquisition started
            std::lock_guard<std::mutex> runs(runMutex);
            if (activeRun == run)
                activeRun.reset();
            return false;
        }
    }
    try {
        std::lock_guard<std::mutex> lock(run->joinMutex);
        run->thread = std::thread([run, mode, dialog, conn, self] {
            {
                std::lock_guard<std::mutex> stateLock(run->mutex);
                run->acquisitionThread = std::this_thread::get_id();
            }
            bool result = false;
            try {
                result = mode == 1 ? conn->scanner().acquireFrame() : conn->prepareAndAcquire();
            } catch (const std::exception&) { // out of memory, or no thread for the image functions
                conn->scanner().reportFailure(kErrorAcquireImage, "out of memory for the acquisition");
            }
            if (result) {
                bool stopped;
                {
                    std::lock_guard<std::mutex> stateLock(run->mutex);
                    stopped = run->detached || dialog->stopRequested();
                }
                if (stopped)
                    result = false;
                else if (mode == 0) {
                    const bool sent = conn->notifyTransferReady(); // the application may re-enter here
                    // A close inside the callback detached the run and may have deleted the
                    // bridge: then nothing of it is touched any more.
                    std::lock_guard<std::mutex> stateLock(run->mutex);
                    if (!run->detached)
                        self->setAnnounced(sent);
                }
            }
            run->result = result;
            run->finish(); // the thread's last access to the run
        });
    } catch (const std::exception&) { // no thread can be made (memory or thread limits)
        connection()->scanner().reportFailure(kErrorAcquireImage, "no thread could be started for the acquisition");
        run->finish();
    }

    if (onWindowsThread) {
        while (!run->isDone()) {
            QCoreApplication::processEvents();
            QThread::msleep(200);
        }
    } else {
        while (!run->waitDone(200)) {
        }
    }
    run->join();
    const bool result = run->result;
    {
        std::lock_guard<std::mutex> lock(runMutex);
        if (activeRun == run)
            activeRun.reset();
    }
    std::lock_guard<std::mutex> lock(run->mutex);
    if (run->detached)
        return false; // the windows are going or gone
    emit window->endProgress(result, remaining);
    if (result && remaining <= 1) {
        const QString product = QString::fromLatin1(connection()->appIdentity().ProductName);
        if (product.contains("XnView") || product.contains("IrfanView"))
            window->closePendingFlag = true;
    }
    return result;
}

int QT_UI::showMessageBox(const std::string& text, const std::string& caption)
{
    int result = 0;
    gui::run([&] {
        QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption.c_str()), QString::fromLocal8Bit(text.c_str()),
                        QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        result = box.exec();
    }, -1); // the operator's answer: as long as it takes
    return result;
}

// The source's own thread delivers its events itself. A host's application delivers the
// windows' messages from its own loop; only what was posted for this thread is sent here, never
// the host's own messages nested inside its call to the DSM.
bool QT_UI::processHostEvent(pTW_EVENT)
{
    if (gui::ownThread())
        return false;
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        QCoreApplication::sendPostedEvents(nullptr, 0);
    return false;
}

void QT_UI::imageTransferred()
{
    gui::run([this] {
        MainForm* window = mainForm.load();
        if (!window)
            return;
        window->imageTransferredFlag = true;
        window->closeIfPending();
    });
}

void QT_UI::sendHeldCloseRequest()
{
    gui::run([this] {
        if (MainForm* window = mainForm.load())
            window->postHeldClose();
    });
}

// A notification that waits for the application's next event (a DSM without entry points).
void QT_UI::wakeForDeferredNotification()
{
    gui::wakeWindowsThread();
}

CTWAIN_UI* createQtUI(CTWAINDS_FreeImage* connection)
{
    return new (std::nothrow) QT_UI(connection);
}

void destroyQtUI(UserInterfacePort* ui)
{
    delete static_cast<CTWAIN_UI*>(ui);
}
