#pragma once

// About: the modal dialog of the main window's About button: logo, tagline and web address,
// the data source's version (set by the main window) and the toolkit and rights lines.

#include <QDialog>

#include <memory>

namespace Ui {
class About;
}

class About : public QDialog {
    Q_OBJECT
public:
    explicit About(QWidget* parent = nullptr);
    ~About() override;

    // The version label shows "V" followed by `versionInfo`.
    void setVersionInfo(const QString& versionInfo);
    Ui::About* form() const { return ui.get(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::About> ui;
};
