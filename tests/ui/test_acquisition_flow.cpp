// The acquisition flow of the windows against the virtual sensor: Scan, Stop, progress,
// several documents, a run that finds the previous one busy, and a disable during a run.

#include "ui_fixture.h"
#include "ui/profilename.h"
#include "ui_profilename.h"
#include "ui_qt_mainform.h"

#include "device/scanner_kestrix.h"
#include "platform/platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using uitest::Connection;

// Gives each test a newly made virtual sensor, listed in workdir_path.txt, and a timer that
// answers message boxes. A test that needs another sensor state or simulation setting changes it
// after SetUp and before its own call of open(). The windows are reached through window(), which
// is null again after a disable, so dialog() and status() must not be used from then on.
class Flow : public Connection {
protected:
    void SetUp() override
    {
        Connection::SetUp();
        platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");
        platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "100");
        sensor = root.path() + "/sensor";
        // A failure here leaves SetUp at once, and googletest then skips the test body but still
        // runs TearDown.
        ASSERT_EQ(platform::runProgram(platform::environment("KESTRIX_OUT_DIR", ".") + "/kestrix-sensor",
                                       {"init", sensor.toStdString(), "--size", "1"}, platform::ProgramOptions::quiet()),
                  0);
        uitest::writeText(dsFolder + "/workdir_path.txt", sensor + "\n");
        // Any message box that would wait for the operator is answered, and counted.
        boxes = 0;
        // A modal box runs its own event loop and holds up the code that opened it, so the test
        // cannot close it in sequence. Timers still fire in that loop, and accept() lets the
        // blocked call return.
        watchdog = new QTimer;
        QObject::connect(watchdog, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        watchdog->start(50);
    }
    void TearDown() override
    {
        // Goes before the base teardown, so that no tick runs during it. It is still null if SetUp
        // stopped early, and deleting null does nothing.
        delete watchdog;
        Connection::TearDown();
        platform::unsetEnvironment("KESTRIX_SIM_AUTO_SHOT_MS");
    }

    ProfileName* dialog() const { return window()->progressDialog(); }
    QString status() const { return dialog()->form()->label_Status->text(); }
    // Runs `step` on the host thread every 50 ms while the test waits inside the acquisition.
    QTimer* every50ms(std::function<void()> step)
    {
        // The window owns the timer, so callers need not delete it, but open() has to come first.
        auto* t = new QTimer(window());
        QObject::connect(t, &QTimer::timeout, step);
        t->start(50);
        return t;
    }

    QString sensor;
    int boxes = 0;
    QTimer* watchdog = nullptr;
};

TEST_F(Flow, ScanAcquiresAnnouncesAndShowsThePreview)
{
    open();
    int busySeen = 0, barSeen = 0;
    // These states are gone by the time the click returns, so they are sampled during the run. A
    // maximum of 0 is how QProgressBar shows a busy indicator, which tells the wait at progress 6
    // from the counted steps on the bar of 12.
    every50ms([&] {
        const int p = scanner().progressValue();
        const int max = dialog()->form()->progressBar->maximum();
        if (p == 6 && max == 0)
            ++busySeen;
        if (p >= 7 && max == 12)
            ++barSeen;
    });
    window()->form()->pPushButton_Scan->click();
    pump(300);
    EXPECT_EQ(scanner().lastError(), 0);
    EXPECT_GT(busySeen, 0) << "progress 6: busy indicator";
    EXPECT_EQ(dialog()->windowTitle(), "Tavrendel Kestrix #1");
    EXPECT_EQ(status(), "Waiting to transfer image");
    EXPECT_FALSE(dialog()->form()->label_Image->isHidden()) << "preview shown";
    EXPECT_TRUE(window()->isVisible()) << "main window back after the last document";
    EXPECT_TRUE(window()->idleFlag.load());
    EXPECT_EQ(boxes, 0);
    EXPECT_GT(barSeen, 0) << "progress 7 and up: the bar of 12";
}

