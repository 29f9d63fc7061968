#include "tools/console/batch_interpreter.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/words.h"
#include "tools/console/terminal_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace zifran::console {

namespace {

// The character set the terminal shows; our texts are UTF-8.
std::string g_codeset = "UTF-8";

void say(const std::string& text)
{
    const std::string out = toCharset(text, g_codeset);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void complain(const std::string& text)
{
    std::fflush(stdout);
    const std::string out = toCharset(text + "\n", g_codeset);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// A signal that ends the console: a running program gets it first and is
// waited for; at "pause" the terminal gets its modes back.
volatile sig_atomic_t g_program = 0;
volatile sig_atomic_t g_endingSignal = 0;
volatile sig_atomic_t g_terminalRaw = 0;
termios g_terminal{};

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Where the end status goes (--status), set before any signal is caught.
std::string g_statusFile;
std::string g_statusWork;

// Async-signal-safe: open, write, rename only. The status appears whole or not at all.
void writeStatus(int status)
{
    if (g_statusFile.empty())
        return;
    char text[16];
    int n = 0;
    char digits[12];
    int d = 0;
    unsigned value = static_cast<unsigned>(status < 0 ? 1 : status);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && d < 11);
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = '\n';
    const int fd = ::open(g_statusWork.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    if (written)
        ::rename(g_statusWork.c_str(), g_statusFile.c_str());
    else
        ::unlink(g_statusWork.c_str());
}

[[noreturn]] void endBySignal(int sig)
{
    writeStatus(128 + sig);
    if (g_terminalRaw)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void onEndingSignal(int sig)
{
    if (g_program > 0) {
        const int savedErrno = errno;
        g_endingSignal = sig;
        ::kill(static_cast<pid_t>(g_program), sig);
        errno = savedErrno;
        return;
    }
    endBySignal(sig);
}

void catchEndingSignals()
{
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) // as a shell does: an ignored signal stays ignored
            continue;
        struct sigaction on {};
        on.sa_handler = onEndingSignal;
        sigemptyset(&on.sa_mask);
        ::sigaction(sig, &on, nullptr);
    }
}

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
std::string missingProgramName(const std::vector<std::string>& words)
{
    std::string best = words.front();
    size_t bestDepth = 0;
    forEachLeadingRun(words, [&](const std::string& joined) {
        const std::string dir = fs::directoryOf(joined);
        if (dir.size() > bestDepth && fs::isDirectory(dir)) {
            best = joined;
            bestDepth = dir.size();
        }
    });
    return best;
}

// Runs argv with our standard streams (stdout replaced by `out` when it is
// not -1) and waits for it. Returns the errno of a failed start, else 0.
// A signal that ends the console goes to the program, and the console ends
// once the program has.
int execute(const std::vector<std::string>& argv, int out, int* exitStatus)
{
    // Ctrl+C is meant for the program; the console goes on to its next line.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInt {
    }, oldQuit{};
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    // Held back until the program's pid is known, so none is lost between.
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &ending, &before);

    std::fflush(stdout);
    ProcessStart how;
    how.searchPath = false;
    how.prepareChild = [&](int errorFd) {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        if (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0)
            failChild(errorFd, errno);
        return errorFd;
    };
    how.forked = [&](pid_t pid) {
        g_program = pid;
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    };
    const StartedProcess started = startProcess(argv, how);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (started.pid > 0) {
        const pid_t pid = started.pid;
        // Waited for without reaping, so a signal never goes to a pid that
        // has been given to another process meanwhile.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
        g_program = 0;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    if (g_endingSignal)
        endBySignal(g_endingSignal);
    return started.error;
}

} // namespace

// A batch line with %0 to %9 put in. Each byte knows whether it came from a
// parameter: those bytes are never the line's quotes, blanks or ">", so a
// parameter stays within one word whatever it holds.
struct Expanded {
    std::string text;
    std::vector<bool> fromParameter;

    bool isLine(size_t i, char c) const { return text[i] == c && !fromParameter[i]; }

    size_t findLine(std::string_view chars, size_t from = 0) const
    {
        for (size_t i = from; i < text.size(); ++i)
            if (!fromParameter[i] && chars.find(text[i]) != std::string_view::npos)
                return i;
        return std::string::npos;
    }

    Expanded part(size_t from, size_t count = std::string::npos) const
    {
        if (from >= text.size())
            return {};
        const size_t end = count == std::string::npos ? text.size() : std::min(text.size(), from + count);
        return {text.substr(from, end - from), std::vector<bool>(fromParameter.begin() + static_cast<long>(from),
                                                                 fromParameter.begin() + static_cast<long>(end))};
    }

    // As the line is shown: each parameter in the form of a composed argument.
    std::string shown() const
    {
        std::string out;
        for (size_t i = 0; i < text.size();) {
            size_t end = i;
            while (end < text.size() && fromParameter[end] == fromParameter[i])
                ++end;
            const std::string run = text.substr(i, end - i);
            out += fromParameter[i] ? quoteIfBlank(run) : run;
            i = end;
        }
        return out;
    }

    // A name that takes the rest of the line: the line's blanks around it and
    // the line's quotes go, a parameter's bytes stay.
    std::string name() const
    {
        size_t begin = 0;
        size_t end = text.size();
        while (begin < end && isLine(begin, ' '))
            ++begin;
        while (end > begin && isLine(end - 1, ' '))
            --end;
        std::string out;
        for (size_t i = begin; i < end; ++i)
            if (!isLine(i, '"'))
                out += text[i];
        return out;
    }
};

