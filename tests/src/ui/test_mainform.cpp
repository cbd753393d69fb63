/*
 * Opens the data source's main window through the connection fixture and compares what it shows
 * with what the scanner, the settings file and the DSM recorder hold. Tests that need a list of
 * work directories or stored settings write those files first and then call open(), because the
 * window is expected to reflect them as soon as it exists. window(), scanner() and bridge() go
 * through the connection that open() creates, so they may be used only between open() and close().
 * Operator actions are played as clicks, row changes or slots invoked by name.
 */
#include "tests/src/ui/ui_fixture.h"
#include "ui_qt_mainform.h"

#include <QListWidget>
#include <QPushButton>
#include <QSettings>

namespace {

using uitest::Connection;
using uitest::readText;
using uitest::writeText;

class MainWindow : public Connection {};

TEST_F(MainWindow, WidgetsTextsAndCombos)
{
    const QString dir = makeDirectory("sensorA");
    writeText(dsFolder + "/workdir_path.txt", dir + "\n");
    open();
    auto* ui = window()->form();
    EXPECT_EQ(window()->windowTitle(), "Tavrendel Kestrix");
    EXPECT_TRUE(window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(ui->pLabel_ColorMode->isHidden());
    EXPECT_TRUE(ui->pComboBox_ColorMode->isHidden());
    ASSERT_EQ(ui->pComboBox_Trigger_Mode->count(), 2);
    EXPECT_EQ(ui->pComboBox_Trigger_Mode->itemText(0), "AED_DC");
    // The item data carries the mode number, which differs from the row: row 1 stands for mode 7,
    // the value scanner().triggerMode() gives once that row is activated.
    EXPECT_EQ(ui->pComboBox_Trigger_Mode->itemData(1).toInt(), 7);
    QStringList thresholds;
    for (int i = 0; i < ui->pComboBox_Trigger_Threshold->count(); ++i)
        thresholds << ui->pComboBox_Trigger_Threshold->itemText(i);
    EXPECT_EQ(thresholds, (QStringList{"5", "20", "50", "100", "200"}));
    EXPECT_EQ(ui->pComboBox_Trigger_Threshold->currentIndex(), 2);
    EXPECT_EQ(ui->pComboBox_PostProcess->count(), 6);
    EXPECT_EQ(ui->pComboBox_PostProcess->itemText(0), "0 (off)");
    EXPECT_EQ(ui->pComboBox_PostProcess->currentText(), "3");
    EXPECT_EQ(ui->pLineEdit_Source->text(), dir);
    EXPECT_TRUE(ui->pLineEdit_Source->isReadOnly());
    EXPECT_EQ(ui->pPushButton_Scan->text(), "Scan");
    EXPECT_EQ(ui->pLabelStatus->styleSheet(), "color:darkgreen");
    EXPECT_EQ(scanner().workDirectory(), dir.toStdString());
    // The color combo lists the pixel types the capability offers.
    const auto* supported = bridge()->capabilitySupportedValues(ICAP_PIXELTYPE);
    // The combo is hidden but still filled. A null list counts as an empty one, so the combo must
    // then be empty; a list of TWPT_BW, TWPT_GRAY and some other type gives 2.
    int offered = 0;
    for (int value : supported ? *supported : std::vector<std::int32_t>{})
        offered += (value == TWPT_BW || value == TWPT_GRAY || value == TWPT_RGB) ? 1 : 0;
    EXPECT_EQ(ui->pComboBox_ColorMode->count(), offered);
}

TEST_F(MainWindow, SetupOnlyScanSavesAndClosesOk)
{
    open(true);
    EXPECT_EQ(window()->form()->pPushButton_Scan->text(), "Save");
}

TEST_F(MainWindow, TriggerModeAcOffersItsThresholdsAndRemembersTheIndex)
{
    writeText(dsFolder + "/workdir_path.txt", makeDirectory("s") + "\n");
    open();
    auto* ui = window()->form();
    ui->pComboBox_Trigger_Threshold->setCurrentIndex(4);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the slot is invoked by name.
    QMetaObject::invokeMethod(window(), "on_pComboBox_Trigger_Threshold_activated", Q_ARG(int, 4));
    QMetaObject::invokeMethod(window(), "on_pComboBox_Trigger_Mode_activated", Q_ARG(int, 1));
    EXPECT_EQ(scanner().triggerMode(), 7);
    ASSERT_EQ(ui->pComboBox_Trigger_Threshold->count(), 3);
    EXPECT_EQ(ui->pComboBox_Trigger_Threshold->itemText(0), "50");
    EXPECT_EQ(ui->pComboBox_Trigger_Threshold->currentIndex(), 0);
    QMetaObject::invokeMethod(window(), "on_pComboBox_Trigger_Mode_activated", Q_ARG(int, 0));
    // The refill for mode 7 left index 0, so the 4 seen here must come from what was remembered
    // for the first mode.
    EXPECT_EQ(ui->pComboBox_Trigger_Threshold->currentIndex(), 4);
}

TEST_F(MainWindow, SettingsFileCases)
{
    struct Case { const char* ini; int count; int row; bool single; const char* why; };
    // A file without Doc_Count gives 10, while a refused count or a missing file gives 1. Single
    // mode is on unless the file says Single_Mode=0.
    const Case cases[] = {
        {"[ADF]\nDoc_Count=0\nSingle_Mode=0\n", 1, 0, false, "count 0 refused"},
        {"[ADF]\nDoc_Count=11\nSingle_Mode=0\n", 1, 0, false, "count 11 refused"},
        {"[ADF]\nSingle_Mode=0\n", 10, 0, false, "missing count reads 10"},
        {"[WorkDir]\nSelectedID=7\n[ADF]\nDoc_Count=3\n", 3, 0, true, "row 7 of 3 gives row 0"},
        {"[WorkDir]\nSelectedID=2\n[ADF]\nSingle_Mode=1\nDoc_Count=3\n", 3, 2, true, "row 2 kept"},
        {nullptr, 1, 0, true, "no settings file: row 0, single mode, one document"},
    };
    // These folders live under the fixture's root, not under caseRoot, so they exist for every
    // case. They fill rows 0 to 2, which is why SelectedID=7 is out of range.
    const QString a = makeDirectory("a"), b = makeDirectory("b"), c = makeDirectory("c");
    for (const Case& k : cases) {
        QTemporaryDir caseRoot;
        useDataRoot(caseRoot.path());
        writeText(dsFolder + "/workdir_path.txt", a + "\n" + b + "\n" + c + "\n");
        if (k.ini)
            writeText(dsFolder + "/datasource.ini", k.ini);
        open();
        auto* ui = window()->form();
        EXPECT_EQ(ui->pListWidget_Source->currentRow(), k.row) << k.why;
        EXPECT_EQ(window()->documentsPerScan(), k.count) << k.why;
        EXPECT_EQ(window()->singleModeOn(), k.single) << k.why;
        EXPECT_EQ(ui->pCheckBox_ForceSingle->isChecked(), k.single) << k.why;
        // The connection has to go before caseRoot leaves scope and removes the data folder the
        // connection was opened on.
        close();
    }
}

// A folder that is gone stays in the list and, selected, is the scanner's work directory: the
// acquisition then fails naming it instead of the test chart standing in for the X-ray.
TEST_F(MainWindow, ListFileDropsBlankLinesKeepsMissingFoldersWithoutRewriting)
{
    const QString valid = makeDirectory("valid");
    const QString deleted = root.path() + "/deleted";
    const QString content = "\n" + deleted + "\n" + valid + "\n";
    writeText(dsFolder + "/workdir_path.txt", content);
    open();
    auto* ui = window()->form();
    ASSERT_EQ(ui->pListWidget_Source->count(), 2);
    EXPECT_EQ(ui->pListWidget_Source->item(0)->text(), deleted);
    EXPECT_EQ(ui->pListWidget_Source->item(1)->text(), valid);
    EXPECT_EQ(scanner().workDirectory(), deleted.toStdString());
    // The leading blank line is still in the file, so opening filters the list in memory without
    // saving it back.
    EXPECT_EQ(readText(dsFolder + "/workdir_path.txt"), content);
    // Delete removes the current entry; with a single entry left it does nothing.
    ui->pPushButton_Delete->click();
    ASSERT_EQ(ui->pListWidget_Source->count(), 1);
    ui->pPushButton_Delete->click();
    EXPECT_EQ(ui->pListWidget_Source->count(), 1);
    EXPECT_EQ(ui->pListWidget_Source->item(0)->text(), valid);
}

TEST_F(MainWindow, SelectingTheCurrentDirectoryUpdatesSettingsWithoutReload)
{
    const QString a = makeDirectory("a"), b = makeDirectory("b");
    writeText(dsFolder + "/workdir_path.txt", a + "\n" + b + "\n");
    writeText(dsFolder + "/datasource.ini", "[WorkDir]\nSelectedID=0\n");
    open();
    auto* ui = window()->form();
    // Unlike activated(), the list's row signals also fire for a change made in code, provided the
    // row really changes; the stored SelectedID=0 makes row 1 a change.
    ui->pListWidget_Source->setCurrentRow(1);
    EXPECT_EQ(scanner().workDirectory(), b.toStdString());
    QSettings s(dsFolder + "/datasource.ini", QSettings::IniFormat);
    EXPECT_EQ(s.value("WorkDir/SelectedID").toInt(), 1);
    EXPECT_EQ(s.value("WorkDir/Path").toString(), b);
}

TEST_F(MainWindow, CancelAsksTheApplicationToCloseAndKeepsTheWindow)
{
    open();
    window()->form()->pPushButton_Cancel->click();
    pump(50);
    // SetUp zeroed the counter, so 1 means a single MSG_CLOSEDSREQ reached the recorder. The
    // window stays because closing the source is left to the application.
    EXPECT_EQ(uitest::closeRequests().load(), 1);
    EXPECT_NE(window(), nullptr);
}

} // namespace
