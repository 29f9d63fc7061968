#include "tools/pgp/gpg_runner.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "tools/pgp/terminal.h"
#include "tools/pgp/work_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// Fixed descriptor numbers in the child for the two channels.
constexpr int kStatusFd = 3;
constexpr int kCommandFd = 4;

struct Pipe {
    int read = -1;
    int write = -1;
    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
};

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// How often, and from how many new bytes on, a work file's pages are handed to the disk.
constexpr int kWriteBackPollMs = 50;
constexpr off_t kWriteBackStep = off_t{8} << 20;

// In the child: only async-signal-safe calls. Returns where the error pipe went.
int prepareChild(const GpgCall& call, int statusW, int commandR, int outW, int errorW, pid_t parent)
{
    // gpg1 must not run on (and write on) after a kill -9 of the stand-in; the
    // parent may have died before the request took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
        ::_exit(127);
    // Every end moves above the numbers it may be placed on, before any placing.
    // The error pipe carries an exec failure back and closes itself on success.
    const int err = ::fcntl(errorW, F_DUPFD, 10);
    const int out = outW >= 0 ? ::fcntl(outW, F_DUPFD, 10) : -1;
    const int ring = call.ringFd >= 0 && !call.interactive ? ::fcntl(call.ringFd, F_DUPFD, 10) : -1;
    const int options = call.optionsFd >= 0 && ring >= 0 ? ::fcntl(call.optionsFd, F_DUPFD, 10) : -1;
    const int errors = call.errorFd >= 0 ? ::fcntl(call.errorFd, F_DUPFD, 10) : -1;
    if (!call.interactive) {
        const int s = ::fcntl(statusW, F_DUPFD, 10);
        const int c = ::fcntl(commandR, F_DUPFD, 10);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(s, kStatusFd);
        ::dup2(c, kCommandFd);
        if (ring >= 0)
            ::dup2(ring, kRingFd);
        if (options >= 0)
            ::dup2(options, kOptionsFd);
    }
    if (errors >= 0)
        ::dup2(errors, STDERR_FILENO);
    if (out >= 0)
        ::dup2(out, STDOUT_FILENO);
    const unsigned first = call.interactive ? 3 : options >= 0 ? kOptionsFd + 1 : ring >= 0 ? kRingFd + 1 : kRingFd;
    ::close_range(first, static_cast<unsigned>(err) - 1, 0);
    ::close_range(static_cast<unsigned>(err) + 1, ~0U, 0);
    ::fcntl(err, F_SETFD, FD_CLOEXEC);
    return err;
}

