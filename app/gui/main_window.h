#pragma once

#include "app/app_state.h"
#include "app/settings.h"
#include "platform/desktop.h"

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

    QPushButton* button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }
    // Settings become known once the settings file is prepared at start-up.
    void setSettings(const Settings& settings) { m_settings = settings; }
    void ArrangeBar(const Settings& settings);
    void QuitProgram();

signals:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buttonClicked(int index);

    AppState& m_state;
    Desktop& m_desktop;
    std::optional<Settings> m_settings;
    std::array<QPushButton*, 10> m_buttons{};
};

} // namespace zifran
