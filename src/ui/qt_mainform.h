#pragma once

// MainForm: the data source's main window. The operator picks the sensor's work directory from
// the list, sets trigger mode, threshold and post-processing level and the four flags, and
// starts the acquisition with Scan. Every control acts at once on the connection's scanner or
// on the settings files "datasource.ini" and "workdir_path.txt"; there is no apply step.
//
// The window also hosts the acquisition flow: its signals and progress slots drive the progress
// dialog while an acquisition runs on another thread. All slots run on the host thread; the
// three flags are atomic because the acquisition flow tests them from worker threads.

#include <QDialog>

#include <atomic>
#include <memory>
#include <string>

class CScanner_Kestrix;
class CTWAIN_UI;
class ProfileName;
class QListWidgetItem;
class QStringList;
class QT_UI;
class QTimer;
namespace Ui {
class MainForm;
}

class MainForm : public QDialog {
    Q_OBJECT
public:
    MainForm(QT_UI* bridge, QWidget* parent);
    ~MainForm() override;

    // Waits up to `limitMs` for the idle flag, processing events in 200 ms steps. True when
    // still busy.
    bool waitIdle(int limitMs);
    // After a transfer: closes the source when a close is pending and "Show UI?" is off.
    void closeIfPending();
    // The source asks to be closed by itself (end of a run, a failure with "Show UI?" off), from
    // the event loop; an image the application has not transferred yet stays announced.
    void postAutomaticClose();
    // The connection's held request, due now: MSG_CLOSEDSREQ from the event loop.
    void postHeldClose();
    // True while one of the window's own modal dialogs (About, the folder chooser) runs its
    // event loop: the window cannot be deleted under it then.
    bool runsModalDialog() const { return modalDialogs > 0; }
    // For a window that outlives its bridge until its modal dialog returns: hands the
    // "Show UI?" state over now, stops the timer, hides, and never touches the bridge again;
    // it deletes itself (and `container`, its parent, if any) when the dialog returns.
    void detachFromBridge(QWidget* container);
    // For a window that another thread hands to deleteLater (its bridge may be gone by the
    // time its own thread deletes it): hands the "Show UI?" state over now and drops what was
    // queued for it; from now on it neither handles an event nor touches the bridge.
    void orphan();

    // The acquisition flow's state (see the flow in qt_ui.cpp).
    std::atomic<bool> closePendingFlag{false};
    std::atomic<bool> imageTransferredFlag{true};
    std::atomic<bool> idleFlag{true};

    ProfileName* progressDialog() const { return progress; }
    // Documents per scan when single mode is off, and single mode, as read from the settings.
    int documentsPerScan() const { return documentCount; }
    bool singleModeOn() const { return singleMode; }
    Ui::MainForm* form() const { return ui.get(); }

signals:
    void loadedUI();
    void startProgress();
    void endProgress(bool scan_suc, int doc_remain);

protected slots:
    void on_pComboBox_Trigger_Threshold_activated(int _nIndex);
    void on_pComboBox_Trigger_Mode_activated(int _nIndex);
    void on_pComboBox_ColorMode_activated(int _nIndex);
    void on_pComboBox_PostProcess_activated(int _nIndex);
    void on_pCheckBox_SaveRaw_stateChanged(int state);
    void on_pCheckBox_ForceSingle_stateChanged(int state);
    void on_pCheckBox_Show_UI_stateChanged(int state);
    void on_pLineEdit_Source_textChanged(const QString& arg1);
    void on_pListWidget_Source_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_pPushButton_Scan_clicked(bool _bChecked = false);
    void on_pPushButton_Cancel_clicked(bool _bChecked = false);
    void on_pPushButton_Add_clicked(bool _bChecked = false);
    void on_pPushButton_Delete_clicked(bool _bChecked = false);
    void on_pPushButton_About_clicked(bool _bChecked = false);

    void loadUIEvent();
    void on_startProgressEvent();
    void on_endProgressEvent(bool scan_suc, int doc_remain);
    void on_cancelProgressEvent();
    void on_updateProgressEvent();
    void on_beforeCloseEvent();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct SourceRecord {
        int selectedIndex;
        QString path;
        bool singleMode;
        int documentCount;
    };

    CScanner_Kestrix& scanner() const;
    void loadSourceList();
    int loadSources(QStringList& list, SourceRecord& record);
    void discoverSources(QStringList& list);
    int writeSourceList();
    void refreshStatus();
    void fillColorModes();
    void selectTriggerMode();
    void fillThresholds();
    void fillPostProcess();
    void postClose();
    void showErrorBox();
    bool showNoticeOutside(const QString& text);
    bool deleteIfClosed();
    void notifyFromEventLoop(void (CTWAIN_UI::*notify)());

    std::unique_ptr<Ui::MainForm> ui;
    ProfileName* progress;
    QTimer* timer;
    // Hands the "Show UI?" state to the bridge, once: at orphan() or in the destructor.
    void handOverShowUI();
    bool event(QEvent* e) override;

    QT_UI* bridge;
    std::atomic<bool> showUIHandedOver{false};
    std::atomic<bool> orphaned{false};
    std::string listFilePath;
    std::string settingsFilePath;
    std::string dataSourceFolderPath;
    int documentCount = 1;
    bool singleMode = true;
    int modalDialogs = 0;
    // The work directory was opened while the window was being built (by the list's selection):
    // the constructor does not open it a second time.
    bool workDirectoryOpened = false;
    QWidget* orphanContainer = nullptr;
};
