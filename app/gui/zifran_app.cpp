/*
 * Owns the program's windows and ties them together. The constructor builds the splash, the main
 * window and the tooltip engine; the other windows are built on demand, by a bar button, a command
 * line or another window that needs them. start() runs LoadMain, which calls back into the
 * overrides here, and the splash's ticks then bring up the bar once the load is done. Command
 * lines of later starts fill the same windows, but wait in a queue while m_splash is set, so that
 * pointer doubles as the mark of an unfinished start-up.
 */
#include "app/gui/zifran_app.h"

#include "app/gui/about_window.h"
#include "app/gui/main_window.h"
#include "core/gui/placement.h"
#include "app/gui/single_instance.h"
#include "app/gui/splash_window.h"
#include "decrypt/gui/decrypt_window.h"
#include "encrypt/gui/encrypt_window.h"
#include "keys/gui/keys_window.h"
#include "pgp/gui/review_window.h"
#include "settings/gui/settings_dialog.h"
#include "tooltip/gui/tooltip_engine.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace zifran {

ZifranApp::ZifranApp(AppState& state, Desktop& desktop, QObject* parent)
    : QObject(parent), m_state(state), m_desktop(desktop)
{
    m_desktop.setPointer(PointerHourglass);
    m_splash = std::make_unique<SplashWindow>();
    CenterOnScreen(*m_splash, m_desktop);
    connect(m_splash.get(), &SplashWindow::ticked, this, &ZifranApp::splashTicked);
    m_main = std::make_unique<MainWindow>(m_state, m_desktop);
    m_tooltips = std::make_unique<TooltipEngine>(m_desktop);
    // The actions look their window up when they are called, so wiring the bar here builds none of
    // them.
    BarWindows windows;
    windows.showEncrypt = [this] { makeEncryptWindow()->showFromBar(); };
    windows.showDecrypt = [this] { decrypt().showWindow(); };
    windows.showReview = [this] { reviewWindow()->showFromBar(); };
    windows.showKeys = [this] { keysWindow()->showFromBar(); };
    windows.showAbout = [this] { showAbout(); };
    windows.showSettings = [this] { showSettings(); };
    windows.stopTooltips = [this] {
        m_tooltips->hideTooltip();
        m_tooltips->stopTooltips();
    };
    m_main->setWindows(std::move(windows));
}

// The callback fetches the review window only when it is called. reviewWindow() itself needs
// handover(), so fetching it here, before m_handover is set, would recurse without end.
CommandHandover& ZifranApp::handover()
{
    if (!m_handover)
        m_handover =
            std::make_unique<CommandHandover>(m_desktop, m_state.programDir, [this](const std::string& arguments) {
                reviewWindow()->showModal(arguments);
            });
    return *m_handover;
}

ReviewWindow* ZifranApp::reviewWindow()
{
    if (!m_review) {
        m_review = std::make_unique<ReviewWindow>(m_desktop, handover(), m_main->taskWindows(), helpFile());
        m_review->setPlacement([this](QWidget& window) { m_main->placeBesideBar(window, BarButton::Review); });
    }
    return m_review.get();
}

EncryptWindow* ZifranApp::makeEncryptWindow()
{
    if (!m_encrypt) {
        m_encrypt = std::make_unique<EncryptWindow>(m_desktop, settings(), handover(), m_main->taskWindows(),
                                                    m_state.programDir);
        m_encrypt->setKeyPicker(keyPicker());
        m_encrypt->setPlacement([this](QWidget& window) { m_main->placeBesideBar(window, BarButton::Encrypt); });
    }
    return m_encrypt.get();
}

DecryptWindow& ZifranApp::decrypt()
{
    if (!m_decrypt) {
        m_decrypt = std::make_unique<DecryptWindow>(m_desktop, handover(), m_main->taskWindows(), settings(),
                                                    m_state.programDir);
        m_decrypt->setPlacement([this](QWidget& window) { m_main->placeBesideBar(window, BarButton::Decrypt); });
    }
    return *m_decrypt;
}

KeyListWindow* ZifranApp::keyListWindow()
{
    if (!m_keyList)
        m_keyList = std::make_unique<KeyListWindow>(m_state, m_desktop, m_main->taskWindows(), helpFile());
    return m_keyList.get();
}

// The list window is built at the first pick, not when the picker is handed out. The picker holds
// this object's pointer and must not be called after it is gone.
KeyPicker ZifranApp::keyPicker()
{
    return [this] { return PickKeysFromList(*keyListWindow()); };
}

// Building this window also builds the key list window, whose dialogs it shares. Members are
// destroyed in reverse order of declaration, so the key list outlives it.
KeysWindow* ZifranApp::keysWindow()
{
    if (!m_keys) {
        m_keys = std::make_unique<KeysWindow>(m_state, m_desktop, handover(), m_main->taskWindows(),
                                              keyListWindow()->dialogs(), keyPicker(), helpFile());
        m_keys->setPlacement([this](QWidget& window) { m_main->placeBesideBar(window, BarButton::Keys); });
    }
    return m_keys.get();
}

