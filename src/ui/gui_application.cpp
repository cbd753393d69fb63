// The process-wide Qt application of the windows: the host's, or the source's own on a thread
// of its own (Windows: on the host's thread).

#include "ui/gui_application.h"

#include "common/console_log.h"
#include "platform/platform.h"

#include <QApplication>
#ifndef _WIN32
// Qt's record of its main thread, which the source's user-interface thread hands back when it
// ends (forgetMainThread).
#include <QtCore/private/qcoreapplication_p.h>
#include <QtCore/private/qobject_p.h>
#endif
#include <QMetaObject>
#include <QPixmapCache>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace gui {
namespace {

#ifdef _WIN32
constexpr bool kOwnThread = false;
#else
constexpr bool kOwnThread = true;
#endif

enum class Owner { None, Host, Source };

// The source's own user-interface thread runs one application at a time: it waits without
// Qt until a first user needs one, runs the application's event loop until the last user lets
// go, deletes the application and waits again. The thread itself stays until the library is
// unloaded: Qt binds process-wide objects (its pixmap cache, for one) to the thread that first
// ran an application, and a second thread would leave them without an event loop.
// Launching: the thread has not yet made itself Qt's main thread.
enum class Phase { Launching, Idle, Starting, Running, Stopping, Failed, Quit };

struct State {
    // acquire, release and unload one at a time: a new application is never created while the
    // previous one is still being deleted.
    std::mutex lifecycle;
    int users = 0;
    Owner owner = Owner::None;
    QApplication* application = nullptr; // the source's own, on the host's thread (Windows)
    int argc = 0;                        // the application refers to it as long as it lives
    // The source's own application (Windows) whose last user let go on another thread than
    // the application's: kept until a call on its own thread deletes it, or the next user
    // takes it on (collectParkedApplication, acquire).
    bool parked = false;
    // The source's own application that was not deleted because Qt's pool threads were still
    // busy: the next acquire takes it on. Set on the user-interface thread before it goes idle.
    std::atomic<bool> kept{false};

    std::thread thread;     // the source's own user-interface thread
    std::mutex phaseMutex;  // `phase`, handed between the thread and acquire/release
    std::condition_variable phaseChanged;
    Phase phase = Phase::Launching;
    std::atomic<bool> claimed{false}; // claimMainThread has run
    std::atomic<void (*)()> teardownAtExit{nullptr};

    void setPhase(Phase next)
    {
        std::lock_guard<std::mutex> lock(phaseMutex);
        phase = next;
        phaseChanged.notify_all();
    }
    // Waits until the phase is none of `busy`; returns it.
    template <typename... P>
    Phase waitWhile(P... busy)
    {
        std::unique_lock<std::mutex> lock(phaseMutex);
        phaseChanged.wait(lock, [&] { return ((phase != busy) && ...); });
        return phase;
    }
};

// A plain pointer, not a static object: the library's unload ends the thread explicitly
// (shutDownAtUnload) before it frees the state, and static objects would be gone by then.
std::atomic<State*> theState{nullptr};
std::mutex theStateMutex;

State& state()
{
    if (State* s = theState.load(std::memory_order_acquire))
        return *s;
    std::lock_guard<std::mutex> lock(theStateMutex);
    if (!theState.load())
        theState.store(new State, std::memory_order_release);
    return *theState.load();
}

// The user-interface thread's object through which work is carried to it; null while no
// application runs there.
std::atomic<QObject*> context{nullptr};
// State::parked, read without the lock by every call.
std::atomic<bool> applicationParked{false};
std::atomic<std::thread::id> uiThreadId{};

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
    const QString lower = QString::fromLocal8Bit(file.c_str()).toLower();
    const QString sep{QChar(platform::pathSeparator())};
    if (!lower.contains(sep + "twain_32" + sep) && !lower.contains(sep + "twain_64" + sep))
        return;
    const QString path = QString::fromLocal8Bit(file.c_str());
    QCoreApplication::addLibraryPath(path.left(path.lastIndexOf(sep)));
}

