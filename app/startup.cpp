/*
 * Decides where the program keeps its files, checks the PGP setup and loads the main window's
 * state. LoadMain drives the sequence: it shows the splash, prepares the settings file, runs
 * CheckPgpEnvironment, which ends in CheckSecretRing, and then routes the command line to a
 * window. It reaches the windows only through StartupWindows and the user through Desktop. A
 * failed check yields no settings, which tells the caller to end the program.
 */
#include "app/startup.h"

#include "app/install_layout.h"
#include "core/product.h"
#include "core/program_files.h"
#include "pgp/batch_files.h"
#include "pgp/runner.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <filesystem>

#include <sys/stat.h>

namespace zifran {

namespace {

const char* const kEnvTitle = "PGP Umgebungsvariable";
const char* const kKeyTitle = "Schlüsselpaar generieren";

// A path as one word the user can paste into a shell.
std::string shellWord(const std::string& path)
{
    // A path of harmless characters stays as it is, such as /home/a/.pgp. An empty path or one
    // with any other character, a space or a tilde included, is quoted.
    if (!path.empty() &&
        path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
            std::string::npos)
        return path;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the path closes them, adds \' and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// Uses the executable's directory only if it is writable and not part of an installed prefix.
// Otherwise, with no xdgDataHome and the home /home/a, the result is /home/a/.local/share/zifran/.
std::string ChooseProgramDir(const std::string& executableDir, const std::string& xdgDataHome, const std::string& home)
{
    if (!executableDir.empty() && !IsInstalledPrefix(executableDir) && fs::isWritableDirectory(executableDir))
        return fs::withSlash(executableDir);
    std::string base = !xdgDataHome.empty() ? fs::withSlash(xdgDataHome) : fs::withSlash(home) + ".local/share/";
    // The closing slash makes the loop below create the last level too, since it makes a directory
    // at each slash after the first character. For levels that exist, mkdir just fails and leaves
    // their mode alone.
    const std::string dir = base + "zifran/";
    // Create each missing level; failures leave a directory where writes fail
    // quietly and every setting reads as its default.
    for (size_t pos = 1; pos < dir.size(); ++pos)
        if (dir[pos] == '/')
            ::mkdir(dir.substr(0, pos).c_str(), 0700);
    return dir;
}

// True only if the ring already exists. Even a Yes ends this start, because the key pair is
// generated by a separate command and the user starts again afterwards; Cancel ends it without a
// further message.
bool CheckSecretRing(const AppState& state, Desktop& desktop, const std::string& secretRing)
{
    if (fs::exists(secretRing))
        return true;
    const std::string dir = state.pgpDir.empty() ? state.pgpDir : state.pgpDir.substr(0, state.pgpDir.size() - 1);
    const box::Answer answer = desktop.messageBox(
        "Im Verzeichnis " + dir +
            " wurde kein geheimer Schlüssel (SECRING.PGP) gefunden.\r\n"
            "Wenn Sie PGP zum ersten Mal benutzen, müssen Sie zuerst einen eigenes Schlüsselpaar generieren.\r\n"
            "Möchten Sie das jetzt tun?",
        box::Stop | box::YesNoCancel, kKeyTitle);
    if (answer == box::Yes) {
        desktop.messageBox("Zifran wird zur Generierung Ihres Schlüsselpaares beendet.\r\n"
                           "Bitte starten Sie das Programm anschließend erneut.",
                           box::Exclamation, kKeyTitle);
        RunCommandLine(desktop, DospgpCommand(state.programDir, "-kg"));
    } else if (answer == box::No) {
        desktop.messageBox("Ausführen des Zifrans ohne eigenes Schlüüselpaar führt zu Problemen.\r\n"
                           "Das Programm wird sicherheitshalber abgebrochen.",
                           box::Exclamation, kKeyTitle);
    }
    return false;
}

bool CheckPgpEnvironment(AppState& state, const Settings& settings, Desktop& desktop)
{
    // An unset and an empty PGPPATH are treated alike.
    state.pgpDir = desktop.environment("PGPPATH").value_or(std::string());
    if (state.pgpDir.empty()) {
        const box::Answer answer =
            desktop.messageBox("Die PGP Umgebungsvariable PGPPATH wurde nicht gefunden.\r\n"
                               "Bitte legen Sie ein PGP-Verzeichnis an (Beispiel: setup-pgp-dir ~/.pgp --keygen)\r\n"
                               "und tragen Sie in Ihre ~/.profile ein: export PGPPATH=\"$HOME/.pgp\"\r\n"
                               "Melden Sie sich anschließend neu an und starten Sie dann Zifran erneut.\r\n"
                               "\r\n"
                               "Soll ~/.profile im Texteditor geöffnet werden?",
                               box::Stop | box::YesNo, kEnvTitle);
        if (answer == box::Yes) {
            // Here PGPPATH lives in the login profile; a failure to open it is ignored.
            const std::string home = desktop.environment("HOME").value_or(std::string());
            desktop.editTextFile(fs::withSlash(home) + ".profile");
        }
        return false;
    }
    // From here on pgpDir ends in a slash, and file names are simply appended to it.
    state.pgpDir = fs::withSlash(state.pgpDir);
    if (!fs::isRegularFile(state.pgpDir + "pgp.exe")) {
        // Drops the slash for the command shown to the user, but keeps it when the directory is
        // the root, which would otherwise become an empty word.
        const std::string dir =
            state.pgpDir.size() > 1 ? state.pgpDir.substr(0, state.pgpDir.size() - 1) : state.pgpDir;
        desktop.messageBox("Das in der PGP Umgebungsvariable PGPPATH genannte Verzeichnis " + state.pgpDir +
                               " enthält nicht das Programm pgp.exe\r\n"
                               "Bitte richten Sie es mit setup-pgp-dir " +
                               shellWord(dir) +
                               " ein oder korrigieren Sie den Eintrag export PGPPATH=... in Ihrer ~/.profile, "
                               "melden Sie sich neu an und starten Sie das Programm dann erneut.",
                           box::Exclamation, kEnvTitle);
        return false;
    }
    // Stored only after pgp.exe was found, so a wrong PGPPATH does not replace the stored
    // directory.
    settings.write(setting::PgpDirectory, state.pgpDir);
    WriteBatchFiles(state.pgpDir, state.programDir);
    return CheckSecretRing(state, desktop, state.pgpDir + "SECRING.PGP");
}

// The whole line is one file name and is not split at spaces. "-/tmp/a.txt" goes to encryption as
// /tmp/a.txt, "/tmp/a.pgp" to decryption; a lone "-" passes an empty path to encryption.
void RouteCommandLine(const std::string& commandLine, StartupWindows& windows)
{
    if (commandLine.empty())
        return;
    if (commandLine.front() == '-')
        windows.setEncryptSource(commandLine.substr(1));
    else
        windows.setDecryptSource(commandLine);
}

// The running instance may have another working directory, so a relative name is made absolute
// before it is sent. With /home/a as working directory, "-docs/../b.txt" becomes "-/home/a/b.txt".
// The path is normalized as text only, so the file need not exist.
std::string CommandLineForRunningInstance(const std::string& commandLine, const std::string& workingDir)
{
    const bool encrypt = !commandLine.empty() && commandLine.front() == '-';
    const std::string file = encrypt ? commandLine.substr(1) : commandLine;
    if (file.empty() || file.front() == '/' || workingDir.empty())
        return commandLine;
    const std::string absolute = std::filesystem::path(fs::withSlash(workingDir) + file).lexically_normal().string();
    return (encrypt ? "-" : "") + absolute;
}

std::optional<Settings> LoadMain(AppState& state, Desktop& desktop, StartupWindows& windows)
{
    desktop.setPointer(PointerHourglass);
    windows.setTitles(TitleText());
    windows.showSplash();
    Settings settings = InitIniFile(state.programDir);
    state.iniFile = settings.iniFile();
    windows.arrangeBar(settings);
    if (settings.isOn(setting::Tips))
        windows.startTooltips();
    if (!CheckPgpEnvironment(state, settings, desktop))
        return std::nullopt;
    state.ringPath = text::toUpper(state.pgpDir + "pubring.pgp");
    state.commandLine = desktop.commandLine();
    RouteCommandLine(state.commandLine, windows);
    // Set last, because the splash's next tick may hand over as soon as it sees this flag, and by
    // then the command line must be stored and its window filled.
    state.mainReady = true;
    return settings;
}

} // namespace zifran
