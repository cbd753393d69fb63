#pragma once

// QT_UI: the bridge with windows. It builds the main window as a child of the application's
// window, in the process's Qt application (the host's, or the source's own: gui_application.h),
// runs every acquisition on a thread of its own, and persists the "Show UI" setting in
// "datasource.ini". Which thread runs what: the comment at the top of qt_ui.cpp.

#include "ui/twain_ui.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class MainForm;
class QWidget;

class QT_UI : public CTWAIN_UI {
public:
    explicit QT_UI(CTWAINDS_FreeImage* connection);
    ~QT_UI() override;

    TW_UINT16 openUserInterface(TW_USERINTERFACE request, bool setupOnly) override;
    void closeUserInterface() override;
    bool acquireImage() override;
    bool acquireNextImage() override;
    int showMessageBox(const std::string& text, const std::string& caption) override;
    bool processHostEvent(pTW_EVENT event) override;
    void imageTransferred() override;
    bool leftThreadBehind() const override { return leftBehind.load(); }
    void sendHeldCloseRequest() override;
    void wakeForDeferredNotification() override;

    // Runs one acquisition (mode 0: prepareAndAcquire and announce; mode 1: the next document)
    // on a detached thread and waits for it; on the windows' thread it keeps processing events
    // in 200 ms steps meanwhile.
    bool acquisitionRun(int mode);
    // On the windows' thread: runs acquireImage on a thread of its own (the automatic start, and Scan
    // when the windows have a thread of their own, which must never wait for an acquisition).
    // Closing the user interface waits for these runs.
    void startBackgroundRun();

    // A notification the windows send (MSG_CLOSEDSREQ, MSG_CLOSEDSOK), called on the windows'
    // thread: where that thread is the source's own, it never calls into the program, and the
    // notification leaves from a thread of this connection's own, which ends when the
    // callback returns and is waited for when the connection closes. Elsewhere it leaves from
    // the windows' event loop. Nothing is sent once the windows are closing.
    void notifyFromWindows(void (CTWAIN_UI::*notify)());

    MainForm* mainWindow() const { return mainForm.load(); }

private:
    QString iniPath;
    bool showUIAtStart = true; // "Progress/ShowUI" as read when the connection began
    struct Run;
    TW_UINT16 buildWindows();
    // On the windows' thread: deletes the main window and the container.
    void deleteWindows(bool close);
    // Refuses new runs, detaches the one in progress from the windows and, unless called from
    // its own acquisition thread, stops it and waits until neither it nor a background run
    // touches the windows or the connection any more.
    void finishRuns();

    std::atomic<MainForm*> mainForm{nullptr};
    QWidget* hostContainer = nullptr;
    // True from the first successful enable: this bridge is one of the application's users.
    bool usesApplication = false;
    std::mutex runMutex; // guards the three below
    std::shared_ptr<Run> activeRun;
    std::vector<std::shared_ptr<Run>> backgroundRuns;
    bool closing = false;
    // A run's thread did not end within its bound at a close and was left running.
    std::atomic<bool> leftBehind{false};

    struct Notifier;
    // Waits for the notification threads (a while, for a callback that does not return at
    // once); one that sent the notification this close runs in, or that does not finish in
    // time, is joined at the library's unload.
    void finishNotifiers();
    std::mutex notifierMutex; // guards `notifiers`
    std::vector<std::shared_ptr<Notifier>> notifiers; // shared with their threads
};
