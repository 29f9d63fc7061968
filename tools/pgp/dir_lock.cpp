#include "tools/pgp/dir_lock.h"

#include "platform/file_system.h"
#include "tools/pgp/messages.h"
#include "tools/pgp/terminal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// A lock that comes free within this time is waited for without a word.
constexpr int kQuietTries = 15;
constexpr long kStepNs = 20'000'000;

enum class Got { Yes, Busy, Interrupted, Failed };

Got lockNow(int fd, int op)
{
    while (::flock(fd, op | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Got::Busy;
        if (errno != EINTR)
            return Got::Failed;
        if (Interrupted())
            return Got::Interrupted;
    }
    return Got::Yes;
}

// Tries the lock every step until it is had: a blocking flock would miss
// an interrupt that comes just before it, and wait on for the holder.
// `waiting` is called once, when the lock has been busy for a while.
Got lockPolling(int fd, int op, const std::function<void()>& waiting = {})
{
    for (int i = 0;; ++i) {
        const Got got = lockNow(fd, op);
        if (got != Got::Busy)
            return got;
        if (i == kQuietTries && waiting)
            waiting();
        const timespec step{0, kStepNs};
        ::nanosleep(&step, nullptr);
        if (Interrupted())
            return Got::Interrupted;
    }
}

} // namespace

DirLock::DirLock(DirLock&& other) noexcept
    : m_fd(other.m_fd), m_exclusive(other.m_exclusive), m_wantExclusive(other.m_wantExclusive)
{
    other.m_fd = -1;
}

DirLock& DirLock::operator=(DirLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_exclusive = other.m_exclusive;
        m_wantExclusive = other.m_wantExclusive;
        other.m_fd = -1;
    }
    return *this;
}

DirLock::~DirLock()
{
    release();
}

DirLock::Taken DirLock::take(const std::string& pgpDir, bool exclusive, bool tryAlone, bool german, DirLock& lock)
{
    lock.release();
    const std::string path = pgpDir + kLockFileName;
    // Not a link to follow, nor a pipe to block on; 0600, so that other users
    // cannot hold up this user's commands.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        fs::forgetListings();
        fd = ::open(path.c_str(), kFlags | O_CREAT, 0600);
    }
    if (fd < 0) {
        // A reader in a directory that takes no file goes on quietly: nobody
        // can replace a ring there. A change stops, whatever the reason.
        if (exclusive)
            Terminal::say(Say(Msg::LockRefused, german, {path, std::strerror(errno)}));
        else if (errno != EACCES && errno != EROFS && errno != EPERM)
            Terminal::say(Say(Msg::LockUnavailable, german, {path, std::strerror(errno)}));
        return Taken::Unavailable;
    }
    Got got = Got::Busy;
    bool asExclusive = exclusive;
    if (!exclusive && tryAlone) {
        got = lockNow(fd, LOCK_EX);
        asExclusive = got == Got::Yes;
    }
    if (got == Got::Busy)
        got = lockPolling(fd, exclusive ? LOCK_EX : LOCK_SH,
                          [&] { Terminal::say(Say(Msg::LockWaiting, german, {pgpDir})); });
    if (got != Got::Yes) {
        const int error = errno;
        ::close(fd);
        if (got == Got::Interrupted)
            return Taken::Interrupted;
        Terminal::say(Say(exclusive ? Msg::LockRefused : Msg::LockUnavailable, german, {path, std::strerror(error)}));
        return Taken::Unavailable;
    }
    lock.m_fd = fd;
    lock.m_exclusive = asExclusive;
    lock.m_wantExclusive = exclusive;
    return Taken::Held;
}

bool DirLock::share()
{
    if (!held() || !m_exclusive || m_wantExclusive)
        return true;
    if (lockPolling(m_fd, LOCK_SH) != Got::Yes) {
        release();
        return false;
    }
    m_exclusive = false;
    return true;
}

bool DirLock::lastOut()
{
    if (!held())
        return false;
    if (m_exclusive)
        return true;
    // Converting a shared lock in place could leave two readers that end
    // together each seeing the other's share.
    ::flock(m_fd, LOCK_UN);
    if (lockNow(m_fd, LOCK_EX) != Got::Yes) {
        release();
        return false;
    }
    m_exclusive = true;
    return true;
}

void DirLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_exclusive = false;
}

} // namespace zifran::standin
