#pragma once

#include "core/app_state.h"
#include "core/settings.h"
#include "platform/desktop.h"

#include <optional>
#include <string>

namespace zifran {

// What the start-up sequence asks of the windows; the Qt windows implement it,
// tests record it.
class StartupWindows {
public:
    virtual ~StartupWindows() = default;
    virtual void setTitles(const std::string& title) = 0;
    virtual void showSplash() = 0;
    virtual void arrangeBar(const Settings& settings) = 0;
    virtual void startTooltips() = 0;
    virtual void setEncryptSource(const std::string& path) = 0;
    virtual void setDecryptSource(const std::string& path) = 0;
};

// Zifran's own directory: where the executable lies when that is writable
// and no installed prefix, else the per-user data directory. Ends in "/".
std::string ChooseProgramDir(const std::string& executableDir, const std::string& xdgDataHome, const std::string& home);

// Checks PGPPATH, pgp.exe and the secret ring, and writes the batch files.
// False means the program must end.
bool CheckPgpEnvironment(AppState& state, const Settings& settings, Desktop& desktop);
bool CheckSecretRing(const AppState& state, Desktop& desktop, const std::string& secretRing);

// A file on the command line: after a "-" for the encryption window, else for
// the decryption window.
void RouteCommandLine(const std::string& commandLine, StartupWindows& windows);

// What a second start hands to the running instance: its command line with a
// relative file made absolute against the second start's `workingDir`, so the
// file is the one the user named (the "-" of the encryption window kept).
std::string CommandLineForRunningInstance(const std::string& commandLine, const std::string& workingDir);

// The main window's load: everything from the settings file to the command
// line. Returns the settings on success, nullopt when the program must end.
std::optional<Settings> LoadMain(AppState& state, Desktop& desktop, StartupWindows& windows);

} // namespace zifran
