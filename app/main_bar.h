#pragma once

#include "core/app_state.h"
#include "core/geometry.h"
#include "core/help_topics.h"
#include "core/program_files.h"
#include "core/settings.h"
#include "core/task_windows.h"
#include "platform/desktop.h"

#include <functional>
#include <optional>
#include <string>

namespace zifran {

// The windows the bar opens. An action left empty does nothing: its window
// comes later.
struct BarWindows {
    std::function<void()> showEncrypt;
    std::function<void()> showDecrypt;
    std::function<void()> showReview; // empties runtext, then shows the review window modeless
    std::function<void()> showKeys;
    std::function<void()> showSettings;
    std::function<void()> showAbout;    // modal: returns when the window is closed
    std::function<void()> stopTooltips; // first step of quitting
    std::function<void()> quit;         // ends the program at once
};

// The bar's buttons in their order; each one's object name is "button(N)"
// with N its value.
enum class BarButton : int {
    Encrypt,
    Decrypt,
    Review,
    Keys,
    Settings,
    TextEditor,
    WordProcessor,
    Help,
    About,
    Quit,
};
constexpr int kBarButtonCount = BarButtonCount;

constexpr int Index(BarButton button)
{
    return static_cast<int>(button);
}
constexpr BarButton BarButtonAt(int index)
{
    return static_cast<BarButton>(index);
}

// What the main bar's ten buttons do.
class MainBar {
public:
    MainBar(AppState& state, Desktop& desktop, TaskWindows& taskWindows, BarWindows windows);

    static const char* tag(BarButton button);
    static const char* description(BarButton button);
    static Topic help(BarButton button);

    void setWindows(BarWindows windows) { m_windows = std::move(windows); }
    // Known once the settings file is prepared at start-up.
    void setSettings(const Settings& settings) { m_settings = settings; }
    const std::optional<Settings>& settings() const { return m_settings; }
    std::string helpFile() const { return file::InProgramDir(m_state.programDir, file::Help); }

    void click(BarButton button);
    // mouseButton 2 is the right button; only the word processor reacts to it.
    void mouseDown(BarButton button, int mouseButton);
    void quitProgram();

private:
    void openTaskWindow(const std::function<void()>& show);

    AppState& m_state;
    Desktop& m_desktop;
    TaskWindows& m_taskWindows;
    BarWindows m_windows;
    std::optional<Settings> m_settings;
};

} // namespace zifran
