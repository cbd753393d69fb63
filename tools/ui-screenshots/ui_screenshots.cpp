// Renders the data source's windows from the real widgets, for the documentation: the main
// window, the progress dialog while the sensor waits for the exposure and with the preview, and
// the about dialog.
//   kestrix-ui-screenshots <work directory of a virtual sensor> <output folder>
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "core/twainds_freeimage.h"
#include "device/scanner_kestrix.h"
#include "ui/about.h"
#include "ui/profilename.h"
#include "ui/qt_mainform.h"
#include "ui/qt_ui.h"
#include "ui_qt_mainform.h"

#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool save(QWidget* widget, const QString& path)
{
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrix-ui-screenshots <work directory> <output folder>\n");
        return 2;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString workDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);

    // The data source's files in a folder of their own, listing the sensor.
    const QString root = out + "/.data";
    platform::setEnvironment("KESTRIX_DATA_ROOT", root.toStdString());
    QDir().mkpath(root + "/Kestrix/TwainDS");
    {
        QFile list(root + "/Kestrix/TwainDS/workdir_path.txt");
        list.open(QIODevice::WriteOnly | QIODevice::Text);
        list.write(workDir.toLocal8Bit() + "\n");
    }

    QApplication app(argc, argv);
    TW_IDENTITY host{};
    host.Id = 1;
    host.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::strcpy(host.ProductName, "Screenshots");
    auto connection = std::make_unique<CTWAINDS_FreeImage>(host);
    connection->attachUserInterface(OwnedUserInterface(createQtUI(connection.get()), destroyQtUI));
    if (connection->createCapabilities() != 0)
        return 1;
    TW_IDENTITY source{};
    connection->dispatchTriplet(&host, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    TW_USERINTERFACE request{};
    request.ShowUI = 1;
    if (connection->dispatchTriplet(&host, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &request) != TWRC_SUCCESS)
        return 1;
    auto* bridge = static_cast<QT_UI*>(connection->ui());
    MainForm* window = bridge->mainWindow();
    QCoreApplication::processEvents();
    bool ok = save(window, out + "/main_window.png");

    // During the acquisition: the dialog once the sensor waits for the exposure.
    bool waiting = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!waiting && connection->scanner().progressValue() == 6) {
            waiting = true;
            QTimer::singleShot(450, [&] { ok = save(window->progressDialog(), out + "/progress_waiting.png") && ok; });
        }
    });
    watch.start(50);
    window->form()->pPushButton_Scan->click();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        platform::sleepMs(20);
    }
    ok = save(window->progressDialog(), out + "/progress_preview.png") && ok;

    About about;
    about.setVersionInfo(QString::fromLatin1(connection->identity().Version.Info));
    about.show();
    QCoreApplication::processEvents();
    ok = save(&about, out + "/about.png") && ok;

    connection->dispatchTriplet(&host, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request);
    connection.reset();
    QDir(root).removeRecursively();
    return ok ? 0 : 1;
}
