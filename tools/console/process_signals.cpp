#include "tools/console/process_signals.h"

#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zifran::console {

namespace {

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

} // namespace

void setStatusFile(const std::string& file)
{
    g_statusFile = file;
    g_statusWork = file + ".tmp";
}

// Async-signal-safe: open, write, rename only.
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

void holdTerminalModes(const termios& saved)
{
    g_terminal = saved;
    g_terminalRaw = 1;
}

void releaseTerminalModes()
{
    g_terminalRaw = 0;
}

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

} // namespace zifran::console
