#include "tools/pgp/gnupg2_agent.h"

#include "tools/pgp/gpg_runner.h"
#include "tools/pgp/version_cache.h"
#include "tools/pgp/work_file.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace zifran::standin {

const char* const kAgentSettingsText =
    "# Pass phrases stay with the agent no longer than the operation that needs them.\n"
    "# pgp.exe puts these lines back when they are changed.\n"
    "default-cache-ttl 0\n"
    "max-cache-ttl 0\n"
    "ignore-cache-for-signing\n"
    "no-allow-external-cache\n";

namespace {

// True when the file is a regular file holding exactly `text`.
bool holds(const std::string& path, const std::string& text)
{
    int error = 0;
    const std::optional<std::string> content = ReadFileAt(path, error, true, static_cast<off_t>(text.size()));
    return content && *content == text;
}

timespec now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

int elapsedMs(const timespec& since)
{
    const timespec t = now();
    return static_cast<int>((t.tv_sec - since.tv_sec) * 1000 + (t.tv_nsec - since.tv_nsec) / 1'000'000);
}

// How long an agent socket that takes connections may keep silent before
// the stand-in gives up on it.
constexpr int kAgentGreetingMs = 5000;
// How long an ended agent may take to go.
constexpr int kAgentGoneTries = 1000;
constexpr long kAgentGoneStepNs = 2'000'000;
constexpr int kAgentGoneGreetingMs = 200;

// One line of the agent's (without its newline), waiting at most `ms` in all.
bool readLine(int fd, int ms, std::string& line)
{
    line.clear();
    const timespec start = now();
    while (line.find('\n') == std::string::npos && line.size() < 4096) {
        const int left = ms - elapsedMs(start);
        pollfd p{fd, POLLIN, 0};
        const int r = left > 0 ? ::poll(&p, 1, left) : 0;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        line.append(buf, static_cast<std::size_t>(n));
    }
    line.resize(std::min(line.size(), line.find('\n')));
    return true;
}

enum class AgentState {
    Absent, // no socket, or a stale one: gpg starts a fresh agent
    Greets,
    Silent, // something takes connections but does not greet: a hung agent
};

// A connection to the agent's socket that got the agent's greeting; -1
// with the state otherwise.
int greetedAt(const std::string& path, int greetingMs, AgentState& state)
{
    state = AgentState::Greets;
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return -1; // not to be checked here; gpg finds out
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS &&
        errno != EAGAIN) {
        ::close(fd);
        state = AgentState::Absent;
        return -1;
    }
    std::string reply;
    if (!readLine(fd, greetingMs, reply) || reply.rfind("OK", 0) != 0) {
        ::close(fd);
        state = AgentState::Silent;
        return -1;
    }
    return fd;
}

AgentState agentAt(const std::string& path, int greetingMs = kAgentGreetingMs)
{
    AgentState state;
    const int fd = greetedAt(path, greetingMs, state);
    if (fd >= 0)
        ::close(fd);
    return state;
}

// Whether a gpg-agent of this home still runs. Its socket goes before the
// process does, and gpg-agent makes the socket before it forks, so neither
// the socket nor the socket's peer tells. A process that ended and waits
// for a parent that never collects it (a container's first process may not)
// has no command line left and does not count.
bool agentProcessOf(const std::string& home)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* e = found ? nullptr : ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const std::string path = std::string("/proc/") + e->d_name + "/cmdline";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n <= 0)
            continue;
        std::vector<std::string_view> argv;
        for (std::string_view rest(buf, static_cast<std::size_t>(n)); !rest.empty();) {
            const std::size_t nul = rest.find('\0');
            argv.push_back(rest.substr(0, nul));
            rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        }
        const std::string_view program = argv[0].substr(argv[0].rfind('/') + 1);
        if (program != "gpg-agent")
            continue;
        for (std::size_t i = 1; i + 1 < argv.size(); ++i)
            found = found || (argv[i] == "--homedir" && argv[i + 1] == home);
    }
    ::closedir(proc);
    return found;
}

// Asks the agent greeted on `fd` to end, as gpgconf --kill does; closes
// fd. False when it did not say yes.
bool askToEnd(int fd)
{
    static constexpr std::string_view kKill = "KILLAGENT\n";
    std::string reply;
    const bool yes = ::send(fd, kKill.data(), kKill.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kKill.size()) &&
                     readLine(fd, kAgentGreetingMs, reply) && reply.rfind("OK", 0) == 0;
    ::close(fd);
    return yes;
}

// "gpg (GnuPG) 2.2.40" and the like: major and minor version.
bool recentEnough(const std::string& versionLine, std::string& shown)
{
    const std::size_t blank = versionLine.rfind(' ');
    shown = blank == std::string::npos ? versionLine : versionLine.substr(blank + 1);
    int major = 0, minor = 0;
    const char* end = shown.data() + shown.size();
    auto [p, ec] = std::from_chars(shown.data(), end, major);
    if (ec != std::errc() || p == end || *p != '.')
        return false;
    if (std::from_chars(p + 1, end, minor).ec != std::errc())
        return false;
    return major > 2 || (major == 2 && minor >= 2);
}