// gpg1 tells a failed write only by its exit code: the output file is asked
// whether it takes more bytes, and why not. What it took is cut off again.
std::string refusedWrite(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // A file size limit must give EFBIG here, not end the stand-in.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    static const char zeros[65536] = {};
    std::string error;
    for (off_t at = st.st_size; at < st.st_size + static_cast<off_t>(sizeof zeros);) {
        const ssize_t n = ::pwrite(fd, zeros, sizeof zeros - static_cast<std::size_t>(at - st.st_size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::strerror(n == 0 ? EIO : errno);
            break;
        }
        at += n;
    }
    [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
    ::sigaction(SIGXFSZ, &old, nullptr);
    return error;
}

} // namespace

// Kept in one piece: the pipes, the answers to gpg's questions, the stop on
// an interrupt and the write-back of a large output all act on the same
// running child and its descriptors; each is a named step (lambda) inside.
GpgResult RunGpg(const std::string& program, const GpgCall& call)
{
    GpgResult result;
    std::vector<std::string> args{program};
    if (!call.interactive) {
        args.insert(args.end(), {"--status-fd", std::to_string(kStatusFd), "--command-fd", std::to_string(kCommandFd)});
    }
    args.insert(args.end(), call.args.begin(), call.args.end());

    Pipe status, command, out;
    if ((!call.interactive && (!status.open() || !command.open())) || (call.captureOutput && !out.open())) {
        result.startError = std::strerror(errno);
        return result;
    }
    const pid_t parent = ::getpid();
    fs::forgetListings();
    ProcessStart how;
    how.borrowMemory = true;
    how.prepareChild = [&](int errorFd) {
        const int outW = call.captureOutput ? out.write : call.outputFd;
        return prepareChild(call, status.write, command.read, outW, errorFd, parent);
    };
    const StartedProcess child = startProcess(args, how);
    closeFd(status.write);
    closeFd(command.read);
    closeFd(out.write);
    if (child.error != 0) {
        if (child.pid > 0)
            ::waitpid(child.pid, nullptr, 0);
        result.startError = std::strerror(child.error);
        return result;
    }
    const pid_t pid = child.pid;
    result.started = true;

    std::string pending;
    bool killed = false;
    auto stop = [&](bool& flag) {
        flag = true;
        if (!killed)
            ::kill(pid, SIGTERM);
        killed = true;
        closeFd(command.write);
    };
    auto handleLine = [&](const std::string& line) {
        std::optional<StatusLine> s = ParseStatusLine(line);
        if (!s || s->keyword == "GOT_IT")
            return;
        if (s->keyword == "GET_BOOL" || s->keyword == "GET_LINE" || s->keyword == "GET_HIDDEN") {
            std::optional<std::string> reply;
            if (call.answer && !killed)
                reply = call.answer(*s, result.status);
            if (!reply || Interrupted()) {
                stop(Interrupted() ? result.interrupted : result.stopped);
            } else {
                *reply += '\n';
                WriteAll(command.write, *reply);
                Wipe(*reply);
            }
            return;
        }
        result.status.push_back(std::move(*s));
    };

    // A large output written straight into the work file is sent to the disk
    // while gpg1 still writes, so the fsync before it takes the file's name
    // waits only for the last part.
    struct stat outStat {};
    const bool writeBack = call.writeBack && call.outputFd >= 0 && !call.captureOutput &&
                           ::fstat(call.outputFd, &outStat) == 0 && S_ISREG(outStat.st_mode);
    off_t writtenBack = 0;
    auto startWriteBack = [&] {
        struct stat now {};
        if (::fstat(call.outputFd, &now) == 0 && now.st_size - writtenBack >= kWriteBackStep) {
            ::sync_file_range(call.outputFd, writtenBack, now.st_size - writtenBack, SYNC_FILE_RANGE_WRITE);
            writtenBack = now.st_size;
        }
    };

    // A message may inflate without end: it stops before the disk is full.
    const bool watchRoom = call.keepFree > 0 && call.outputFd >= 0 && !call.captureOutput;
    auto checkRoom = [&] {
        struct statvfs fs {};
        if (!killed && ::fstatvfs(call.outputFd, &fs) == 0 &&
            static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < call.keepFree)
            stop(result.outOfRoom);
    };

    while (status.read >= 0 || out.read >= 0) {
        pollfd fds[2];
        nfds_t n = 0;
        if (status.read >= 0)
            fds[n++] = {status.read, POLLIN, 0};
        if (out.read >= 0)
            fds[n++] = {out.read, POLLIN, 0};
        const int ready = ::poll(fds, n, writeBack || watchRoom ? kWriteBackPollMs : -1);
        if (writeBack)
            startWriteBack();
        if (watchRoom)
            checkRoom();
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR && Interrupted() && !result.interrupted)
                stop(result.interrupted);
            continue;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR)
                continue;
            int& fd = fds[i].fd == status.read ? status.read : out.read;
            if (r <= 0) {
                closeFd(fd);
                continue;
            }
            if (&fd == &out.read) {
                result.output.append(buf, static_cast<std::size_t>(r));
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(r));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                handleLine(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
    }
    if (!pending.empty())
        handleLine(pending);
    closeFd(command.write);

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    fs::forgetListings();
    if (Interrupted())
        result.interrupted = true;
    result.exitCode = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (result.exitCode != 0 && call.outputFd >= 0 && !call.captureOutput)
        result.outputError = refusedWrite(call.outputFd);
    return result;
}

} // namespace zifran::standin
