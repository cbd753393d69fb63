// kestrix-notice: the warning box of a failed acquisition, in a process of its own. The data
// source starts it when "Show UI?" is off: the source then asks the program to close it at
// once, and the box must stay on the screen until the operator has read it, after the source
// and its library are gone, without holding any thread of the program.
//
//   kestrix-notice --caption TITLE --text TEXT --show-ui 0|1 [--settings DATASOURCE_INI]
//
// The box has the "Show UI?" check box of the source's own warning, preset as given; when the
// operator changes it, the new choice is written to the source's "datasource.ini"
// ("Progress/ShowUI") for the next enable. Exit code 0, or 2 for a bad command line. (Not
// "--title": Qt's X11 options take that one for themselves.)

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include <cstdio>

namespace {

struct Notice {
    QString title;
    QString text;
    bool showUI = false;
    QString settings;
};

bool parse(const QStringList& arguments, Notice& notice)
{
    bool haveText = false, haveShowUI = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (i + 1 >= arguments.size())
            return false;
        const QString& value = arguments[++i];
        if (option == "--caption") {
            notice.title = value;
        } else if (option == "--text") {
            notice.text = value;
            haveText = true;
        } else if (option == "--show-ui" && (value == "0" || value == "1")) {
            notice.showUI = value == "1";
            haveShowUI = true;
        } else if (option == "--settings") {
            notice.settings = value;
        } else {
            return false;
        }
    }
    return haveText && haveShowUI;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Notice notice;
    if (!parse(QApplication::arguments(), notice)) {
        std::fprintf(stderr, "usage: kestrix-notice --caption TITLE --text TEXT --show-ui 0|1 [--settings FILE]\n");
        return 2;
    }
    QMessageBox box(QMessageBox::Warning, notice.title, notice.text, QMessageBox::Ok, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    auto* check = new QCheckBox("Show UI?");
    check->setChecked(notice.showUI);
    box.setCheckBox(check);
    box.exec();
    if (check->isChecked() != notice.showUI && !notice.settings.isEmpty()) {
        QSettings settings(notice.settings, QSettings::IniFormat);
        settings.setIniCodec("UTF-8"); // as the source reads it
        settings.setValue("Progress/ShowUI", check->isChecked() ? 1u : 0u);
        settings.sync();
    }
    return 0;
}
