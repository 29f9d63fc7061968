#include "tools/console/batch_interpreter.h"

#include "platform/file_system.h"
#include "platform/launch.h"
#include "platform/text.h"
#include "platform/words.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace zifran::console {

namespace {

void say(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void complain(const std::string& text)
{
    std::fflush(stdout);
    std::fputs((text + "\n").c_str(), stderr);
}

std::string germanReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return "Zugriff verweigert";
    case ENOENT:
        return "Datei oder Verzeichnis nicht gefunden";
    case ENOTDIR:
        return "ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR:
        return "das ist ein Verzeichnis";
    case EROFS:
        return "das Dateisystem ist schreibgeschützt";
    case ENOSPC:
        return "kein Platz mehr auf dem Datenträger";
    case ENOEXEC:
        return "keine ausführbare Programmdatei";
    default:
        return std::strerror(err);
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

std::string withoutQuotes(std::string s)
{
    std::erase(s, '"');
    return s;
}

// For the message only: the shortest run of leading words that reaches the
// deepest existing directory, so a missing program in a directory with
// blanks is named whole and not cut at its first blank.
std::string missingProgramName(const std::vector<std::string>& words)
{
    std::string joined;
    std::string best = words.front();
    size_t bestDepth = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        joined += (i == 0 ? "" : " ") + words[i];
        const std::string dir = fs::directoryOf(joined);
        if (dir.size() > bestDepth && fs::isDirectory(dir)) {
            best = joined;
            bestDepth = dir.size();
        }
    }
    return best;
}

// Opens the redirect target; an existing file or directory is matched
// without regard to case, as every other name.
int openTarget(const std::string& target, bool append)
{
    const std::string path = fs::resolveForWriting(target);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
}

// Runs argv with our standard streams (stdout replaced by `out` when it is
// not -1) and waits for it. Returns the errno of a failed start, else 0.
int execute(const std::vector<std::string>& argv, int out)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return errno;
    // Ctrl+C is meant for the program; the console goes on to its next line.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInt {}, oldQuit {};
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);

    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) >= 0)
            ::execv(args[0], args.data());
        const int err = errno;
        (void)!::write(pipefd[1], &err, sizeof err);
        ::_exit(127);
    }
    int err = pid < 0 ? errno : 0;
    ::close(pipefd[1]);
    if (pid > 0) {
        ssize_t n;
        do {
            n = ::read(pipefd[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof err))
            err = 0;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipefd[0]);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    return err;
}

// %0 to %9 replaced by the parameters (missing ones by nothing), "%%" by "%".
// A parameter holding a blank goes in double quotes so it stays one word.
std::string substituteParameters(const std::string& line, const std::vector<std::string>& parameters)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (line[i] == '%' && next >= '0' && next <= '9') {
            const size_t k = static_cast<size_t>(next - '0');
            if (k < parameters.size())
                out += quoteIfBlank(parameters[k]);
            ++i;
        } else if (line[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

// A program line cut at its first ">" outside double quotes.
struct ProgramLine {
    std::string command;
    bool redirected = false;
    bool append = false; // ">>"
    std::string target;  // the text after ">" or ">>", untrimmed
};

ProgramLine splitRedirect(const std::string& line)
{
    ProgramLine result;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '>' && !quoted) {
            result.command = line.substr(0, i);
            result.redirected = true;
            result.append = i + 1 < line.size() && line[i + 1] == '>';
            result.target = line.substr(i + (result.append ? 2 : 1));
            return result;
        }
    }
    result.command = line;
    return result;
}

} // namespace

BatchInterpreter::BatchInterpreter(std::vector<std::string> parameters)
    : m_parameters(std::move(parameters))
{
}

void BatchInterpreter::run(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        runLine(line);
}

