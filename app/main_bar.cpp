/*
 * Maps each button of the main bar to its texts and its action. The texts come from one table
 * indexed by the button's value. Clicks either open a window through the callbacks in BarWindows,
 * after hiding the open task windows, or start the editor, word processor or help directly. The
 * word processor needs settings, which arrive only after the bar is built.
 */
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
    Topic help;
    // What a screen reader says after the tag: what the button does.
    const char* description;
};
// The rows must stand in the order of BarButton, because the value is the index: BarButton::Keys
// is 3 and finds "Schlüsselverwaltung". The compiler does not notice swapped rows.
constexpr ButtonInfo kButtons[kBarButtonCount] = {
    {"Verschlüsseln", topic::Encrypt, "Öffnet das Fenster zum Verschlüsseln und Signieren von Dateien"},
    {"Entschlüsseln", topic::Decrypt, "Öffnet das Fenster zum Entschlüsseln von Dateien und Prüfen von Signaturen"},
    {"PGP Befehl", topic::PgpCommand, "Öffnet ein Fenster, in dem Sie einen PGP-Befehl eingeben und ausführen"},
    {"Schlüsselverwaltung", topic::KeyManagement,
     "Öffnet das Fenster zum Anzeigen, Hinzufügen, Signieren und Entfernen von Schlüsseln"},
    {"Grundeinstellungen", topic::Settings, "Öffnet die Voreinstellungen für Zifran und PGP"},
    {"Texteditor", topic::TextEditor, "Startet den Texteditor mit einem leeren Text"},
    {"Textverarbeitung", topic::WordProcessor,
     "Startet Ihre Textverarbeitung; mit Umschalt+F10 oder der rechten Maustaste wählen Sie sie aus"},
    {"Online-Hilfe", topic::OnlineHelp, "Öffnet das Inhaltsverzeichnis der Hilfe"},
    {"Info", topic::Info, "Zeigt Name und Version von Zifran"},
    {"Beenden", topic::Quit, "Beendet Zifran"},
};

// Calling an empty std::function throws, so an action that was not set is skipped here.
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

// BarButtonAt() casts any int, so the index is checked before the table is read; -1, for example,
// gives an empty text.
const char* MainBar::tag(BarButton button)
{
    const int i = Index(button);
    return i >= 0 && i < kBarButtonCount ? kButtons[i].tag : "";
}

const char* MainBar::description(BarButton button)
{
    const int i = Index(button);
    return i >= 0 && i < kBarButtonCount ? kButtons[i].description : "";
}

Topic MainBar::help(BarButton button)
{
    const int i = Index(button);
    return i >= 0 && i < kBarButtonCount ? kButtons[i].help : topic::None;
}

// The hiding comes first and happens even when the action is empty.
void MainBar::openTaskWindow(const std::function<void()>& show)
{
    m_taskWindows.hideTaskWindows();
    call(show);
}

void MainBar::click(BarButton button)
{
    switch (button) {
    case BarButton::Encrypt: openTaskWindow(m_windows.showEncrypt); break;
    case BarButton::Decrypt: openTaskWindow(m_windows.showDecrypt); break;
    case BarButton::Review: openTaskWindow(m_windows.showReview); break;
    case BarButton::Keys: openTaskWindow(m_windows.showKeys); break;
    case BarButton::Settings: openTaskWindow(m_windows.showSettings); break;
    case BarButton::TextEditor: ViewFile(m_desktop, {}); break; // the text editor without a file
    case BarButton::WordProcessor:
        // Without settings, before start-up has finished, the click does nothing.
        if (m_settings)
            StartWordProcessor(*m_settings, m_desktop);
        break;
    case BarButton::Help: ShowHelp(m_desktop, helpFile(), topic::Index); break;
    case BarButton::About: call(m_windows.showAbout); break;
    case BarButton::Quit: quitProgram(); break;
    }
}

void MainBar::mouseDown(BarButton button, int mouseButton)
{
    if (button == BarButton::WordProcessor && mouseButton == 2 && m_settings)
        ChooseWordProcessor(*m_settings, m_desktop);
}

// The order matters: the quit action ends the program at once, so the tooltips must be stopped and
// the transfer files deleted before it.
void MainBar::quitProgram()
{
    call(m_windows.stopTooltips);
    DeleteTransferFiles(m_state.programDir);
    call(m_windows.quit);
}

} // namespace zifran