// The per-user run directories where gpgconf may place an agent's socket
// directory (one made for a home with --create-socketdir is used from then
// on): as they are now, so that a socket path asked before still holds.
std::string runDirsNow()
{
    std::string stamp;
    for (const char* base : {"/run/user/", "/var/run/user/"}) {
        const std::string dir = base + std::to_string(::getuid()) + "/gnupg";
        struct stat st;
        char buf[96] = " -";
        if (::stat(dir.c_str(), &st) == 0)
            std::snprintf(buf, sizeof buf, " %llu:%llu:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
                          st.st_mtim.tv_nsec);
        stamp += buf;
    }
    return stamp;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

GpgCall quietCall(std::vector<std::string> args)
{
    GpgCall call;
    call.interactive = true;
    call.captureOutput = true;
    call.args = std::move(args);
    return call;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One S-expression, whole, in the canonical or the advanced form (quoted
// strings, #hex#, |base64|, length-prefixed bytes); blanks may follow it.
// The first word of its list: the kind of key.
bool wholeExpression(std::string_view s, std::string& firstWord)
{
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (i == s.size() || s[i] != '(')
        return false;
    int depth = 0;
    bool wordNext = false;
    while (i < s.size()) {
        const char c = s[i];
        std::string word;
        if (c == '(') {
            ++depth;
            wordNext = depth == 1;
            ++i;
            continue;
        }
        if (c == ')') {
            ++i;
            if (--depth == 0)
                break;
            continue;
        }
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (c == '"' || c == '#' || c == '|') {
            const std::size_t end = s.find(c, i + 1);
            if (c == '"') {
                std::size_t j = i + 1;
                while (j < s.size() && s[j] != '"')
                    j += s[j] == '\\' ? 2 : 1;
                if (j >= s.size())
                    return false;
                i = j + 1;
            } else {
                if (end == std::string_view::npos)
                    return false;
                i = end + 1;
            }
        } else if (isDigit(c)) {
            std::size_t j = i;
            std::size_t length = 0;
            while (j < s.size() && isDigit(s[j]) && length < s.size())
                length = length * 10 + static_cast<std::size_t>(s[j++] - '0');
            if (j < s.size() && s[j] == ':') {
                if (length > s.size() - j - 1)
                    return false;
                word = std::string(s.substr(j + 1, length));
                i = j + 1 + length;
            } else {
                word = std::string(s.substr(i, j - i));
                i = j;
            }
        } else {
            const std::size_t start = i;
            while (i < s.size() && !isBlank(s[i]) && s[i] != '(' && s[i] != ')' && s[i] != '"')
                ++i;
            word = std::string(s.substr(start, i - start));
        }
        if (wordNext)
            firstWord = word;
        wordNext = false;
    }
    if (depth != 0)
        return false;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i == s.size();
}

// The "Key:" entry of the name-value form, its continuation lines joined;
// nullopt when a line is neither an entry, a continuation, a comment nor empty.
std::optional<std::string> keyEntry(std::string_view text)
{
    std::optional<std::string> key;
    bool inKey = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line == "\r" || line[0] == '#') {
            inKey = false;
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            if (inKey)
                *key += std::string(line.substr(1)) + "\n";
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return std::nullopt;
        for (const char c : line.substr(0, colon))
            if (!(isDigit(c) || c == '-' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')))
                return std::nullopt;
        inKey = line.substr(0, colon) == "Key";
        if (inKey) {
            if (key)
                return std::nullopt; // one key a file
            key = std::string(line.substr(colon + 1)) + "\n";
        }
    }
    return key;
}

} // namespace

bool ReadsAsKeyFile(std::string_view bytes)
{
    std::optional<std::string> expression;
    if (!bytes.empty() && bytes[0] == '(')
        expression = std::string(bytes);
    else
        expression = keyEntry(bytes);
    std::string kind;
    if (!expression || !wholeExpression(*expression, kind))
        return false;
    return kind == "private-key" || kind == "protected-private-key" || kind == "shadowed-private-key";
}

std::optional<std::string> KeyFileProblem(const std::string& home, const std::string& keygrip, bool german)
{
    const std::string path = home + "/" + kKeyFilesDir + "/" + keygrip + ".key";
    int error = 0;
    std::optional<std::string> content = ReadFileAt(path, error, true, 1 << 20); // far beyond any key
    if (!content)
        return error == ENOENT
                   ? std::nullopt
                   : std::optional<std::string>(Say(Msg::KeyFileUnreadable, german, {std::strerror(error)}));
    std::optional<std::string> problem;
    if (content->empty())
        problem = Say(Msg::KeyFileEmpty, german);
    else if (!ReadsAsKeyFile(*content))
        problem = Say(Msg::KeyFileNotAKey, german);
    explicit_bzero(content->data(), content->size());
    return problem;
}

Gnupg2Agent::Gnupg2Agent(std::string home, std::string gpgProgram, std::string gpgconfProgram, Talk& talk,
                         DirLock& lock)
    : m_home(std::move(home)), m_gpgProgram(std::move(gpgProgram)), m_gpgconfProgram(std::move(gpgconfProgram)),
      m_talk(talk), m_lock(lock)
{
}

Gnupg2Agent::~Gnupg2Agent()
{
    // The last run out stops the agent, whoever started it; a run that
    // changes rings holds the directory alone throughout and so stops only
    // an agent it may have started. Without the lock, every run that may
    // have started it stops it.
    const bool writer = m_lock.alone();
    bool stop = m_agentMayRun;
    if (m_lock.held())
        stop = m_lock.lastOut() && (m_agentMayRun || !writer);
    if (stop)
        killAgent();
}

const std::string& Gnupg2Agent::socketPath()
{
    if (m_socket)
        return *m_socket;
    // gpgconf is asked once; then the answer stands while the program, the
    // home and the run directories stay as they were, and the socket's
    // directory is still there.
    const std::string cache = m_home + "/zifran-agent-socket";
    const std::optional<std::string> program = ProgramIdentity(m_gpgconfProgram);
    const std::string key = program ? *program + "\t" + m_home + "\t" + runDirsNow() : std::string();
    if (program) {
        m_socket = CachedLine(cache, key);
        if (m_socket && isDirectory(m_socket->substr(0, m_socket->rfind('/') + 1)))
            return *m_socket;
    }
    const GpgResult d = RunGpg(m_gpgconfProgram, quietCall({"--homedir", m_home, "--list-dirs", "agent-socket"}));
    m_socket = d.started && d.exitCode == 0 ? firstLine(d.output) : std::string();
    if (program && !m_socket->empty())
        RememberLine(cache, key, *m_socket);
    return *m_socket;
}

void Gnupg2Agent::killAgent()
{
    // gpgconf would wait for ever on a hung agent; ready() names that one.
    AgentState state;
    const int fd = greetedAt(socketPath(), kAgentGreetingMs, state);
    m_agentHung = state == AgentState::Silent;
    if (fd < 0 && state != AgentState::Greets)
        return;
    // A socket that cannot be reached from here (its path too long) is left to gpgconf.
    if (fd < 0 || !askToEnd(fd))
        RunGpg(m_gpgconfProgram, quietCall({"--homedir", m_home, "--kill", "gpg-agent"}));
    // The agent ends a moment after it has said yes; the next run must not
    // reach it on its way out, and nothing of it may outlive the command.
    // An agent on its way out may take the connection and never greet.
    const auto running = [&] {
        return agentAt(socketPath(), kAgentGoneGreetingMs) == AgentState::Greets || agentProcessOf(m_home);
    };
    for (int i = 0; i < kAgentGoneTries && running(); ++i) {
        const timespec step{0, kAgentGoneStepNs};
        ::nanosleep(&step, nullptr);
    }
}

void Gnupg2Agent::begin()
{
    const std::string settings = m_home + "/" + kAgentSettings;
    if (!holds(settings, kAgentSettingsText)) {
        std::string error;
        std::optional<WorkFile> work = WorkFile::create(settings, error);
        const std::string text = kAgentSettingsText;
        if (work && !WriteAll(work->fd(), text))
            error = std::strerror(errno);
        if (work && error.empty())
            error = work->commit(settings, NewFileMode::Usual);
        if (!error.empty()) {
            // An agent that may keep pass phrases is not used.
            m_talk.say(Msg::WriteFailed, {settings, error});
            m_ready = false;
        }
    }
    // An agent nobody in the directory uses now was left by a killed run,
    // or started with other settings: it goes before this run needs one.
    if (m_lock.alone())
        killAgent();
}

bool Gnupg2Agent::ready()
{
    if (m_ready)
        return *m_ready;
    m_ready = false;
    // Asked once per program file: the answer is kept in the GnuPG 2 home.
    const std::string cache = m_home + "/zifran-gpg-version";
    const std::optional<std::string> id = ProgramIdentity(m_gpgProgram);
    std::optional<std::string> version = id ? CachedLine(cache, *id) : std::nullopt;
    const bool asked = !version;
    if (asked) {
        const GpgResult v = RunGpg(m_gpgProgram, quietCall({"--version"}));
        if (!v.started) {
            m_talk.say(Msg::Gpg2NotStarted, {v.startError});
            return false;
        }
        version = firstLine(v.output);
    }
    std::string shown;
    if (!recentEnough(*version, shown)) {
        m_talk.say(Msg::Gpg2TooOld, {shown});
        return false;
    }
    if (asked && id)
        RememberLine(cache, *id, *version);
    // Started as found, without another walk along PATH.
    if (id)
        m_gpgProgram = id->substr(0, id->find('\t'));
    if (m_agentHung || agentAt(socketPath()) == AgentState::Silent) {
        m_talk.say(Msg::AgentNotAnswering, {socketPath(), m_home});
        return false;
    }
    m_ready = true;
    return true;
}

} // namespace zifran::standin
