/*
 * Shows the progress of an acquisition and lets the user stop it. The setters write straight into
 * the form's widgets, while the user's answers come back through slots that store them in two
 * atomic flags, read through the header's getters. A run begins with startReset, which drops the
 * previous stop request. A finished image goes through previewPicture into the label, and
 * resetPreview folds the dialog up again.
 */
#include "ui/profilename.h"

#include "ui/dpi_scale.h"
#include "ui_profilename.h"

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

namespace {

// The picture shown for `image`: scaled to fit `box` keeping its aspect, nearest pixel, in the
// pixmaps' own format. Qt converts and scales large images on threads of its global pool and
// waits for them; where no thread can be started (memory pressure) it would wait for ever. Here
// every step runs on this thread, and the pixmap takes the picture as it is.
QImage previewPicture(const QImage& image, const QSize& box)
{
    if (image.isNull() || box.isEmpty())
        return QImage();
    // A very flat image can scale to zero rows: 4000x2 in a 400x400 box gives 400x0, raised here
    // to 400x1.
    const QSize size = image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        return QImage();
    const bool grey = image.format() == QImage::Format_Grayscale8;
    for (int y = 0; y < size.height(); ++y) {
        // Rounds down, so the last row stays inside the image: 3000 rows shown on 600 take row
        // 2995 for y = 599. The product is 64-bit so that large images cannot overflow it.
        const int sy = int(qint64(y) * image.height() / size.height());
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const uchar* line = image.constScanLine(sy);
        for (int x = 0; x < size.width(); ++x) {
            const int sx = int(qint64(x) * image.width() / size.width());
            // Grey bytes are read directly from the line; other formats go through pixel(), with
            // alpha forced to opaque.
            out[x] = grey ? qRgb(line[sx], line[sx], line[sx]) : (image.pixel(sx, sy) | 0xFF000000u);
        }
    }
    return picture;
}

} // namespace

ProfileName::ProfileName(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ProfileName>())
{
    ui->setupUi(this);

    const double factor = screenScaleFactor();
    // Taken before the limits change, because a larger minimum may already enlarge the dialog and
    // the factor would then count twice.
    const QSize current = size();
    setMaximumSize(scaledSize(maximumSize(), factor));
    setMinimumSize(scaledSize(minimumSize(), factor));
    resize(scaledSize(current, factor));

    QPushButton* stop = ui->buttonBoxCanel->button(QDialogButtonBox::Cancel);
    // Only the text changes: the button keeps its reject role, so a click makes the box emit
    // rejected.
    stop->setText(tr("Stop"));
    stop->show();
    ui->buttonBoxCanel->button(QDialogButtonBox::Ok)->hide();

    resize(minimumSize());
    ui->label_Image->hide();
    ui->label_Image->setStyleSheet(QString());
    ui->label_Image->setText(QCoreApplication::translate("ProfileName", "Preview Image"));

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    ui->label_Information->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize, iconSize));
    ui->label_Information->setAlignment(Qt::AlignCenter);

    stopRequested_ = false;
    showUIChecked_ = true;
}

ProfileName::~ProfileName() = default;

void ProfileName::setStatus(const QString& text)
{
    ui->label_Status->setText(text);
}

void ProfileName::setProgressMaximum(int maximum)
{
    ui->progressBar->setMaximum(maximum);
}

void ProfileName::setProgressValue(int value)
{
    ui->progressBar->setValue(value);
}

void ProfileName::setShowUIBox(bool checked)
{
    ui->pCheckBox_ShowUI->setChecked(checked);
}

void ProfileName::startReset()
{
    stopRequested_ = false;
    ui->label_Status->setStyleSheet(QString());
    ui->label_Status->setText(QString());
    ui->widget->show();
    ui->buttonBoxCanel->button(QDialogButtonBox::Cancel)->show();
    ui->buttonBoxCanel->button(QDialogButtonBox::Ok)->hide();
}

void ProfileName::hideStop()
{
    ui->buttonBoxCanel->button(QDialogButtonBox::Cancel)->hide();
}

void ProfileName::resetPreview()
{
    resize(minimumSize());
    ui->label_Image->hide();
    ui->label_Image->setStyleSheet(QString());
    ui->label_Image->setText(QCoreApplication::translate("ProfileName", "Preview Image"));
}

void ProfileName::showPreview(const QImage& image)
{
    ui->label_Image->show();
    // Enlarged before the label's size is read below, since the picture is scaled to that size.
    resize(maximumSize());
    ui->label_Image->setStyleSheet("background:#000000;");
    ui->label_Image->setPixmap(QPixmap::fromImage(previewPicture(image, ui->label_Image->size())));
}

void ProfileName::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}

void ProfileName::reject()
{
    QPushButton* stop = ui->buttonBoxCanel->button(QDialogButtonBox::Cancel);
    // Escape arrives with another sender and is turned into a click on Stop. The button box's own
    // signal, or a hidden Stop, goes on to QDialog::reject, which closes the dialog.
    if (sender() != ui->buttonBoxCanel && stop && stop->isVisible()) {
        stop->click(); // comes back here from the button box, then sets the stop request
        return;
    }
    QDialog::reject();
}

void ProfileName::on_buttonBoxCanel_rejected()
{
    // Stays set until the next startReset.
    stopRequested_ = true;
}

void ProfileName::on_pCheckBox_ShowUI_stateChanged(int state)
{
    showUIChecked_ = (state == Qt::Checked);
}