TEST_F(Flow, StopDuringTheExposureWaitClosesWithoutErrorBox)
{
    // Replaces the 300 from SetUp: the run has to stay at progress 6 until the timer step clicks
    // Cancel.
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "0");
    open();
    bool pressed = false;
    QString statusAfterStop;
    every50ms([&] {
        // Progress may still be 6 on the next tick, so the flag keeps Cancel to a single click.
        if (!pressed && scanner().progressValue() == 6) {
            pressed = true;
            dialog()->form()->buttonBoxCanel->button(QDialogButtonBox::Cancel)->click();
            // Read right after the click, before the end of the run can put another text there.
            statusAfterStop = status();
        }
    });
    window()->form()->pPushButton_Scan->click();
    pump(400);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(statusAfterStop, "Stopping acquisition");
    EXPECT_EQ(scanner().lastError(), -9);
    EXPECT_EQ(boxes, 0) << "no error box after Stop";
    EXPECT_GE(uitest::closeRequests().load(), 1) << "MSG_CLOSEDSREQ follows";
}

TEST_F(Flow, FailedAcquisitionShowsTheWarning)
{
    // Without this gain file the run has to fail with -3. The watchdog accepts the warning, so
    // boxes ends at exactly 1.
    QFile::remove(sensor + "/Correct/Default/Gain.gn");
    open();
    window()->form()->pPushButton_Scan->click();
    pump(300);
    EXPECT_EQ(scanner().lastError(), -3);
    EXPECT_EQ(boxes, 1);
}

TEST_F(Flow, ThreeDocumentsCountDown)
{
    open();
    QStringList titles;
    // The title is read at the moment of the signal, since the next document replaces it.
    QObject::connect(window(), &MainForm::startProgress, [&] { titles << dialog()->windowTitle(); });
    scanner().setDocumentCount(3);
    for (int document = 0; document < 3; ++document) {
        EXPECT_TRUE(bridge()->acquireNextImage());
        pump(100);
        // Expected to be visible after documents 0 and 1 and hidden after 2, the last.
        EXPECT_EQ(dialog()->isVisible(), document < 2) << "the dialog stays up between documents";
    }
    EXPECT_EQ(titles, (QStringList{"Tavrendel Kestrix #3", "Tavrendel Kestrix #2", "Tavrendel Kestrix #1"}));
}

TEST_F(Flow, RunGivesUpWhenThePreviousIsBusyForMoreThanFiveSeconds)
{
    open();
    // Plays a previous run that has not finished. The test does not set the flag back during the
    // call, so acquireImage can only return by giving up.
    window()->idleFlag = false;
    bool ended = false;
    QObject::connect(window(), &MainForm::endProgress, [&](bool ok, int remaining) {
        // Each signal overwrites the result, so the last one decides: it must report failure with
        // the one document still outstanding.
        ended = !ok && remaining == 1;
    });
    EXPECT_FALSE(bridge()->acquireImage());
    pump(50);
    EXPECT_TRUE(ended);
    window()->idleFlag = true;
}

TEST_F(Flow, DisableDuringARunStopsItSafely)
{
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "0");
    uitest::writeText(dsFolder + "/datasource.ini", "[Progress]\nShowUI=0\n");
    open();
    // "Show UI?" off: the run starts by itself on a pool thread and waits for the exposure.
    for (int i = 0; i < 100 && scanner().progressValue() != 6; ++i)
        pump(50);
    // The wait above ends after 100 rounds even if the exposure state never comes. Without a run
    // in progress the disable below would prove nothing, so the test stops here.
    ASSERT_EQ(scanner().progressValue(), 6);
    TW_USERINTERFACE request{};
    EXPECT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request), TWRC_SUCCESS);
    EXPECT_EQ(window(), nullptr);
    pump(500); // the pool thread's run ends without touching the deleted windows
    EXPECT_NE(QCoreApplication::instance(), nullptr) << "the host's own application is left alone";
}

} // namespace
