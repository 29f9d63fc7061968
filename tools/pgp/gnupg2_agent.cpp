#include "tools/pgp/gnupg2_agent.h"

#include "tools/pgp/gpg_runner.h"
#include "tools/pgp/version_cache.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// How long an agent socket that takes connections may keep silent before
// the stand-in gives up on it.
constexpr int kAgentGreetingMs = 5000;

// False when something listens on the agent socket but does not greet
// within the time limit (a hung agent); an absent or stale socket is fine,
// gpg then starts a fresh agent.
bool agentAnswers(const std::string& path)
{
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS
        && errno != EAGAIN) {
        ::close(fd);
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, kAgentGreetingMs);
    } while (r < 0 && errno == EINTR);
    char buf[256];
    const bool greeted = r > 0 && ::read(fd, buf, sizeof buf) >= 2 && buf[0] == 'O' && buf[1] == 'K';
    ::close(fd);
    return greeted;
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

Gnupg2Agent::Gnupg2Agent(std::string home, std::string gpgProgram, std::string gpgconfProgram, Talk& talk)
    : m_home(std::move(home)),
      m_gpgProgram(std::move(gpgProgram)),
      m_gpgconfProgram(std::move(gpgconfProgram)),
      m_talk(talk)
{
}

Gnupg2Agent::~Gnupg2Agent()
{
    // No agent outlives the command that needed it.
    if (m_agentMayRun)
        RunGpg(m_gpgconfProgram, quietCall({"--homedir", m_home, "--kill", "gpg-agent"}));
}

bool Gnupg2Agent::ready()
{
    if (m_ready)
        return *m_ready;
    m_ready = false;
    // Asked once per program file: the answer is kept in the GnuPG 2 home.
    const std::string cache = m_home + "/zifran-gpg-version";
    std::optional<std::string> version = CachedVersionLine(cache, m_gpgProgram);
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
    if (asked)
        RememberVersionLine(cache, m_gpgProgram, *version);
    const GpgResult d = RunGpg(m_gpgconfProgram, quietCall({"--homedir", m_home, "--list-dirs", "agent-socket"}));
    if (d.started && d.exitCode == 0) {
        const std::string socket = firstLine(d.output);
        if (!agentAnswers(socket)) {
            m_talk.say(Msg::AgentNotAnswering, {socket, m_home});
            return false;
        }
    }
    m_ready = true;
    return true;
}

} // namespace zifran::standin
