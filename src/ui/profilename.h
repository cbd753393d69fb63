#pragma once

// ProfileName: the progress dialog shown while the sensor waits for the exposure and reads out
// the image: status line, progress bar, "Show UI?" box, Stop button and, after an exposure, a
// preview on black. Driven by the main window's acquisition flow; it never talks to the
// scanner or the core. Only the host thread touches the widgets; the two flags are atomic
// because the acquisition thread reads them.

#include <QDialog>

#include <atomic>
#include <memory>

namespace Ui {
class ProfileName;
}
class QImage;

class ProfileName : public QDialog {
    Q_OBJECT
public:
    explicit ProfileName(QWidget* parent = nullptr);
    ~ProfileName() override;

    void setStatus(const QString& text);
    void setProgressMaximum(int maximum);
    void setProgressValue(int value);
    void setShowUIBox(bool checked);
    bool stopRequested() const { return stopRequested_.load(); }
    bool showUIChecked() const { return showUIChecked_.load(); }
    // Before an acquisition: clear the stop flag and the status, show the progress bar and Stop.
    void startReset();
    void hideStop();
    // Compact again: minimum size, preview hidden.
    void resetPreview();
    // Enlarged to the maximum size with the image on black, scaled keeping its aspect ratio.
    void showPreview(const QImage& image);

    // For the flow and its tests: the widgets by role.
    Ui::ProfileName* form() const { return ui.get(); }

protected:
    void changeEvent(QEvent* event) override;
    // Escape and the window manager's close do what Stop does while Stop is offered.
    void reject() override;

protected slots:
    void on_buttonBoxCanel_rejected();
    void on_pCheckBox_ShowUI_stateChanged(int state);

private:
    std::unique_ptr<Ui::ProfileName> ui;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> showUIChecked_{true};
};
