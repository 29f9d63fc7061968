#include "app/main_bar.h"

#include "core/help.h"
#include "core/help_topics.h"
#include "app/quit_program.h"
#include "app/word_processor.h"
#include "launch/file_launcher.h"

namespace zifran {

namespace {
struct ButtonInfo {
    const char* tag;
    int helpContext;
};
constexpr ButtonInfo kButtons[10] = {
    {"Verschlüsseln", topic::Encrypt},
    {"Entschlüsseln", topic::Decrypt},
    {"PGP Befehl", topic::PgpCommand},
    {"Schlüsselverwaltung", topic::KeyManagement},
    {"Grundeinstellungen", topic::Settings},
    {"Texteditor", topic::TextEditor},
    {"Textverarbeitung", topic::WordProcessor},
    {"Online-Hilfe", topic::OnlineHelp},
    {"Info", topic::Info},
    {"Beenden", topic::Quit},
};

void call(const std::function<void()>& f)
{
    if (f)
        f();
}
} // namespace

MainBar::MainBar(AppState& state, Desktop& desktop, TaskWindows& taskWindows, BarWindows windows)
    : m_state(state), m_desktop(desktop), m_taskWindows(taskWindows), m_windows(std::move(windows))
{
}

const char* MainBar::tag(int index)
{
    return index >= 0 && index < 10 ? kButtons[index].tag : "";
}

int MainBar::helpContext(int index)
{
    return index >= 0 && index < 10 ? kButtons[index].helpContext : 0;
}

void MainBar::openTaskWindow(const std::function<void()>& show)
{
    m_taskWindows.HideTaskWindows();
    call(show);
}

void MainBar::click(int index)
{
    switch (index) {
    case 0: openTaskWindow(m_windows.showEncrypt); break;
    case 1: openTaskWindow(m_windows.showDecrypt); break;
    case 2: openTaskWindow(m_windows.showReview); break;
    case 3: openTaskWindow(m_windows.showKeys); break;
    case 4: openTaskWindow(m_windows.showSettings); break;
    case 5: ViewFile(m_desktop, {}); break; // the text editor without a file
    case 6:
        if (m_settings)
            StartWordProcessor(*m_settings, m_desktop);
        break;
    case 7: ShowHelp(m_desktop, helpFile(), topic::Index); break;
    case 8: call(m_windows.showAbout); break;
    case 9: QuitProgram(); break;
    default: break;
    }
}

void MainBar::mouseDown(int index, int mouseButton)
{
    if (index == 6 && mouseButton == 2 && m_settings)
        ChooseWordProcessor(*m_settings, m_desktop);
}

void MainBar::QuitProgram()
{
    call(m_windows.stopTooltips);
    DeleteTransferFiles(m_state.programDir);
    call(m_windows.quit);
}

} // namespace zifran
