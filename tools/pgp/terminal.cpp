#include "tools/pgp/terminal.h"

#include "tools/pgp/messages.h"
#include "tools/pgp/terminal_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
int g_messagesFd = STDERR_FILENO;

void onSignal(int)
{
    g_interrupted = 1;
}

// Reads one line from fd byte by byte, so nothing after it is consumed.
std::optional<std::string> readLine(int fd, std::size_t limit, bool& overlong)
{
    std::string line;
    line.reserve(limit + 1); // no reallocation leaves pieces of a pass phrase behind
    LockInMemory(line);
    overlong = false;
    while (true) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR && !g_interrupted)
            continue;
        if (n <= 0) {
            if (line.empty())
                return std::nullopt;
            break;
        }
        if (c == '\n')
            break;
        if (line.size() >= limit) {
            overlong = true;
            continue;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a waiting read or poll returns
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted()
{
    return g_interrupted != 0;
}

void LockInMemory(const std::string& secret)
{
    // Best effort: a limit on locked memory leaves the secret where it is.
    if (secret.capacity() > 0)
        ::mlock(secret.data(), secret.capacity());
}

std::string SecretCopy(const std::string& secret)
{
    std::string copy;
    copy.reserve(std::max<std::size_t>(secret.size(), 255) + 1);
    LockInMemory(copy);
    copy.assign(secret);
    return copy;
}

void Wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

Terminal::Terminal() : m_interactive(::isatty(STDIN_FILENO) == 1) {}

Terminal::MessagesToStandardOutput::MessagesToStandardOutput() : m_before(g_messagesFd)
{
    g_messagesFd = STDOUT_FILENO;
}

Terminal::MessagesToStandardOutput::~MessagesToStandardOutput()
{
    g_messagesFd = m_before;
}

std::string Terminal::forDescriptor(int fd, std::string_view text)
{
    if (!::isatty(fd))
        return std::string(text);
    static const std::string codeset = EnvironmentCodeset();
    return ForTerminal(text, codeset);
}

void Terminal::say(const std::string& line)
{
    const std::string out = forDescriptor(g_messagesFd, line + "\n");
    [[maybe_unused]] ssize_t n = ::write(g_messagesFd, out.data(), out.size());
}

void Terminal::sayInterface(const std::string& line)
{
    const std::string out = forDescriptor(STDOUT_FILENO, line + "\n");
    if (::write(STDOUT_FILENO, out.data(), out.size()) < 0 && errno == EBADF)
        say(line);
}

namespace {

void prompt(const std::string& text)
{
    // Whatever stdio holds for standard output is shown before the question.
    std::fflush(stdout);
    const std::string out = Terminal::forDescriptor(STDERR_FILENO, text);
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, out.data(), out.size());
}

} // namespace

std::optional<std::string> Terminal::askLine(const std::string& question)
{
    prompt(question);
    bool overlong = false;
    std::optional<std::string> line = readLine(STDIN_FILENO, 4096, overlong);
    // Nothing echoes an answer that does not come from a terminal: the
    // question's line is ended here, so that the next message has its own.
    if (!line || g_interrupted || !m_interactive)
        say("");
    if (!line || g_interrupted)
        return std::nullopt;
    return line;
}

std::optional<std::string> Terminal::askHidden(const std::string& question, bool echo)
{
    if (!m_interactive)
        return std::nullopt;
    termios old{};
    const bool haveTerm = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveTerm && !echo) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The prompt only once echo is off: the flush above would drop what is
    // typed (or pasted) right after a prompt shown earlier.
    prompt(question);
    bool overlong = false;
    std::optional<std::string> line = readLine(STDIN_FILENO, 255, overlong);
    if (haveTerm && !echo)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    if (!line || g_interrupted || overlong) {
        if (line)
            Wipe(*line);
        say("");
        return std::nullopt;
    }
    return line;
}

PassPhraseSource::~PassPhraseSource()
{
    if (m_fromFd)
        Wipe(*m_fromFd);
}

std::optional<std::string> PassPhraseSource::get(const std::string& forWhom, bool confirm, bool retry,
                                                 const std::vector<std::string>& keyLines)
{
    if (m_fd) {
        if (!m_fdRead) {
            m_fdRead = true;
            bool overlong = false;
            m_fromFd = readLine(*m_fd, 255, overlong);
            if (!m_fromFd || overlong) {
                if (m_fromFd)
                    Wipe(*m_fromFd);
                m_fromFd.reset();
                Terminal::say(Say(Msg::NoPassFromFd, m_german));
            }
        }
        if (!m_fromFd)
            return std::nullopt;
        // A refused pass phrase would only be refused again: an empty answer
        // lets gpg1 go on to the next key quickly.
        return retry ? std::string() : SecretCopy(*m_fromFd);
    }
    if (!m_terminal.interactive()) {
        Terminal::say(Say(Msg::NoTerminalForPass, m_german));
        return std::nullopt;
    }
    if (retry)
        Terminal::say(Say(Msg::BadPassPhrase, m_german));
    if (!keyLines.empty()) {
        for (const std::string& line : keyLines)
            Terminal::sayInterface(line);
    } else if (!forWhom.empty()) {
        Terminal::say(Say(Msg::PassPhraseFor, m_german, {forWhom}));
    }
    if (!confirm)
        return m_terminal.askHidden(Say(Msg::AskPassPhrase, m_german), m_showPass);
    // A new pass phrase: one typo would lock its owner out, so it is typed
    // twice; three tries, then nothing is made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<std::string> first = m_terminal.askHidden(Say(Msg::AskPassPhrase, m_german), m_showPass);
        if (!first)
            return std::nullopt;
        std::optional<std::string> second = m_terminal.askHidden(Say(Msg::AskPassPhraseAgain, m_german), m_showPass);
        if (!second) {
            Wipe(*first);
            return std::nullopt;
        }
        const bool same = *second == *first;
        Wipe(*second);
        if (same)
            return first;
        Wipe(*first);
        Terminal::say(Say(Msg::PassPhrasesDiffer, m_german));
    }
    return std::nullopt;
}

} // namespace zifran::standin
