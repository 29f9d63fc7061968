#pragma once

#include "app/task_windows.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zifran {

// The command review window `run`: PGP arguments to check and edit before
// they run through dospgp.bat. Created once, then only hidden and shown.
class ReviewWindow : public QDialog {
    Q_OBJECT
public:
    // Parentless, for the reason AboutWindow gives.
    ReviewWindow(Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows, std::string helpFile);

    QLineEdit* runtext() const { return m_runtext; }
    // 1 "Aus&führen", 2 "&Abbrechen".
    QPushButton* befehl(int index) const { return index == 1 ? m_run : m_cancel; }

    // Called once, when the window is shown for the first time.
    void setPlacement(std::function<void(QWidget&)> place) { m_place = std::move(place); }

    // From the bar: an empty field, modeless.
    void showFromBar();
    // The "show" hand-over: the arguments, modal; returns once the window is hidden.
    void showModal(const std::string& arguments);

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void execute();
    void cancel();

    Desktop& m_desktop;
    CommandHandover& m_handover;
    TaskWindows& m_taskWindows;
    std::string m_helpFile;
    std::function<void(QWidget&)> m_place;
    bool m_placed = false;
    QLineEdit* m_runtext;
    QPushButton* m_run;
    QPushButton* m_cancel;
};

} // namespace zifran