void ZifranApp::showAbout()
{
    AboutWindow about(m_desktop, helpFile());
    about.exec();
}

void ZifranApp::showSettings()
{
    // Only once started: the bar holds the settings from then on.
    if (!m_main->bar().settings())
        return;
    // The this-> is needed: the new local already hides the member function of the same name in
    // its own initializer.
    const Settings settings = this->settings();
    // Every opening starts from the stored settings; the old dialog goes first,
    // so that only the new one stays registered with the open flags.
    m_settingsDialog.reset();
    // Without the reset above, the assignment would destroy the old dialog only after the new one
    // was built. The callback copies the settings because the local ends with this function while
    // the dialog lives on.
    m_settingsDialog = std::make_unique<SettingsDialog>(
        m_state, settings, m_desktop, *m_tooltips, m_main->taskWindows(),
        [this, settings] { m_main->arrangeBar(settings); }, helpFile());
    m_settingsDialog->setPlacement([this](QWidget& window) { m_main->placeBesideBar(window, BarButton::Settings); });
    m_settingsDialog->loadSettingsDialog();
}

Settings ZifranApp::settings() const
{
    return Settings(SettingsFilePath(m_state.programDir));
}

// Defaulted here and not in the header, because unique_ptr needs the complete window types to
// delete them and the header only declares most of them.
ZifranApp::~ZifranApp() = default;

bool ZifranApp::start()
{
    std::optional<Settings> settings = LoadMain(m_state, m_desktop, *this);
    if (!settings)
        return false;
    // The bar gets its settings only after a successful load; until then showSettings() returns
    // without opening anything.
    m_main->setSettings(*settings);
    return true;
}

void ZifranApp::setTitles(const std::string& title)
{
    m_main->setWindowTitle(QString::fromStdString(title));
}

void ZifranApp::showSplash()
{
    m_splash->show();
    m_splash->timer()->start();
}

void ZifranApp::arrangeBar(const Settings& settings)
{
    m_main->arrangeBar(settings);
}

void ZifranApp::startTooltips()
{
    StartTooltipSequence(*m_tooltips);
}

// Fills the window, building it if need be, but does not show it. At start-up splashTicked() shows
// it, for a later start showCommandLineWindows().
void ZifranApp::setEncryptSource(const std::string& path)
{
    makeEncryptWindow()->setFile(path);
}

void ZifranApp::setDecryptSource(const std::string& path)
{
    decrypt().dattext()->setText(QString::fromStdString(path));
}

// Hands over from the splash to the bar once LoadMain has set mainReady and two ticks have passed.
// At 500 ms a tick, a quick load still leaves the splash up for about a second; a slow one is
// picked up by the first tick after it.
void ZifranApp::splashTicked(int ticks)
{
    if (!m_state.mainReady || ticks < 2)
        return;
    m_splash->timer()->stop();
    m_splash->close();
    // The splash is still emitting the signal that led here, so it must not be deleted before
    // control returns to the event loop. The release also clears m_splash, which lets
    // openFromLaterStart() act at once from here on.
    m_splash.release()->deleteLater();
    m_main->show();
    m_main->update();
    if (!m_state.commandLine.empty()) {
        if (m_encrypt && !m_encrypt->dattext()->text().isEmpty())
            m_encrypt->showFromBar();
        if (m_decrypt && !m_decrypt->dattext()->text().isEmpty())
            m_decrypt->showWindow();
    }
    m_desktop.setPointer(PointerDefault);
    // Must come after the splash is released, or each line would just be queued again. The
    // exchange empties the member first, so the loop runs over a list that nothing else can
    // change.
    for (const std::string& commandLine : std::exchange(m_laterStarts, {}))
        openFromLaterStart(commandLine);
    emit started();
}

void ZifranApp::takeLaterStarts(SingleInstance& instance)
{
    connect(&instance, &SingleInstance::raiseRequested, this, [this] { openFromLaterStart({}); });
    connect(&instance, &SingleInstance::openRequested, this, &ZifranApp::openFromLaterStart);
}

void ZifranApp::openFromLaterStart(const std::string& commandLine)
{
    // Until the bar shows, the start-up is not done: the file waits for it.
    if (m_splash) {
        // A bare request to raise the bar is dropped, since the bar is about to appear anyway.
        if (!commandLine.empty())
            m_laterStarts.push_back(commandLine);
        return;
    }
    m_main->bringToFront();
    RouteCommandLine(commandLine, *this);
    showCommandLineWindows(commandLine);
}

// Goes by the command line and not, as splashTicked() does, by which fields are filled: a window
// may still hold the file of an earlier start and should not come up again for this one.
void ZifranApp::showCommandLineWindows(const std::string& commandLine)
{
    if (commandLine.empty())
        return;
    // Only the window the command line addressed; a "-" alone fills nothing.
    if (commandLine.front() == '-') {
        if (m_encrypt && !m_encrypt->dattext()->text().isEmpty())
            m_encrypt->showFromBar();
    } else if (m_decrypt) {
        m_decrypt->showWindow();
    }
}

} // namespace zifran