void BatchInterpreter::runLine(const std::string& raw)
{
    std::string line = text::trimLeft(raw);
    const bool hidden = !line.empty() && line.front() == '@';
    if (hidden)
        line = text::trimLeft(line.substr(1));
    if (line.empty() || line.front() == ':') // ":" starts a label
        return;

    const std::string expanded = substituteParameters(line, m_parameters);
    if (m_echo && !hidden)
        say(currentDirectory() + ">" + expanded + "\n");

    const size_t end = expanded.find_first_of(" \t");
    const std::string word = text::foldCase(expanded.substr(0, end));
    const std::string rest = end == std::string::npos ? std::string() : expanded.substr(end);
    if (word == "echo")
        echoCommand(rest);
    else if (word.starts_with("echo."))
        say(expanded.substr(5) + "\n");
    else if (word == "cd" || word == "chdir")
        changeDirectory(rest);
    else if (word.starts_with("cd") && word.size() > 2 && std::strchr("./\\", word[2]))
        changeDirectory(expanded.substr(2)); // "cd.." and "cd\" as DOS took them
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

void BatchInterpreter::changeDirectory(const std::string& rest)
{
    const std::string dir = withoutQuotes(text::trim(rest));
    if (dir.empty()) {
        say(currentDirectory() + "\n");
        return;
    }
    const auto real = fs::resolve(dir);
    if (!real || !enterDirectory(*real)) {
        complain("Ungültiges Verzeichnis: " + dir);
        return;
    }
    // Programs that trust PWD (shells) see the directory we went to.
    ::setenv("PWD", currentDirectory().c_str(), 1);
}

bool BatchInterpreter::enterDirectory(const std::string& dir)
{
    return ::chdir(dir.c_str()) == 0;
}

int BatchInterpreter::openOutput(const std::string& target, bool append)
{
    return openTarget(target, append);
}

int BatchInterpreter::startProgram(const std::vector<std::string>& argv, int out)
{
    return execute(argv, out);
}

void BatchInterpreter::pause()
{
    termios saved {};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        // One key, unseen and without Enter; keys typed while the program ran
        // are dropped, so the user gets to read its output first.
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    // Only now, so a key pressed after the prompt is never flushed away.
    say("Eine beliebige Taste drücken . . .");
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (tty)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    say("\n");
}

void BatchInterpreter::runProgram(const std::string& line)
{
    // The redirect is cut from the line before parameters go in, so a ">" in a
    // parameter stays part of its word.
    const ProgramLine parts = splitRedirect(line);
    const std::vector<std::string> words = splitWords(substituteParameters(parts.command, m_parameters));
    if (words.empty())
        return;

    ProgramAndArguments split = splitProgram(words);
    if (!split.found) {
        const bool bare = words.front().find_first_of("/\\") == std::string::npos;
        split.program = bare ? findOnPath(words.front(), pathVariable()) : std::string();
        if (split.program.empty()) {
            complain("Befehl oder Dateiname nicht gefunden: " + missingProgramName(words));
            return;
        }
    } else if (::access(split.program.c_str(), X_OK) != 0) {
        complain(notExecutable(split.program));
        return;
    }

    // Opened only once the program is known, so a missing program leaves an
    // old file in place.
    int out = -1;
    if (parts.redirected) {
        const std::string target = withoutQuotes(text::trim(substituteParameters(parts.target, m_parameters)));
        if (target.empty()) {
            complain("Syntaxfehler: Hinter \">\" fehlt der Dateiname.");
            return;
        }
        out = openOutput(target, parts.append);
        if (out < 0) {
            complain("Die Datei " + target + " kann nicht angelegt werden: " + germanReason(errno) + ".");
            return;
        }
    }

    std::vector<std::string> argv{split.program};
    argv.insert(argv.end(), split.arguments.begin(), split.arguments.end());
    const int err = startProgram(argv, out);
    if (out >= 0)
        ::close(out);
    if (err == EACCES)
        complain(notExecutable(split.program));
    else if (err != 0)
        complain("Das Programm " + split.program + " kann nicht gestartet werden: " + germanReason(err) + ".");
}

int runConsole(int argc, char** argv)
{
    if (argc < 2) {
        complain("Aufruf: zifran-console BATCHDATEI [PARAMETER...]");
        return 1;
    }
    const std::string name = argv[1];
    if (!fs::isRegularFile(name)) {
        complain("Batchdatei nicht gefunden: " + name);
        return 1;
    }
    const auto lines = fs::readLines(name);
    if (!lines) {
        complain("Die Batchdatei " + name + " kann nicht gelesen werden.");
        return 1;
    }
    // %0 is the batch file as named, then at most nine parameters.
    BatchInterpreter interpreter(std::vector<std::string>(argv + 1, argv + std::min(argc, 11)));
    interpreter.run(*lines);
    return 0;
}

} // namespace zifran::console