// While the source's own application runs on its thread, two kinds of Qt's warnings of that
// thread are expected and go to the log file only, not to the program's console:
// - that this is not the process's first thread, which is the point of that thread;
// - after a first user-interface thread has ended (the library unloaded and loaded again):
//   Qt's process-wide plug-in objects and its pixmap cache stay bound to that first thread,
//   which no thread can move them from, so their moves to the new thread and the cache's
//   expiry timer are refused. They work as they are: the plug-ins are only asked to create
//   (image readers, the platform), and the cache is bounded by its size and emptied at the
//   end of each application.
// Everything else, and every message of the program's own threads, goes on as before.
QtMessageHandler previousHandler = nullptr;

bool expectedOnTheSourcesThread(const QString& message)
{
    return message.startsWith("WARNING: QApplication was not created in the main() thread") ||
           message.startsWith("QObject::moveToThread: Current thread") ||
           message.startsWith("Cannot move to target thread") ||
           message.startsWith("QObject::startTimer: Timers can only be used with threads started with QThread");
}

void sourceThreadMessages(QtMsgType type, const QMessageLogContext& where, const QString& message)
{
    if (std::this_thread::get_id() == uiThreadId.load() && expectedOnTheSourcesThread(message)) {
        consoleLog(LogChannel::Error, LogLevel::Verbose, message.trimmed().toLocal8Bit().toStdString(),
                   LogPrefix::None);
        return;
    }
    if (previousHandler)
        previousHandler(type, where, message);
    else
        consoleLog(LogChannel::Error, LogLevel::Always,
                   qFormatLogMessage(type, where, message).toLocal8Bit().toStdString(), LogPrefix::None);
}

// From before the application is created until it is deleted, on the user-interface thread.
void quietTheSourcesThread()
{
    previousHandler = qInstallMessageHandler(sourceThreadMessages);
}

void restoreMessageHandler()
{
    const QtMessageHandler current = qInstallMessageHandler(previousHandler);
    if (current != sourceThreadMessages)
        qInstallMessageHandler(current); // the program installed one of its own meanwhile
    previousHandler = nullptr;
}

QApplication* createApplication(int& argc)
{
    addTwainFolderToLibraryPaths();
    // Must precede the application object, or Qt ignores it.
    QCoreApplication::setAttribute(Qt::AA_PluginApplication);
    argc = 0;
    return new (std::nothrow) QApplication(argc, nullptr);
}

// Qt's pool threads must be gone before the application is deleted (its destructor waits for
// them without a bound) and the library may be unloaded; none runs the source's own work (its
// runs have threads of their own), so they end at once. When one is still busy after the bound
// (15 s, as a disable waits for a stuck acquisition) the application is not deleted under it:
// it is kept for the next user, the failure reported, and the program's close goes on. False
// then.
bool waitForPoolThreads()
{
    constexpr int kPoolBoundMs = 15000;
    if (QThreadPool::globalInstance()->waitForDone(kPoolBoundMs))
        return true;
    consoleLog(LogChannel::Error, LogLevel::Always,
               "Qt's pool threads did not end within 15 s of the windows' last close: the application is kept");
    return false;
}

// When the user-interface thread ends (the library is unloaded, or the program exits with it
// loaded), Qt's objects of the process that live on it (its plug-in loaders, its pixmap cache)
// keep its thread data alive, and with it Qt's record that the thread is Qt's main thread. The
// record goes: a source loaded again then makes its new thread Qt's main thread, and Qt's own
// exit-time clean-up does not release the thread data a second time under those objects.
void forgetMainThread()
{
#ifndef _WIN32
    QCoreApplicationPrivate::theMainThread.testAndSetRelease(QThread::currentThread(), nullptr);
#endif
}

// A program that exits with the source loaded must have the source torn down (its
// acquisitions stopped, its windows and their thread ended) before Qt's process-wide objects
// (the application's record, font and text tables, ...) are destroyed, or the windows' thread
// runs into them while they go. Qt creates them when first needed and destroys them at exit in
// the reverse order; nothing registered with atexit is sure to come first. The program's main
// thread, which calls exit(), runs its thread-exit destructors before all of that: a plain
// QObject is given to Qt's own deleter there, and its destruction carries the teardown. The
// object and the registration belong to Qt's library, which stays loaded: at the unload the
// teardown is disconnected from the object, and the program's exit then deletes a bare QObject.
// (When the main thread ends without exit(), through pthread_exit, the same runs then.)
QObject* exitWatch = nullptr; // on the program's main thread; guarded by State::lifecycle

