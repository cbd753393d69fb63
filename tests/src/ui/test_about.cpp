/*
 * Builds the About dialog offscreen and checks its scaled size, logo and version text, then
 * confirms that the images and qt.conf can be read from the compiled-in resources.
 */
#include "tests/src/ui/qt_app.h"
#include "ui/about.h"
#include "ui_about.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

namespace {

TEST(AboutDialog, ScaledTo120DpiWithLogoAndVersion)
{
    // Must come before any widget. The application is created once per process, so the DPI of the
    // first call counts for all later ones.
    testApplication("120");
    About about;
    EXPECT_EQ(about.size(), QSize(653, 445));
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(about.windowTitle(), "About");
    const QPixmap logo = about.form()->pLabel_QtGraphic->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(200, 57));
    EXPECT_FALSE(about.windowIcon().isNull());
    EXPECT_EQ(about.form()->pLabel_Version->text(), "Version");
    about.setVersionInfo("1.0.6.12 release 32bit");
    // The dialog puts the V in front itself, so callers pass the bare number.
    EXPECT_EQ(about.form()->pLabel_Version->text(), "V1.0.6.12 release 32bit");
    EXPECT_TRUE(about.form()->pLabel_TWG_Title->openExternalLinks());
    EXPECT_TRUE(about.form()->pLabel_TWG_Title->text().contains("#21ade5"));
}

TEST(Resources, RegisteredWithTheLibrary)
{
    testApplication("120");
    QImage icon(":/images/tavrendel_big.png");
    EXPECT_EQ(icon.size(), QSize(128, 128));
    EXPECT_EQ(QImage(":/images/Tavrendel_logo.png").size(), QSize(200, 57));
    QFile conf(":/qt/etc/qt.conf");
    // Opened without text mode, so the carriage returns stay in the bytes compared below.
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_EQ(conf.readAll(), QByteArray("[Platforms]\r\nWindowsArguments = dpiawareness=0\r\n"));
}

} // namespace
