#include "tools/console/batch_interpreter.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/words.h"
#include "tools/console/line_expansion.h"
#include "tools/console/process_signals.h"
#include "tools/console/terminal_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <unistd.h>

namespace zifran::console {

namespace {

std::string germanReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case ENOENT: return "Datei oder Verzeichnis nicht gefunden";
    case ENOTDIR: return "ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR: return "das ist ein Verzeichnis";
    case EROFS: return "das Dateisystem ist schreibgeschützt";
    case ENOSPC: return "kein Platz mehr auf dem Datenträger";
    case ENOEXEC: return "keine ausführbare Programmdatei";
    default: return std::strerror(err);
    }
}

std::string notExecutable(const std::string& program)
{
    return "Das Programm " + program + " ist nicht ausführbar (fehlende Ausführungsrechte).";
}

std::string currentDirectory()
{
    std::error_code ec;
    const std::string dir = std::filesystem::current_path(ec).string();
    return ec ? std::string("?") : dir;
}

std::string pathVariable()
{
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

// For the message only: the shortest run of leading words that reaches the
// deepest existing directory, so a missing program in a directory with
// blanks is named whole and not cut at its first blank.
std::string missingProgramName(const std::vector<std::string>& words, const std::vector<std::string>& gaps)
{
    std::string best = words.front();
    size_t bestDepth = 0;
    forEachLeadingRun(
        words,
        [&](const std::string& joined) {
            const std::string dir = fs::directoryOf(joined);
            if (dir.size() > bestDepth && fs::isDirectory(dir)) {
                best = joined;
                bestDepth = dir.size();
            }
        },
        gaps);
    return best;
}

} // namespace

BatchInterpreter::BatchInterpreter(std::vector<std::string> parameters) : m_parameters(std::move(parameters)) {}

void BatchInterpreter::runLine(const std::string& raw)
{
    std::string line = text::trimLeft(raw);
    const bool hidden = !line.empty() && line.front() == '@';
    if (hidden)
        line = text::trimLeft(line.substr(1));
    if (line.empty() || line.front() == ':') // ":" starts a label
        return;

    const Expanded expanded = substituteParameters(line, m_parameters);
    if (m_echo && !hidden)
        say(currentDirectory() + ">" + expanded.shown() + "\n");

    const size_t end = expanded.findLine(" \t");
    const std::string word = text::foldCase(expanded.text.substr(0, end));
    if (word == "echo")
        echoCommand(expanded.part(end).shown());
    else if (word.starts_with("echo."))
        say(expanded.part(5).shown() + "\n");
    else if (word == "cd" || word == "chdir")
        changeDirectory(expanded.part(end));
    else if (word.starts_with("cd") && word.size() > 2 && std::strchr("./\\", word[2]))
        changeDirectory(expanded.part(2)); // "cd.." and "cd\" as DOS took them
    else if (word == "pause")
        pause();
    else if (word != "rem")
        runProgram(line);
}

void BatchInterpreter::echoCommand(const std::string& rest)
{
    const std::string argument = text::trim(rest);
    if (argument.empty())
        say(m_echo ? "ECHO ist eingeschaltet.\n" : "ECHO ist ausgeschaltet.\n");
    else if (text::equalsIgnoreCase(argument, "off"))
        m_echo = false;
    else if (text::equalsIgnoreCase(argument, "on"))
        m_echo = true;
    else
        say(rest.substr(1) + "\n");
}

void BatchInterpreter::changeDirectory(const Expanded& rest)
{
    const std::string dir = rest.name();
    if (dir.empty()) {
        say(currentDirectory() + "\n");
        return;
    }
    const fs::Lookup real = fs::lookUp(dir);
    if (!real.ambiguity.empty()) {
        refuseAmbiguous(real.ambiguity);
        return;
    }
    if (!real.path || !enterDirectory(*real.path)) {
        complain("Ungültiges Verzeichnis: " + dir);
        return;
    }
    // Programs that trust PWD (shells) see the directory we went to.
    ::setenv("PWD", currentDirectory().c_str(), 1);
}

void BatchInterpreter::refuseAmbiguous(const std::string& message)
{
    complain(message);
    m_refusedAmbiguous = true;
}

bool BatchInterpreter::enterDirectory(const std::string& dir)
{
    return ::chdir(dir.c_str()) == 0;
}

int BatchInterpreter::openOutput(const std::string& target, bool append)
{
    // What PGP prints (key listings, decrypted text) is its owner's alone; a
    // file that exists keeps the mode it has.
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
}

int BatchInterpreter::startProgram(const std::vector<std::string>& argv, int out)
{
    return execute(argv, out, &m_programStatus);
}

void BatchInterpreter::pause()
{
    termios saved{};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        // One key, unseen and without Enter; keys typed while the program ran
        // are dropped, so the user gets to read its output first.
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        holdTerminalModes(saved);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    // Only now, so a key pressed after the prompt is never flushed away.
    say("Eine beliebige Taste drücken . . .");
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        releaseTerminalModes();
    }
    say("\n");
}

void BatchInterpreter::runProgram(const std::string& line)
{
    const ProgramLine parts = readProgramLine(line, m_parameters);
    const std::vector<std::string>& words = parts.words;
    if (words.empty())
        return;

    // Stays a failure unless the program runs.
    m_errorLevel = 1;
    // The line's own words name the program; a line that starts with a
    // parameter names it by that one word.
    const auto head = words.begin() + static_cast<long>(std::max<size_t>(parts.ownWords, 1));
    const std::vector<std::string> own(words.begin(), head);
    ProgramAndArguments split = splitProgram(own, parts.gaps);
    split.arguments.insert(split.arguments.end(), head, words.end());
    if (!split.ambiguity.empty()) {
        refuseAmbiguous(split.ambiguity);
        return;
    }
    if (!split.found) {
        const bool bare = words.front().find_first_of("/\\") == std::string::npos;
        std::string ambiguity;
        split.program = bare ? findOnPath(words.front(), pathVariable(), &ambiguity) : std::string();
        if (!ambiguity.empty()) {
            refuseAmbiguous(ambiguity);
            return;
        }
        if (split.program.empty()) {
            complain("Befehl oder Dateiname nicht gefunden: " + missingProgramName(own, parts.gaps));
            return;
        }
    } else if (::access(split.program.c_str(), X_OK) != 0) {
        complain(notExecutable(split.program));
        return;
    }

    // Opened only once the program is known, so a missing program leaves an
    // old file in place. An existing file or directory is matched without
    // regard to case, as every other name.
    int out = -1;
    if (parts.redirected) {
        const std::string& target = parts.target;
        if (target.empty()) {
            complain("Syntaxfehler: Hinter \">\" fehlt der Dateiname.");
            return;
        }
        const fs::Lookup where = fs::lookUpForWriting(target);
        if (!where.path) {
            refuseAmbiguous(where.ambiguity);
            return;
        }
        out = openOutput(*where.path, parts.append);
        if (out < 0) {
            complain("Die Datei " + target + " kann nicht angelegt werden: " + germanReason(errno) + ".");
            return;
        }
    }

    std::vector<std::string> argv{split.program};
    argv.insert(argv.end(), split.arguments.begin(), split.arguments.end());
    m_programStatus = 0;
    const int err = startProgram(argv, out);
    if (out >= 0)
        ::close(out);
    if (err == 0)
        m_errorLevel = m_programStatus;
    if (err == EACCES)
        complain(notExecutable(split.program));
    else if (err != 0)
        complain("Das Programm " + split.program + " kann nicht gestartet werden: " + germanReason(err) + ".");
}

} // namespace zifran::console