void watchProgramExit(void (*teardown)())
{
#ifndef _WIN32
    if (!teardown || !platform::isProcessMainThread())
        return;
    // One object for the process, kept as a child of Qt's object for the program's main thread:
    // a source loaded again finds it there and connects its own teardown.
    static const char* const kName = "kestrix-exit-watch";
    QThread* self = QThread::currentThread();
    QObject* watch = self->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    if (!watch) {
        watch = new QObject(self);
        watch->setObjectName(QString::fromLatin1(kName));
        if (!platform::runFirstAtThreadExit(reinterpret_cast<void (*)(void*)>(&qDeleteInEventHandler), watch,
                                            &QObject::staticMetaObject)) {
            delete watch;
            return;
        }
    }
    QObject::connect(watch, &QObject::destroyed, [teardown] { teardown(); });
    exitWatch = watch;
#else
    (void)teardown;
#endif
}

void unwatchProgramExit()
{
    if (exitWatch)
        QObject::disconnect(exitWatch, nullptr, nullptr, nullptr);
    exitWatch = nullptr;
}

// Where the program exits from another thread than its first: the teardown also runs among the
// atexit handlers, registered after each new connection's and application's first use of Qt.
void registerTeardownAtExit(State& s)
{
    if (void (*teardown)() = s.teardownAtExit.load())
        platform::runAtExitOrUnload(teardown);
}

// The user-interface thread: each application is created, runs its event loop and is deleted
// here. Qt's pool threads (the automatic starts) are gone before an application is deleted.
void threadMain()
{
    State& s = state();
    uiThreadId = std::this_thread::get_id();
    QApplication* kept = nullptr; // not deleted under a busy pool thread: serves the next start
    // Qt takes the first thread that asks for its thread data as its main thread, whose event
    // dispatcher the X connection's reader wakes for input: this one, before anything else of
    // the source touches Qt.
    QThread::currentThread();
    s.setPhase(Phase::Idle);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.phaseMutex);
            s.phaseChanged.wait(lock, [&] { return s.phase == Phase::Starting || s.phase == Phase::Quit; });
            if (s.phase == Phase::Quit) {
                forgetMainThread();
                return;
            }
        }
        quietTheSourcesThread();
        QApplication* application = kept ? kept : createApplication(s.argc);
        kept = nullptr;
        if (!application) {
            restoreMessageHandler();
            s.setPhase(Phase::Failed);
            continue;
        }
        registerTeardownAtExit(s);
        // The windows come and go with the connections, never with the last window.
        application->setQuitOnLastWindowClosed(false);
        auto* carrier = new QObject;
        context = carrier;
        s.setPhase(Phase::Running);
        application->exec();
        context = nullptr;
        delete carrier;
        const bool poolDone = waitForPoolThreads();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Qt's pixmap cache lives on, bound to this thread, with its expiry timer: stopped
        // here, on its thread, rather than by its destructor at the program's exit.
        QPixmapCache::clear();
        if (poolDone)
            delete application;
        else
            kept = application;
        restoreMessageHandler();
        s.kept = !poolDone;
        s.setPhase(Phase::Idle);
    }
}

// Asks the user-interface thread's application to leave its event loop and waits until it is
// deleted, unless called on that thread itself: then it goes once the current event is
// handled, and the next start waits for that.
void stopApplication(State& s)
{
    if (QObject* carrier = context.load())
        QMetaObject::invokeMethod(carrier, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    {
        std::lock_guard<std::mutex> lock(s.phaseMutex);
        if (s.phase == Phase::Running)
            s.phase = Phase::Stopping;
    }
    if (std::this_thread::get_id() != uiThreadId.load())
        s.waitWhile(Phase::Stopping);
}

// The source's own application (Windows), deleted on its own thread with what its windows
// left behind.
void deleteOwnApplication(State& s)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::exit(0);
    const bool poolDone = waitForPoolThreads();
    // Windows handed to deleteLater outside an event loop (a disable from the acquisition
    // thread's callback or from another thread): the application's end would only destroy
    // their native windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!poolDone) {
        s.kept = true;
        return;
    }
    delete s.application;
    s.application = nullptr;
}