namespace {

// %0 to %9 replaced by the parameters (missing ones by nothing), "%%" by "%".
Expanded substituteParameters(const std::string& line, const std::vector<std::string>& parameters)
{
    Expanded out;
    auto append = [&](std::string_view bytes, bool fromParameter) {
        out.text += bytes;
        out.fromParameter.insert(out.fromParameter.end(), bytes.size(), fromParameter);
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (line[i] == '%' && next >= '0' && next <= '9') {
            const size_t k = static_cast<size_t>(next - '0');
            if (k < parameters.size())
                append(parameters[k], true);
            ++i;
        } else if (line[i] == '%' && next == '%') {
            append("%", false);
            ++i;
        } else {
            append(std::string_view(&line[i], 1), false);
        }
    }
    return out;
}

// A program line cut at its first ">" outside the line's double quotes.
struct ProgramLine {
    Expanded command;
    bool redirected = false;
    bool append = false; // ">>"
    Expanded target;     // the text after ">" or ">>", untrimmed
};

ProgramLine splitRedirect(const Expanded& line)
{
    ProgramLine result;
    bool quoted = false;
    for (size_t i = 0; i < line.text.size(); ++i) {
        if (line.isLine(i, '"')) {
            quoted = !quoted;
        } else if (line.isLine(i, '>') && !quoted) {
            result.command = line.part(0, i);
            result.redirected = true;
            result.append = i + 1 < line.text.size() && line.isLine(i + 1, '>');
            result.target = line.part(i + (result.append ? 2 : 1));
            return result;
        }
    }
    result.command = line;
    return result;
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
        runProgram(expanded);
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
        complain(real.ambiguity);
        return;
    }
    if (!real.path || !enterDirectory(*real.path)) {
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
        g_terminal = saved;
        g_terminalRaw = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    // Only now, so a key pressed after the prompt is never flushed away.
    say("Eine beliebige Taste drücken . . .");
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        g_terminalRaw = 0;
    }
    say("\n");
}

void BatchInterpreter::runProgram(const Expanded& line)
{
    // The redirect is cut at the line's own ">", so a ">" in a parameter
    // stays part of its word.
    const ProgramLine parts = splitRedirect(line);
    const std::vector<std::string> words = splitWords(parts.command.text, parts.command.fromParameter);
    if (words.empty())
        return;

    // Stays a failure unless the program runs.
    m_errorLevel = 1;
    ProgramAndArguments split = splitProgram(words);
    if (!split.ambiguity.empty()) {
        complain(split.ambiguity);
        return;
    }
    if (!split.found) {
        const bool bare = words.front().find_first_of("/\\") == std::string::npos;
        std::string ambiguity;
        split.program = bare ? findOnPath(words.front(), pathVariable(), &ambiguity) : std::string();
        if (!ambiguity.empty()) {
            complain(ambiguity);
            return;
        }
        if (split.program.empty()) {
            complain("Befehl oder Dateiname nicht gefunden: " + missingProgramName(words));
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
        const std::string target = parts.target.name();
        if (target.empty()) {
            complain("Syntaxfehler: Hinter \">\" fehlt der Dateiname.");
            return;
        }
        const fs::Lookup where = fs::lookUpForWriting(target);
        if (!where.path) {
            complain(where.ambiguity);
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

int runConsole(int argc, char** argv)
{
    int first = 1;
    bool utf8Terminal = false;
    for (;;) {
        if (argc > first && argv[first] == kConsoleUtf8Option) {
            utf8Terminal = true;
            ++first;
        } else if (argc > first + 1 && argv[first] == kConsoleStatusOption) {
            g_statusFile = argv[first + 1];
            g_statusWork = g_statusFile + ".tmp";
            first += 2;
        } else {
            break;
        }
    }
    ::setlocale(LC_CTYPE, "");
    g_codeset = utf8Terminal ? "UTF-8" : ::nl_langinfo(CODESET);
    catchEndingSignals();

    // The console's own failures end the batch file before any program ran.
    const auto fail = [] {
        writeStatus(1);
        return 1;
    };
    if (argc <= first) {
        complain("Aufruf: zifran-console [--utf8] [--status DATEI] BATCHDATEI [PARAMETER...]");
        return fail();
    }
    const std::string name = argv[first];
    const fs::Lookup batch = fs::lookUp(name);
    if (!batch.ambiguity.empty()) {
        complain(batch.ambiguity);
        return fail();
    }
    struct stat st;
    if (!batch.path || ::stat(batch.path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        complain("Batchdatei nicht gefunden: " + name);
        return fail();
    }
    // Read as it runs, a line at a time: memory is bounded by the longest line.
    std::FILE* file = std::fopen(batch.path->c_str(), "re");
    if (!file) {
        complain("Die Batchdatei " + name + " kann nicht gelesen werden.");
        return fail();
    }
    // %0 is the batch file as named, then at most nine parameters.
    BatchInterpreter interpreter(std::vector<std::string>(argv + first, argv + std::min(argc, first + 10)));
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = ::getline(&buffer, &capacity, file)) >= 0) {
        std::string line(buffer, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        interpreter.runLine(line);
    }
    const bool failed = std::ferror(file);
    std::free(buffer);
    std::fclose(file);
    if (failed) {
        complain("Die Batchdatei " + name + " kann nicht gelesen werden.");
        return fail();
    }
    writeStatus(interpreter.errorLevel());
    return 0;
}

} // namespace zifran::console
