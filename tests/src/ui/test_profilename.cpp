/*
 * Checks the progress dialog by itself, without a connection or a scanner: its size at 144 dpi,
 * its Stop handling, the preview and the small setters. Each test builds its own dialog on the
 * shared test application and reads the result from the generated form or from the dialog's flags.
 * The dialog moves between a compact and an enlarged size, and startReset() makes it ready for
 * another run after a Stop.
 */
#include "tests/src/ui/qt_app.h"
#include "ui/profilename.h"
#include "ui_profilename.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class ProgressDialog : public ::testing::Test {
protected:
    // A QWidget cannot be built without a QApplication, so this has to run before a test creates
    // its dialog.
    void SetUp() override { testApplication("144"); }
};

TEST_F(ProgressDialog, ScaledTo144DpiAndCompactAfterConstruction)
{
    ProfileName dialog;
    // 144 dpi is 1.5 times 96, so 750 by 180 is 500 by 120 scaled. The maximum height of 900
    // leaves room for the preview.
    EXPECT_EQ(dialog.minimumSize(), QSize(750, 180));
    EXPECT_EQ(dialog.maximumSize(), QSize(750, 900));
    EXPECT_EQ(dialog.size(), QSize(750, 180));
    auto* ui = dialog.form();
    EXPECT_EQ(ui->buttonBoxCanel->button(QDialogButtonBox::Cancel)->text(), "Stop");
    // The dialog has not been shown, so isVisible() would be false for every child; isHidden()
    // singles out those hidden on purpose.
    EXPECT_TRUE(ui->buttonBoxCanel->button(QDialogButtonBox::Ok)->isHidden());
    EXPECT_TRUE(ui->label_Image->isHidden());
    EXPECT_EQ(ui->label_Image->text(), "Preview Image");
    EXPECT_EQ(ui->label_Status->text(), "Status");
    EXPECT_EQ(ui->label_Status->font().family(), "Microsoft YaHei UI");
    EXPECT_FALSE(ui->label_Information->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(ui->progressBar->value(), 24);
    EXPECT_FALSE(ui->progressBar->isTextVisible());
    EXPECT_TRUE(ui->pCheckBox_ShowUI->isChecked());
    EXPECT_TRUE(dialog.showUIChecked());
    EXPECT_FALSE(dialog.stopRequested());
    EXPECT_EQ(dialog.windowTitle(), "Title");
}

TEST_F(ProgressDialog, StopRejectsFirstThenSetsTheFlagEscapeAndCloseDoTheSame)
{
    ProfileName dialog;
    dialog.show();
    // Starts as true so that the check below also fails if rejected() is never emitted.
    bool flagAtReject = true;
    QObject::connect(&dialog, &QDialog::rejected, [&] { flagAtReject = dialog.stopRequested(); });
    dialog.form()->buttonBoxCanel->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(flagAtReject); // the main window's cancel handling runs before the flag is set
    EXPECT_TRUE(dialog.stopRequested());
    EXPECT_TRUE(dialog.isHidden());

    // Escape and the window manager's close are the operator's Stop too: rejected once, then
    // the request that makes the run stop and the source ask to be closed.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        // Clears the flag the previous Stop left set; without it the check after the key or the
        // close would pass by itself.
        dialog.startReset();
        EXPECT_FALSE(dialog.stopRequested());
        dialog.show();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_TRUE(dialog.stopRequested());
        EXPECT_TRUE(dialog.isHidden());
    }
}

TEST_F(ProgressDialog, PreviewEnlargesAndResetShrinks)
{
    ProfileName dialog;
    dialog.show();
    QImage image(1000, 1500, QImage::Format_Grayscale8);
    image.fill(128);
    dialog.showPreview(image);
    auto* ui = dialog.form();
    EXPECT_EQ(dialog.size(), QSize(750, 900));
    EXPECT_FALSE(ui->label_Image->isHidden());
    EXPECT_EQ(ui->label_Image->styleSheet(), "background:#000000;");
    const QPixmap shown = ui->label_Image->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(shown.isNull());
    // The image is larger than the window and must shrink without distortion: 1000/1500 is about
    // 0.667, and 0.01 allows for rounding to whole pixels.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 1000.0 / 1500.0, 0.01);
    dialog.resetPreview();
    EXPECT_EQ(dialog.size(), QSize(750, 180));
    EXPECT_TRUE(ui->label_Image->isHidden());
    EXPECT_EQ(ui->label_Image->styleSheet(), "");
    EXPECT_EQ(ui->label_Image->text(), "Preview Image");
}

TEST_F(ProgressDialog, ShowUIBoxDrivesTheFlag)
{
    ProfileName dialog;
    // The box starts checked, so it is switched off first to make both calls a real change.
    dialog.setShowUIBox(false);
    EXPECT_FALSE(dialog.showUIChecked());
    dialog.setShowUIBox(true);
    EXPECT_TRUE(dialog.showUIChecked());
    dialog.setProgressMaximum(0);
    EXPECT_EQ(dialog.form()->progressBar->maximum(), 0);
    dialog.hideStop();
    EXPECT_TRUE(dialog.form()->buttonBoxCanel->button(QDialogButtonBox::Cancel)->isHidden());
    // A reset also undoes hideStop() and empties the status text, so a reused dialog offers Stop
    // again.
    dialog.startReset();
    EXPECT_FALSE(dialog.form()->buttonBoxCanel->button(QDialogButtonBox::Cancel)->isHidden());
    EXPECT_EQ(dialog.form()->label_Status->text(), "");
}

} // namespace
