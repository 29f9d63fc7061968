#pragma once

#include "core/app_state.h"
#include "app/main_bar.h"
#include "core/settings.h"
#include "core/task_windows.h"
#include "platform/desktop.h"

#include <QSize>
#include <QWidget>

#include <array>
#include <optional>

class QPushButton;

namespace zifran {

// The main bar `main`: ten square picture buttons, the hub of the program.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(AppState& state, Desktop& desktop, QWidget* parent = nullptr);

    QPushButton* button(BarButton which) const { return m_buttons.at(static_cast<size_t>(Index(which))); }
    // The six window open flags; task windows register here.
    TaskWindows& taskWindows() { return m_taskWindows; }
    MainBar& bar() { return m_bar; }
    // The windows the buttons open; quit defaults to quitRequested.
    void setWindows(BarWindows windows);

    // Settings become known once the settings file is prepared at start-up.
    void setSettings(const Settings& settings);
    void arrangeBar(const Settings& settings);
    // Docks a task window beside its button, on the side of the bar with room.
    void placeBesideBar(QWidget& window, BarButton beside);
    void quitProgram();
    // A second start asks for this: restored when minimised, raised, activated.
    void bringToFront();

signals:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& m_state;
    Desktop& m_desktop;
    TaskWindows m_taskWindows;
    MainBar m_bar;
    std::array<QPushButton*, kBarButtonCount> m_buttons{};
    // The frame allowance the last arrangement used: the window manager frames
    // the bar only after it is shown, and then the corner is found anew.
    QSize m_arrangedFrame;
    std::optional<Settings> m_arrangedWith;
    bool m_watchingExpose = false;
};

} // namespace zifran
