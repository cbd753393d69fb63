#pragma once

// A connection object with its Qt bridge in this process, as the data source has it after the
// first triplet: the test is the host application with its own QApplication (offscreen) whose
// events it processes, or, run with KESTRIX_TEST_EVENTS=0, an application without Qt whose
// windows the source runs on its own user-interface thread. The DSM is a recorder of the
// notifications, and the data source folder is a temporary one.

#include "common/dsm_link.h"
#include "platform/platform.h"
#include "core/twainds_freeimage.h"
#include "ui/gui_application.h"
#include "ui/qt_mainform.h"
#include "ui/qt_ui.h"
#include "tests/src/ui/qt_app.h"
#include "tests/support/virtual_sensor.h"

#include "twain/twain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

// What the "DSM" received: the notifications of DAT_NULL.
inline std::vector<TW_UINT16>& notifications()
{
    static std::vector<TW_UINT16> messages;
    return messages;
}
inline std::atomic<int>& closeRequests()
{
    static std::atomic<int> n{0};
    return n;
}

inline TW_UINT16 TW_CALLINGSTYLE recordingDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF)
{
    if (DG == DG_CONTROL && DAT == DAT_NULL) {
        if (MSG == MSG_CLOSEDSREQ)
            ++closeRequests();
    }
    return TWRC_SUCCESS;
}

// True when the test is a host with its own QApplication and event loop.
inline bool hostApplication()
{
    return qgetenv("KESTRIX_TEST_EVENTS") != "0";
}

inline void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream(&f) << text;
}

// A small virtual sensor at `path`, its shot `shotMs` after arming ("0": none) and a read-out of
// 100 ms, registered as the data source's work directory in `dsFolder`.
inline void addVirtualSensor(const QString& path, const QString& dsFolder, const char* shotMs)
{
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", shotMs);
    platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "100");
    const testsupport::VirtualSensor sensor(path.toStdString(), testsupport::SensorOptions{});
    ASSERT_TRUE(sensor.ready()) << sensor.initOutput();
    writeText(dsFolder + "/workdir_path.txt", path + "\n");
}

inline QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (uitest::hostApplication())
            testApplication("96");
        ASSERT_TRUE(root.isValid());
        useDataRoot(root.path());
        TW_ENTRYPOINT entry{};
        entry.Size = sizeof entry;
        entry.DSM_Entry = recordingDsm;
        DsmSetEntryPoints(&entry);
        closeRequests() = 0;
    }
    void TearDown() override
    {
        close();
        DsmSetEntryPoints(nullptr);
    }

    // The common data folder of the data source; its files are cached by path within a process,
    // so a test that rewrites them between connections takes a fresh root each time.
    void useDataRoot(const QString& path)
    {
        platform::setEnvironment("KESTRIX_DATA_ROOT", path.toLocal8Bit().constData());
        dsFolder = path + "/Kestrix/TwainDS";
        QDir().mkpath(dsFolder);
    }

    // A work directory that exists (no sensor needed for the window itself).
    QString makeDirectory(const QString& name)
    {
        const QString dir = root.path() + "/" + name;
        QDir().mkpath(dir);
        return dir;
    }

    // Creates the connection with its bridge, as the entry point does, and opens the user
    // interface.
    void open(bool setupOnly = false)
    {
        app = TW_IDENTITY{};
        app.Id = 7;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        std::strcpy(app.ProductName, "Test Host");
        connection = std::make_unique<CTWAINDS_FreeImage>(app);
        connection->attachUserInterface(OwnedUserInterface(createQtUI(connection.get()), destroyQtUI));
        ASSERT_EQ(connection->createCapabilities(), 0);
        // As an application does: open the source (state 4), then enable it (state 5).
        TW_IDENTITY source{};
        ASSERT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        TW_USERINTERFACE request{};
        request.ShowUI = 1;
        ASSERT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE,
                                              setupOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &request),
                  TWRC_SUCCESS);
        ASSERT_NE(window(), nullptr);
    }

    QT_UI* bridge() const { return static_cast<QT_UI*>(connection->ui()); }
    MainForm* window() const { return bridge()->mainWindow(); }
    CScanner_Kestrix& scanner() const { return connection->scanner(); }

    // Lets `ms` pass; a host runs its event loop meanwhile.
    static void pump(int ms)
    {
        for (int i = 0; i < ms / 10; ++i) {
            if (hostApplication())
                QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    }
    // Runs `work` on the windows' thread (the host's: this one) and waits for it.
    static void onWindows(const std::function<void()>& work) { gui::run(work); }
    // Pumps until `done` (evaluated on the windows' thread) holds; false after `ms`.
    static bool waitUntil(const std::function<bool()>& done, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 10) {
            bool now = false;
            onWindows([&] { now = done(); });
            if (now)
                return true;
            pump(10);
        }
        return false;
    }

    void close()
    {
        connection.reset();
    }

    QTemporaryDir root;
    QString dsFolder;
    TW_IDENTITY app{};
    std::unique_ptr<CTWAINDS_FreeImage> connection;
};

} // namespace uitest