bool startApplication(State& s)
{
    if (!s.thread.joinable())
        s.thread = std::thread(threadMain);
    s.waitWhile(Phase::Launching, Phase::Stopping);
    s.setPhase(Phase::Starting);
    if (s.waitWhile(Phase::Starting) == Phase::Running)
        return true;
    s.setPhase(Phase::Idle);
    return false;
}

} // namespace

void claimMainThread(void (*teardownAtExit)())
{
    State& s = state();
    if (!kOwnThread || s.claimed.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(s.lifecycle);
    if (s.claimed.load(std::memory_order_relaxed))
        return;
    s.teardownAtExit = teardownAtExit;
    // A host with an application of its own keeps its windows on its GUI thread.
    if (!QCoreApplication::instance() && !s.thread.joinable()) {
        s.thread = std::thread(threadMain);
        s.waitWhile(Phase::Launching);
    }
    if (s.thread.joinable())
        watchProgramExit(teardownAtExit); // after the thread became Qt's main thread
    s.claimed.store(true, std::memory_order_release);
}

bool acquire()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lifecycle);
    if (s.users > 0) {
        ++s.users;
        return true;
    }
    if (kOwnThread && s.thread.joinable())
        s.waitWhile(Phase::Stopping); // the previous application is still being deleted
    if (s.parked || s.kept) {
        // The source's own application, not deleted: used again (on its own thread, whose
        // event loop runs it again).
        s.parked = false;
        s.kept = false;
        applicationParked = false;
        if (kOwnThread && !startApplication(s))
            return false;
        s.owner = Owner::Source;
        s.users = 1;
        return true;
    }
    if (QCoreApplication::instance()) {
        if (!qtVersionAtLeast59())
            return false;
        s.owner = Owner::Host;
    } else if (kOwnThread) {
        if (!startApplication(s))
            return false;
        s.owner = Owner::Source;
    } else {
        s.application = createApplication(s.argc);
        if (!s.application)
            return false;
        // Qt makes the hidden window that wakes it for posted events and timers only on its
        // first pass of events: after this one, the host's own message loop serves them, also
        // for an application that never sends DAT_EVENT.
        QCoreApplication::processEvents();
        s.owner = Owner::Source;
    }
    s.users = 1;
    return true;
}

void release()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lifecycle);
    if (s.users == 0 || --s.users > 0)
        return;
    const Owner owner = s.owner;
    s.owner = Owner::None;
    if (owner != Owner::Source)
        return;
    if (kOwnThread) {
        stopApplication(s);
        return;
    }
    // The application and its windows belong to the program's thread that made them, and
    // Windows lets no other thread destroy a thread's windows: deleted from another thread of
    // the program (a reopen that closes the connection another thread enabled), the event
    // dispatcher's hidden window would outlive the dispatcher and receive its next message
    // there. The application waits for its own thread.
    if (s.application->thread() != QThread::currentThread()) {
        s.parked = true;
        applicationParked = true;
        consoleLog(LogChannel::Output, LogLevel::Verbose,
                   "the windows' application is deleted by the next call of the thread it runs on");
        return;
    }
    deleteOwnApplication(s);
}

void collectParkedApplication()
{
    if (kOwnThread || !applicationParked.load())
        return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lifecycle);
    if (!s.parked || s.application->thread() != QThread::currentThread())
        return;
    s.parked = false;
    applicationParked = false;
    deleteOwnApplication(s);
}

bool ownThread()
{
    return context.load() != nullptr;
}

bool hasOwnThread()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lifecycle);
    return s.thread.joinable();
}

bool onOwnThread()
{
    return context.load() != nullptr && uiThreadId.load() == std::this_thread::get_id();
}

// The hand-over to the user-interface thread goes through Qt's event queue. Its locks are Qt's
// own, which ThreadSanitizer does not see: this mutex, released by the sender after the work is
// prepared and taken by the receiver before it runs (and the other way round for the answer),
// makes the order visible. It is never held while work runs.
std::mutex& handOver()
{
    static std::mutex m;
    return m;
}

