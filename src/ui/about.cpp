/*
 * Scales the dialog once at construction and retranslates it in place when the language changes.
 */
#include "ui/about.h"

#include "ui/dpi_scale.h"
#include "ui_about.h"

#include <QEvent>

About::About(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::About>())
{
    ui->setupUi(this);
    // Has to follow setupUi, because size() reflects the form only afterwards.
    resize(scaledSize(size(), screenScaleFactor()));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

About::~About() = default;

void About::setVersionInfo(const QString& versionInfo)
{
    ui->pLabel_Version->setText("V" + versionInfo);
}

void About::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
