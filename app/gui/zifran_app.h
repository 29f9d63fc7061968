#pragma once

#include "core/app_state.h"
#include "core/key_picker.h"
#include "core/program_files.h"
#include "app/startup.h"
#include "keys/gui/key_list_window.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace zifran {

class MainWindow;
class SplashWindow;
class EncryptWindow;
class DecryptWindow;
class ReviewWindow;
class TooltipEngine;
class SettingsDialog;
class KeysWindow;
class SingleInstance;

// The running program's windows and the start-up that brings them up:
// the splash shows while the main bar loads, and its timer hands over.
class ZifranApp : public QObject, public StartupWindows {
    Q_OBJECT
public:
    ZifranApp(AppState& state, Desktop& desktop, QObject* parent = nullptr);
    ~ZifranApp() override;

    // The main window's load. False: the program must end.
    bool start();

    MainWindow* mainWindow() const { return m_main.get(); }
    SplashWindow* splash() const { return m_splash.get(); }
    EncryptWindow* encryptWindow() const { return m_encrypt.get(); }
    DecryptWindow* decryptWindow() const { return m_decrypt.get(); }
    // The command review window, made at its first use.
    ReviewWindow* reviewWindow();
    // How task windows hand over their PGP arguments (run or show first).
    CommandHandover& handover();
    TooltipEngine& tooltips() { return *m_tooltips; }
    // The settings dialog of the last opening, or null.
    SettingsDialog* settingsDialog() const { return m_settingsDialog.get(); }
    // The key list window and the key management window, made at their first use.
    KeyListWindow* keyListWindow();
    KeysWindow* keysWindow();
    // PickKeysFromList, for the windows that pick keys (encryption, key management).
    KeyPicker keyPicker();

    // What a later start asks of this one: raise the bar, or open its file
    // as a first start with that command line would.
    void takeLaterStarts(SingleInstance& instance);
    void openFromLaterStart(const std::string& commandLine);

    void setTitles(const std::string& title) override;
    void showSplash() override;
    void arrangeBar(const Settings& settings) override;
    void startTooltips() override;
    void setEncryptSource(const std::string& path) override;
    void setDecryptSource(const std::string& path) override;

signals:
    // The splash is gone and the main bar shows.
    void started();

private:
    void splashTicked(int ticks);
    void showAbout();
    void showSettings();
    EncryptWindow* makeEncryptWindow();
    // Made at its first use: by the bar's button 1 or by a file on the command line.
    DecryptWindow& decrypt();
    // The one way the windows reach zifran.ini.
    Settings settings() const;
    void showCommandLineWindows(const std::string& commandLine);
    std::string helpFile() const { return file::InProgramDir(m_state.programDir, file::Help); }

    AppState& m_state;
    Desktop& m_desktop;
    std::unique_ptr<SplashWindow> m_splash;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<EncryptWindow> m_encrypt;
    std::unique_ptr<DecryptWindow> m_decrypt;
    std::unique_ptr<CommandHandover> m_handover;
    std::unique_ptr<ReviewWindow> m_review;
    std::unique_ptr<TooltipEngine> m_tooltips;
    std::unique_ptr<SettingsDialog> m_settingsDialog;
    std::unique_ptr<KeyListWindow> m_keyList; // before m_keys, which uses its dialogs
    std::unique_ptr<KeysWindow> m_keys;
    // Files of later starts that came while the splash still showed.
    std::vector<std::string> m_laterStarts;
};

} // namespace zifran
