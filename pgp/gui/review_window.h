#pragma once

#include "core/gui/conducted_window.h"
#include "core/task_windows.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zifran {

// The command review window `run`: PGP arguments to check and edit before
// they run through dospgp.bat. Created once, then only hidden and shown.
class ReviewWindow : public ConductedWindow {
    Q_OBJECT
public:
    ReviewWindow(Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows, std::string helpFile);

    QLineEdit* runtext() const { return m_runtext; }
    // 1 "Aus&führen", 2 "&Abbrechen".
    QPushButton* befehl(int index) const { return index == 1 ? m_run : m_cancel; }

    // From the bar: an empty field, modeless.
    void showFromBar();
    // The Show hand-over: the arguments, modal; returns once the window is hidden.
    void showModal(const std::string& arguments);

protected:
    void activated() override;

private:
    void execute();
    void cancel();

    Desktop& m_desktop;
    CommandHandover& m_handover;
    QLineEdit* m_runtext;
    QPushButton* m_run;
    QPushButton* m_cancel;
};

} // namespace zifran
