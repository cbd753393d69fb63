#pragma once

// QT_UI: the bridge with windows. It creates a QApplication when the host process has none,
// builds the main window as a child of the application's window, runs every acquisition on a
// thread of its own while the calling thread keeps processing events, and persists the
// "Show UI" setting in "datasource.ini".

#include "ui/twain_ui.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class MainForm;
class QApplication;
class QWidget;

class QT_UI : public CTWAIN_UI {
public:
    explicit QT_UI(CTWAINDS_FreeImage* connection);
    ~QT_UI() override;

    TW_UINT16 openUserInterface(TW_USERINTERFACE request, bool setupOnly, bool indicators) override;
    void closeUserInterface() override;
    bool acquireImage() override;
    bool acquireNextImage() override;
    int showMessageBox(const std::string& text, const std::string& caption) override;
    bool processHostEvent(pTW_EVENT event) override;
    void imageTransferred() override;

    // Runs one acquisition (mode 0: prepareAndAcquire and announce; mode 1: the next document)
    // on a detached thread while this thread processes events in 200 ms steps.
    bool acquisitionRun(int mode);

    MainForm* mainWindow() const { return mainForm; }
    QString iniPath;
    // The automatic start's task on the pool thread ("Show UI?" off), kept so that closing the
    // user interface can wait for it before the windows go.
    QFuture<void> automaticStart;

private:
    struct Run;
    void deleteWindows();
    // Refuses new runs, stops the one in progress and waits until neither its acquisition
    // thread nor the automatic start touches the windows or the connection any more.
    void finishRuns();

    MainForm* mainForm = nullptr;
    QWidget* hostContainer = nullptr;
    QApplication* ownedApplication = nullptr;
    int applicationArgc = 0;
    // The run in progress, shared with its acquisition thread, so that a disable during a run
    // can stop it and wait for the thread to leave the connection.
    std::shared_ptr<Run> activeRun;
    bool closing = false;
    std::mutex runMutex; // guards activeRun and closing
};
