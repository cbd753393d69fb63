// The acquisition flow of the windows against the virtual sensor: Scan, Stop, progress, the
// error box, several documents, a run that finds the previous one busy, and a disable during a
// run. Registered twice: in a host with its own Qt application and event loop, and in an
// application without Qt, where the windows live on the source's own user-interface thread.

#include "tests/src/ui/ui_fixture.h"
#include "ui/profilename.h"
#include "ui_profilename.h"
#include "ui_qt_mainform.h"

#include "device/scanner_kestrix.h"
#include "platform/platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <vector>

namespace {

using uitest::Connection;

class Flow : public Connection {
protected:
    void SetUp() override
    {
        Connection::SetUp();
        sensor = root.path() + "/sensor";
        ASSERT_NO_FATAL_FAILURE(uitest::addVirtualSensor(sensor, dsFolder, "300"));
    }
    void TearDown() override
    {
        // The test's own timers go first: on the source's thread they would keep running while
        // the connection is destroyed.
        onWindows([this] {
            for (QPointer<QTimer>& t : timers)
                delete t.data();
        });
        Connection::TearDown();
        platform::unsetEnvironment("KESTRIX_SIM_AUTO_SHOT_MS");
    }

    // Opens the windows and counts what the operator would see: every ended run, and every
    // message box (answered at once unless `answerBoxes` is off).
    void openWindows(bool answerBoxes = true)
    {
        open();
        onWindows([this, answerBoxes] {
            QObject::connect(window(), &MainForm::endProgress, window(), [this] { ++ended; }, Qt::QueuedConnection);
            every50ms([this, answerBoxes] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    if (box->isVisible() && !box->property("counted").toBool()) {
                        box->setProperty("counted", true);
                        ++boxes;
                    }
                    if (answerBoxes)
                        box->accept();
                }
            });
        });
    }

    ProfileName* dialog() const { return window()->progressDialog(); }
    QString status() const { return dialog()->form()->label_Status->text(); }
    // Runs `step` on the windows' thread every 50 ms while the window exists.
    void every50ms(std::function<void()> step)
    {
        onWindows([this, step] {
            auto* t = new QTimer(window());
            QObject::connect(t, &QTimer::timeout, step);
            t->start(50);
            timers.push_back(t);
        });
    }
    void pressScan()
    {
        onWindows([this] { window()->form()->pPushButton_Scan->click(); });
    }
    bool waitForEnds(int count) { return waitUntil([this, count] { return ended.load() >= count; }); }

    QString sensor;
    std::vector<QPointer<QTimer>> timers; // the windows' thread's
    // Written on the windows' thread, read by the test after a wait.
    std::atomic<int> ended{0}, boxes{0}, busySeen{0}, barSeen{0};
    QString statusAfterStop;
    QStringList titles;
};

TEST_F(Flow, ScanAcquiresAnnouncesAndShowsThePreview)
{
    openWindows();
    every50ms([this] {
        const int p = scanner().progressValue();
        const int max = dialog()->form()->progressBar->maximum();
        if (p == 6 && max == 0)
            ++busySeen;
        if (p >= 7 && max == 12)
            ++barSeen;
    });
    pressScan();
    ASSERT_TRUE(waitForEnds(1));
    onWindows([this] {
        EXPECT_EQ(scanner().lastError(), 0);
        EXPECT_EQ(dialog()->windowTitle(), "Tavrendel Kestrix #1");
        EXPECT_EQ(status(), "Waiting to transfer image");
        EXPECT_FALSE(dialog()->form()->label_Image->isHidden()) << "preview shown";
        EXPECT_TRUE(window()->isVisible()) << "main window back after the last document";
        EXPECT_TRUE(window()->idleFlag.load());
    });
    EXPECT_GT(busySeen.load(), 0) << "progress 6: busy indicator";
    EXPECT_GT(barSeen.load(), 0) << "progress 7 and up: the bar of 12";
    EXPECT_EQ(boxes.load(), 0);
}

// The operator's Stop, and Escape or the window manager's close on the progress dialog, which
// do the same: the detector stops, no error box, and the source asks to be closed.
enum class StopBy { Button, Escape, Close };

class StopFlow : public Flow, public ::testing::WithParamInterface<StopBy> {};

TEST_P(StopFlow, StopDuringTheExposureWaitClosesWithoutErrorBox)
{
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "0");
    openWindows();
    const StopBy by = GetParam();
    every50ms([this, by] {
        if (statusAfterStop.isEmpty() && scanner().progressValue() == 6) {
            if (by == StopBy::Button)
                dialog()->form()->buttonBoxCanel->button(QDialogButtonBox::Cancel)->click();
            else if (by == StopBy::Escape)
                QTest::keyClick(dialog(), Qt::Key_Escape);
            else
                dialog()->close();
            statusAfterStop = status();
        }
    });
    pressScan();
    ASSERT_TRUE(waitUntil([] { return uitest::closeRequests().load() >= 1; })) << "MSG_CLOSEDSREQ follows";
    ASSERT_TRUE(waitForEnds(1));
    onWindows([this] {
        EXPECT_EQ(statusAfterStop, "Stopping acquisition");
        EXPECT_EQ(scanner().lastError(), -9);
        EXPECT_TRUE(dialog()->stopRequested());
    });
    EXPECT_EQ(boxes.load(), 0) << "no error box after Stop";
}