bool run(const std::function<void()>& work, int timeoutMs)
{
    QObject* carrier = context.load();
    if (!carrier || onOwnThread()) {
        work();
        return true;
    }
    // The hand-over outlives this call when the thread does not take the work in time: the
    // work is then abandoned and never runs (it refers to the caller's objects); work the
    // thread has started is always waited for.
    struct HandOver {
        std::condition_variable finished;
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    auto state = std::make_shared<HandOver>();
    {
        std::lock_guard<std::mutex> lock(handOver());
    }
    QMetaObject::invokeMethod(
        carrier,
        [state, &work] {
            {
                std::lock_guard<std::mutex> lock(handOver());
                if (state->abandoned)
                    return;
                state->started = true;
            }
            work();
            std::lock_guard<std::mutex> lock(handOver());
            state->done = true;
            state->finished.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(handOver());
    const auto taken = [&] { return state->started || state->done; };
    if (timeoutMs < 0)
        state->finished.wait(lock, [&] { return state->done; });
    else if (!state->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), taken))
        state->abandoned = true;
    if (state->abandoned) {
        lock.unlock();
        consoleLog(LogChannel::Error, LogLevel::Always,
                   "the windows' thread did not answer within " + std::to_string(timeoutMs / 1000) +
                       " s: the call goes on without it");
        return false;
    }
    state->finished.wait(lock, [&] { return state->done; });
    return true;
}

void renewTeardownAtExit()
{
    if (kOwnThread)
        registerTeardownAtExit(state());
}

void post(std::function<void()> work)
{
    QObject* target = context.load();
    if (!target)
        target = QCoreApplication::instance();
    if (!target) {
        work();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(handOver());
    }
    QMetaObject::invokeMethod(
        target,
        [work = std::move(work)] {
            {
                std::lock_guard<std::mutex> lock(handOver());
            }
            work();
        },
        Qt::QueuedConnection);
}

namespace {
struct Finishing {
    std::thread thread;
    std::function<bool()> finished;
};
// Plain statics: still there when the library's own static objects are destroyed at unload.
std::mutex finishingMutex;
std::vector<Finishing>* finishingThreads = nullptr;
} // namespace

void joinFinishedThreads()
{
    std::vector<Finishing> ended;
    {
        std::lock_guard<std::mutex> lock(finishingMutex);
        if (!finishingThreads)
            return;
        std::vector<Finishing>& kept = *finishingThreads;
        for (auto it = kept.begin(); it != kept.end();) {
            if (it->thread.get_id() != std::this_thread::get_id() && it->finished()) {
                ended.push_back(std::move(*it));
                it = kept.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done with their work: only their last steps remain.
    for (Finishing& f : ended)
        f.thread.join();
}

void joinAtUnload(std::thread thread, std::function<bool()> finished)
{
    joinFinishedThreads();
    std::lock_guard<std::mutex> lock(finishingMutex);
    if (!finishingThreads)
        finishingThreads = new std::vector<Finishing>;
    finishingThreads->push_back(Finishing{std::move(thread), std::move(finished)});
}

void wakeWindowsThread()
{
    QObject* target = context.load();
    if (!target)
        target = QCoreApplication::instance();
    if (target)
        QMetaObject::invokeMethod(target, [] {}, Qt::QueuedConnection);
}

void shutDownAtUnload()
{
    std::unique_ptr<std::vector<Finishing>> finishing;
    {
        std::lock_guard<std::mutex> lock(finishingMutex);
        finishing.reset(finishingThreads);
        finishingThreads = nullptr;
    }
    if (finishing) {
        for (Finishing& f : *finishing) {
            if (f.thread.get_id() == std::this_thread::get_id())
                f.thread.detach(); // unloaded from inside that very notification: nothing can wait
            else if (f.thread.joinable())
                f.thread.join();
        }
    }
    State& s = state();
    bool detached = false;
    {
        std::lock_guard<std::mutex> lock(s.lifecycle);
        unwatchProgramExit();
        if (s.thread.joinable()) {
            stopApplication(s);
            s.setPhase(Phase::Quit);
            detached = std::this_thread::get_id() == s.thread.get_id();
            if (detached)
                s.thread.detach(); // unloaded from its own thread: nothing can wait for it
            else
                s.thread.join();
        }
    }
    // Nothing of the source runs any more (unless it was unloaded from its own thread, which
    // still runs on this state): the state goes with the library.
    if (!detached)
        delete theState.exchange(nullptr);
}

} // namespace gui
