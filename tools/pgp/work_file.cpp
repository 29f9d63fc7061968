#include "tools/pgp/work_file.h"

#include "platform/file_system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace zifran::standin {

namespace {

constexpr std::string_view kPrefix = ".zifran-pgp-";

// create and WipeFile both build names from this, and workFilePid must be able to read them back,
// including the dash after the process ID.
std::string workPrefix()
{
    return std::string(kPrefix) + std::to_string(::getpid()) + "-";
}

// What gpg makes beside a ring it rewrites.
constexpr std::string_view kGpgSiblings[] = {".tmp", "~", ".lock"};

void removeGpgSiblings(const std::string& path)
{
    for (const std::string_view ending : kGpgSiblings)
        ::unlink((path + std::string(ending)).c_str());
}

// The process ID of ".zifran-pgp-<pid>-XXXXXX", followed by one of gpg's
// endings when `sibling` is set; 0 for any other name: a user's own file that
// merely begins the same way is never taken for one of ours.
long workFilePid(std::string_view name, bool& sibling)
{
    sibling = false;
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return 0;
    name.remove_prefix(kPrefix.size());
    std::size_t digits = 0;
    long pid = 0;
    // At most nine digits are taken, so the sum cannot overflow; a tenth digit then stands where
    // the dash must be and the name is refused. ".zifran-pgp-1234-ab12CD" gives 1234 and a rest of
    // six characters.
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 9)
        pid = pid * 10 + (name[digits++] - '0');
    if (digits == 0 || digits >= name.size() || name[digits] != '-')
        return 0;
    const std::string_view rest = name.substr(digits + 1);
    if (rest.size() == 6)
        return pid;
    for (const std::string_view ending : kGpgSiblings)
        if (rest.size() == 6 + ending.size() && rest.substr(6) == ending) {
            sibling = true;
            return pid;
        }
    return 0;
}

std::string errorText(int code)
{
    return std::strerror(code);
}

// 0 or the errno of the first failure.
int copyContent(int from, int to)
{
    // pread starts at byte 0 by its own offset, wherever earlier writes left the position of
    // `from`.
    std::vector<char> buf(1 << 16);
    off_t at = 0;
    while (true) {
        const ssize_t n = ::pread(from, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (!WriteAll(to, std::string_view(buf.data(), static_cast<std::size_t>(n))))
            return errno;
        at += n;
    }
}

// The mode (and, where the user may set it, the owner) of the file replaced,
// or the mode for a new file.
void giveModeAndOwner(int fd, const struct stat* replaced, NewFileMode mode)
{
    if (replaced) {
        // An ordinary user may not give a file away, so the second call tries the group alone; -1
        // leaves the owner as it is. If that fails too, the file keeps its group and still gets
        // the mode.
        if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) [[maybe_unused]]
            int ignored = ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
        // After the owner: a change of owner clears set-user-ID bits.
        ::fchmod(fd, replaced->st_mode & 07777);
        return;
    }
    if (mode == NewFileMode::Secret) {
        ::fchmod(fd, 0600);
        return;
    }
    // The umask can be read only by setting it, so it is put back at once. mkostemp made the file
    // 0600, hence the explicit mode: a umask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

// The file a symbolic link names takes the new content, and the link stays
// (a ring kept elsewhere and linked into the PGP directory). A link that
// leads nowhere is replaced as any other name.
std::string throughLinks(const std::string& target)
{
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real)
        return target;
    std::string resolved = real;
    ::free(real);
    return resolved;
}

} // namespace

bool IsPrivateFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

std::string DirectoryOrDot(const std::string& path)
{
    const std::string dir = fs::directoryOf(path);
    return dir.empty() ? "./" : dir;
}