INSTANTIATE_TEST_SUITE_P(Operator, StopFlow, ::testing::Values(StopBy::Button, StopBy::Escape, StopBy::Close),
                         [](const ::testing::TestParamInfo<StopBy>& row) {
                             return row.param == StopBy::Button ? "StopButton" : row.param == StopBy::Escape ? "Escape" : "WindowClose";
                         });

TEST_F(Flow, FailedAcquisitionShowsTheWarning)
{
    QFile::remove(sensor + "/Correct/Default/Gain.gn");
    openWindows();
    pressScan();
    ASSERT_TRUE(waitUntil([this] { return boxes.load() >= 1; }));
    onWindows([this] { EXPECT_EQ(scanner().lastError(), -3); });
    pump(200);
    EXPECT_EQ(boxes.load(), 1);
}

// "Show UI?" off and nobody at the screen: the failed automatic acquisition shows its box and
// asks to be closed at once, with the box still open; the disable then takes the box along.
TEST_F(Flow, HeadlessErrorAsksToBeClosedWithoutWaitingForTheBox)
{
    QFile::remove(sensor + "/Correct/Default/Gain.gn");
    uitest::writeText(dsFolder + "/datasource.ini", "[Progress]\nShowUI=0\n");
    openWindows(false);
    ASSERT_TRUE(waitUntil([] { return uitest::closeRequests().load() >= 1; }));
    bool boxOpen = false;
    onWindows([&] {
        for (QMessageBox* box : window()->findChildren<QMessageBox*>())
            boxOpen = boxOpen || box->isVisible();
    });
    EXPECT_TRUE(boxOpen) << "the close request did not wait for the box";
    TW_USERINTERFACE request{};
    EXPECT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request), TWRC_SUCCESS);
    EXPECT_EQ(window(), nullptr);
}

TEST_F(Flow, ThreeDocumentsCountDown)
{
    openWindows();
    onWindows([this] {
        QObject::connect(window(), &MainForm::startProgress, window(), [this] { titles << dialog()->windowTitle(); },
                         Qt::QueuedConnection);
    });
    scanner().setDocumentCount(3);
    for (int document = 0; document < 3; ++document) {
        EXPECT_TRUE(bridge()->acquireNextImage());
        ASSERT_TRUE(waitForEnds(document + 1));
        onWindows([&] { EXPECT_EQ(dialog()->isVisible(), document < 2) << "the dialog stays up between documents"; });
    }
    onWindows([this] {
        EXPECT_EQ(titles, (QStringList{"Tavrendel Kestrix #3", "Tavrendel Kestrix #2", "Tavrendel Kestrix #1"}));
    });
}

TEST_F(Flow, RunGivesUpWhenThePreviousIsBusyForMoreThanFiveSeconds)
{
    openWindows();
    std::atomic<bool> gaveUp{false};
    onWindows([&] {
        QObject::connect(window(), &MainForm::endProgress, window(),
                         [&](bool ok, int remaining) { gaveUp = !ok && remaining == 1; }, Qt::QueuedConnection);
    });
    window()->idleFlag = false;
    EXPECT_FALSE(bridge()->acquireImage());
    EXPECT_TRUE(waitForEnds(1));
    EXPECT_TRUE(gaveUp.load());
    window()->idleFlag = true;
}

// The application disables while the operator reads the About box: the disable runs inside the
// box's event loop, so the main window goes once the box is closed, not under it.
TEST_F(Flow, DisableWhileTheAboutBoxIsOpen)
{
    open();
    QPointer<MainForm> first;
    std::atomic<int> disabled{-1};
    onWindows([&] {
        first = window();
        QTimer::singleShot(0, qApp, [this] { window()->form()->pPushButton_About->click(); });
        QTimer::singleShot(200, qApp, [&] {
            TW_USERINTERFACE request{};
            disabled = connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request);
        });
        QTimer::singleShot(400, qApp, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
    });
    ASSERT_TRUE(waitUntil([&] { return disabled.load() != -1 && first.isNull(); }));
    EXPECT_EQ(disabled.load(), TWRC_SUCCESS);
    EXPECT_EQ(window(), nullptr);
}

TEST_F(Flow, DisableDuringARunStopsItSafely)
{
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "0");
    uitest::writeText(dsFolder + "/datasource.ini", "[Progress]\nShowUI=0\n");
    open();
    // "Show UI?" off: the run starts by itself on a pool thread and waits for the exposure.
    ASSERT_TRUE(waitUntil([this] { return scanner().progressValue() == 6; }, 5000));
    TW_USERINTERFACE request{};
    EXPECT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request), TWRC_SUCCESS);
    EXPECT_EQ(window(), nullptr);
    pump(500); // the pool thread's run ends without touching the deleted windows
    if (uitest::hostApplication()) {
        EXPECT_NE(QCoreApplication::instance(), nullptr) << "the host's own application is left alone";
    } else {
        // The source's own application outlives the disable, and goes with the connection.
        EXPECT_TRUE(gui::ownThread());
        close();
        EXPECT_FALSE(gui::ownThread());
    }
}

} // namespace
