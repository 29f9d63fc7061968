#pragma once

#include "core/task_windows.h"
#include "platform/desktop.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace zifran {

// What every window of ours does the same way, so no window re-learns it:
// the caption exactly as given, Enter presses the focused command button (the
// default button when the focus is elsewhere), Esc presses the cancel button,
// F1 opens the focused control's help context, the hatch behind the controls,
// placement beside the bar when first shown, and the open flag on activation.
class ConductedWindow : public QDialog {
    Q_OBJECT
public:
    // Parentless: the native window is made early to learn the frame, and a
    // parent would turn all of its own children into native windows.
    ConductedWindow(const QString& objectName, const QString& caption, Qt::WindowFlags flags);

    // The command buttons: every one presses on Enter while it has the focus.
    void setCommandButtons(std::initializer_list<QPushButton*> buttons, QPushButton* defaultButton,
                           QPushButton* cancelButton);
    void setHatched(bool hatched) { m_hatched = hatched; }
    void setHelp(Desktop& desktop, std::string helpFile);
    // A task window: registers how it hides and keeps its flag while active.
    void setTaskWindow(TaskWindows& taskWindows, TaskWindow window);
    // Called when the window is shown for the first time, and once more when
    // the window manager has framed it, since the frame changes where it goes.
    void setPlacement(std::function<void(QWidget&)> place) { m_place = std::move(place); }
    // The outer size, frame included; applied again once the real frame is known.
    enum class Sizing { Resizable, Fixed };
    void setOuterSizeTwips(int width, int height, Sizing sizing = Sizing::Resizable);

    // Esc and the close box press the cancel button; without one, the window closes.
    void reject() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The window has become the active one (also at each showing).
    virtual void activated() {}
    // Hides the window and clears its open flag.
    void hideTask();

private:
    bool m_hatched = true;
    QPushButton* m_cancel = nullptr;
    TaskWindows* m_taskWindows = nullptr;
    std::optional<TaskWindow> m_task;
    std::function<void(QWidget&)> m_place;
    bool m_placed = false;
    bool m_framed = false;
    bool m_watchingExpose = false;
    std::optional<QSize> m_outerTwips;
    Sizing m_sizing = Sizing::Resizable;
};

} // namespace zifran