std::string Absolute(const std::string& rawPath)
{
    const std::string path = fs::normalizeSeparators(rawPath);
    if (!path.empty() && path.front() == '/')
        return path;
    std::vector<char> buf(4096);
    // getcwd reports ERANGE for a buffer that is too small, which is then doubled. On any other
    // error the path is returned still relative.
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return path;
        buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    if (cwd.back() != '/')
        cwd += '/';
    // Only one leading "./" is dropped: "./a" in /home becomes "/home/a", while ".." parts stay as
    // they are.
    return cwd + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

namespace {

// A run's work files are stale only once its process is gone: while it
// lives, a file under its name may be one gpg renamed there and nobody
// locked yet (a ring copy between two gpg runs of one command). A process
// of another user still counts as alive (EPERM).
bool ownerGone(long pid)
{
    return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// GnuPG 2 makes ".#lk0x<hex>.<host>.<pid>" beside a ring it locks and leaves
// it when interrupted: gone with its process, when that ran on this host.
bool staleGpgLockName(std::string_view name)
{
    if (name.substr(0, 6) != ".#lk0x")
        return false;
    const std::size_t hostStart = name.find('.', 6);
    const std::size_t pidStart = name.rfind('.');
    if (hostStart == std::string_view::npos || pidStart <= hostStart)
        return false;
    const std::string_view pid = name.substr(pidStart + 1);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || name.substr(hostStart + 1, pidStart - hostStart - 1) != host)
        return false;
    return ownerGone(std::stol(std::string(pid)));
}

constexpr const char* kDirectoriesFile = ".zifran-pgp.dirs";

} // namespace

void RecordWorkDirectory(const std::string& pgpDir, const std::string& directory)
{
    const std::string dir = Absolute(directory);
    const std::string line = dir + "\n";
    int error = 0;
    const std::optional<std::string> known = ReadFileAt(pgpDir + kDirectoriesFile, error, true);
    if (known && ("\n" + *known).find("\n" + line) != std::string::npos)
        return;
    const int fd =
        ::open((pgpDir + kDirectoriesFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write: lines of runs at the same time do not mix.
    [[maybe_unused]] const bool written = WriteAll(fd, line);
    ::close(fd);
}

std::vector<std::string> RemoveStaleWorkFilesOfUser(const std::string& pgpDir, const std::string& currentDir,
                                                    bool prune)
{
    std::vector<std::string> removed;
    int error = 0;
    const std::string listed = ReadFileAt(pgpDir + kDirectoriesFile, error, true).value_or("");
    std::vector<std::string> dirs{Absolute(currentDir.empty() ? "./" : currentDir), pgpDir};
    for (std::size_t at = 0; at < listed.size();) {
        const std::size_t end = std::min(listed.find('\n', at), listed.size());
        if (end > at && listed[at] == '/')
            dirs.push_back(listed.substr(at, end - at));
        at = end + 1;
    }
    std::string keep;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        std::string dir = dirs[i];
        if (dir.back() != '/')
            dir += '/';
        if (std::find(dirs.begin(), dirs.begin() + static_cast<std::ptrdiff_t>(i), dirs[i]) !=
            dirs.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        for (const std::string& name : RemoveStaleWorkFiles(dir))
            removed.push_back(dir + name);
        if (i >= 2 && HoldsWorkFiles(dir))
            keep += dirs[i] + "\n";
    }
    if (prune && keep != listed) {
        std::string ignored;
        if (std::optional<WorkFile> work = WorkFile::create(pgpDir + kDirectoriesFile, ignored)) {
            if (WriteAll(work->fd(), keep))
                work->commit(pgpDir + kDirectoriesFile, NewFileMode::Secret);
        }
    }
    return removed;
}

bool HoldsWorkFiles(const std::string& directory)
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        bool sibling = false;
        if (workFilePid(e->d_name, sibling) != 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> RemoveStaleWorkFiles(const std::string& directory)
{
    std::vector<std::string> removed;
    const int dirFd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    DIR* dir = ::fdopendir(::dup(dirFd));
    if (!dir) {
        ::close(dirFd);
        return removed;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (staleGpgLockName(e->d_name)) {
            fs::forgetListings();
            ::unlinkat(dirFd, e->d_name, 0);
            continue;
        }
        bool sibling = false;
        const long pid = workFilePid(e->d_name, sibling);
        if (!pid || !ownerGone(pid))
            continue;
        // gpg's files hold no lock of ours: they go with their run's process.
        if (sibling) {
            fs::forgetListings();
            ::unlinkat(dirFd, e->d_name, 0);
        } else
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        // The process ID may live on in another namespace: a file still
        // locked is in use.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            fs::forgetListings();
            if (::unlinkat(dirFd, name.c_str(), 0) == 0)
                removed.push_back(name);
        }
        ::close(fd);
    }
    ::close(dirFd);
    return removed;
}

std::optional<WorkFile> WorkFile::create(const std::string& targetPath, std::string& error, Durability durability)
{
    const std::string dir = DirectoryOrDot(fs::normalizeSeparators(targetPath));
    RemoveStaleWorkFiles(dir);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // mkostemp writes the chosen letters over the X's in place, so templ then holds the real
        // name. Its failure is reported at once; only a file lost before locking leads to another
        // of the eight attempts.
        std::string templ = dir + workPrefix() + "XXXXXX";
        fs::forgetListings();
        const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd < 0) {
            error = errorText(errno);
            return std::nullopt;
        }
        struct stat st;
        // Another run's clean-up may have taken the new file before the lock
        // was ours; then it is gone and another name is tried.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return WorkFile(templ, fd, durability);
        ::close(fd);
    }
    error = errorText(EAGAIN);
    return std::nullopt;
}

WorkFile::WorkFile(WorkFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_durability(other.m_durability)
{
    // An empty path and a descriptor of -1 make discard do nothing, so the moved-from object
    // cannot delete the file that now belongs to this one.
    other.m_path.clear();
    other.m_fd = -1;
}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept
{
    if (this != &other) {
        // The file held so far is deleted and its lock released before the other is taken over.
        discard();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        m_durability = other.m_durability;
        other.m_path.clear();
        other.m_fd = -1;
    }
    return *this;
}

WorkFile::~WorkFile()
{
    discard();
}

// Compares the inode at the path with the one held. If they differ, the old descriptor is closed
// and the new file locked without waiting, so false can also mean that another process has the
// lock; the new descriptor is then kept all the same. If the open fails, the old descriptor stays
// in place.
bool WorkFile::reopen()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat now, held;
    if (::fstat(fd, &now) == 0 && ::fstat(m_fd, &held) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
        ::close(fd); // still ours, and locked
        return true;
    }
    ::close(m_fd);
    m_fd = fd;
    return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

void WorkFile::discard()
{
    // Unlinks before closing, so the name goes while the lock is still held. Both members are
    // reset, which makes a second call harmless, as when the destructor follows commit.
    if (!m_path.empty()) {
        fs::forgetListings();
        ::unlink(m_path.c_str());
        removeGpgSiblings(m_path);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_path.clear();
    m_fd = -1;
}

off_t WorkFile::size() const
{
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
}

// Repeats the test by which commit sets `flush`; the two must be changed together.
bool WorkFile::flushedInto(const std::string& targetPath) const
{
    struct stat st;
    const std::string target = fs::normalizeSeparators(targetPath);
    return m_durability == Durability::Always || (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode));
}

std::string WorkFile::commit(const std::string& rawTarget, NewFileMode mode)
{
    const std::string target = throughLinks(fs::normalizeSeparators(rawTarget));
    auto fail = [this](int code) {
        discard();
        return errorText(code);
    };
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const bool flush = replacing || m_durability == Durability::Always;
    fs::forgetListings();
    for (int round = 0; round < 2; ++round) {
        // The bytes and the size must be on the disk before the name; mode
        // and owner follow here, and times need not.
        if (flush && ::fdatasync(m_fd) != 0)
            return fail(errno);
        giveModeAndOwner(m_fd, replacing ? &old : nullptr, mode);
        if (::rename(m_path.c_str(), target.c_str()) == 0) {
            removeGpgSiblings(m_path);
            ::close(m_fd);
            m_fd = -1;
            m_path.clear();
            return {};
        }
        if (errno != EXDEV || round > 0)
            return fail(errno);
        // The target is on another file system: a copy beside it is renamed there.
        std::string error;
        std::optional<WorkFile> there = create(target, error, m_durability);
        if (!there) {
            discard();
            return error;
        }
        if (const int code = copyContent(m_fd, there->m_fd); code != 0) {
            there->discard();
            return fail(code);
        }
        *this = std::move(*there);
    }
    return fail(EXDEV);
}

std::optional<FileId> IdentityOf(const std::string& path)
{
    struct stat st;
    if (::stat(fs::normalizeSeparators(path).c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno. EIO fills the gap, since copyContent passes errno
        // on and a 0 there would read as success.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> ReadFileAt(const std::string& path, int& error, bool noFollow, off_t limit)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type and size are
    // then taken from the descriptor, so they belong to the file that is read even if the name
    // changes hands.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat st;
    std::string bytes;
    error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_size > limit)
        error = EFBIG;
    char buf[65536];
    while (error == 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error == 0)
        return bytes;
    // Nothing of a secret read in part stays behind.
    explicit_bzero(bytes.data(), bytes.size());
    return std::nullopt;
}

int RemovalProblem(const std::string& rawPath)
{
    const std::string path = fs::normalizeSeparators(rawPath);
    struct stat file;
    if (::lstat(path.c_str(), &file) != 0)
        return errno;
    if (S_ISLNK(file.st_mode))
        return ELOOP;
    if (!S_ISREG(file.st_mode))
        return EINVAL;
    const std::string dir = DirectoryOrDot(path);
    // Deleting takes write and search permission on the directory, not on the file. AT_EACCESS
    // tests with the effective IDs, which are the ones unlink goes by.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    struct stat d;
    if (::stat(dir.c_str(), &d) != 0)
        return errno;
    const uid_t me = ::geteuid();
    // In a sticky directory such as /tmp, only the file's owner, the directory's owner or root may
    // remove an entry: user 1000 is refused a file of user 1001 in a directory owned by root.
    if ((d.st_mode & S_ISVTX) && me != 0 && me != file.st_uid && me != d.st_uid)
        return EPERM;
    // Immutable and append-only files and directories cannot lose an entry.
    for (const std::string& p : {path, dir}) {
        // A path that cannot be opened for reading is passed over, and a file system without these
        // flags fails the ioctl, so neither counts as a problem.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        int flags = 0;
        const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
        ::close(fd);
        if (fixed)
            return EPERM;
    }
    return 0;
}

// Opens and identifies the file, renames it to a work file name, checks what was renamed, then
// overwrites, flushes and unlinks it. The writes go through the descriptor opened at the start, so
// they reach the identified file whatever the path names later. Errors up to the flush try to put
// the old name back once it has been changed.
std::string WipeFile(const std::string& rawPath, const FileId& expected, bool& zeroed)
{
    zeroed = false;
    const std::string path = fs::normalizeSeparators(rawPath);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errorText(errno);
    auto fail = [fd](int code) {
        ::close(fd);
        return errorText(code);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    // Device and inode are compared on the open descriptor; a file put at the path since
    // `expected` was taken gives ESTALE and stays untouched.
    if (!S_ISREG(st.st_mode) || FileId{st.st_dev, st.st_ino} != expected)
        return fail(ESTALE);
    // Out of the way under a locked work file name first: a file that cannot
    // be renamed cannot be deleted either, and is left as it is.
    ::flock(fd, LOCK_EX | LOCK_NB);
    fs::forgetListings();
    const std::string dir = DirectoryOrDot(path);
    std::random_device random;
    std::string hidden;
    int renamed = -1;
    for (int attempt = 0; attempt < 8 && renamed != 0; ++attempt) {
        char suffix[7];
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int i = 0; i < 6; ++i)
            suffix[i] = kLetters[random() % (sizeof kLetters - 1)];
        suffix[6] = '\0';
        hidden = dir + workPrefix() + suffix;
        // RENAME_NOREPLACE refuses a name already in use instead of overwriting that file. Only
        // this EEXIST leads to another random name; other errors end the attempt with the file
        // still in place.
        renamed = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, hidden.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno != EEXIST)
            return fail(errno);
    }
    if (renamed != 0)
        return fail(EEXIST);
    struct stat moved;
    // The rename went by path, so it may have moved a file that came there after the open. In that
    // case the file is moved back and nothing is overwritten.
    if (::lstat(hidden.c_str(), &moved) != 0 || moved.st_ino != st.st_ino || moved.st_dev != st.st_dev) {
        ::rename(hidden.c_str(), path.c_str());
        return fail(ESTALE);
    }
    // Set before the first write, so a failure halfway still reports the content as touched.
    zeroed = true;
    std::vector<char> zeros(65536, 0);
    // Writes from offset 0 over the size found at the start: 150000 bytes go as 65536, 65536 and
    // 18928.
    for (off_t left = st.st_size; left > 0;) {
        const std::size_t chunk =
            left < static_cast<off_t>(zeros.size()) ? static_cast<std::size_t>(left) : zeros.size();
        if (!WriteAll(fd, std::string_view(zeros.data(), chunk))) {
            const int code = errno;
            ::rename(hidden.c_str(), path.c_str());
            return fail(code);
        }
        left -= static_cast<off_t>(chunk);
    }
    // The zeros must reach the disk before the unlink, since the system need not write out data of
    // a deleted file. The error code is saved first because the rename may change errno.
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::rename(hidden.c_str(), path.c_str());
        return fail(code);
    }
    ::close(fd);
    // The descriptor is already closed here, so `fail`, which would close it again, is not used. A
    // file that cannot be unlinked keeps its work file name.
    if (::unlink(hidden.c_str()) != 0)
        return errorText(errno);
    return {};
}

} // namespace zifran::standin
