#include "tools/pgp/gnupg2_agent.h"

#include "tools/pgp/gpg_runner.h"
#include "tools/pgp/version_cache.h"
#include "tools/pgp/work_file.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    std::string content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(text.size())) {
        content.resize(text.size());
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        content.resize(done);
    }
    ::close(fd);
    return content == text;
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
constexpr int kAgentGoneTries = 200;
constexpr long kAgentGoneStepNs = 10'000'000;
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

} // namespace

Gnupg2Agent::Gnupg2Agent(std::string home, std::string gpgProgram, std::string gpgconfProgram, Talk& talk,
                         DirLock& lock)
    : m_home(std::move(home)), m_gpgProgram(std::move(gpgProgram)), m_gpgconfProgram(std::move(gpgconfProgram)),
      m_talk(talk), m_lock(lock)
{
}

Gnupg2Agent::~Gnupg2Agent()
{
    // The last run out stops the agent, whoever started it; a run that had
    // the directory to itself from the start stops only the one it started.
    // Without the lock, every run that may have started it stops it.
    const bool wasAlone = m_lock.alone();
    bool stop = m_agentMayRun;
    if (m_lock.held())
        stop = m_lock.lastOut() && (m_agentMayRun || !wasAlone);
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
    // reach it on its way out.
    // An agent on its way out may take the connection and never greet.
    for (int i = 0; i < kAgentGoneTries && agentAt(socketPath(), kAgentGoneGreetingMs) == AgentState::Greets; ++i) {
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
        if (work && ::write(work->fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            error = std::strerror(errno != 0 ? errno : ENOSPC);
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
