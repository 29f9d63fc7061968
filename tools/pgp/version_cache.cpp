/*
 * Keeps one answer line in a two-line file, the key first and the answer second, and builds an
 * identity string for a program that can serve in such a key. ProgramIdentity resolves the name
 * through PATH and describes the file it finds by its stat data. CachedLine returns the answer
 * only when the stored key matches exactly and the file has just the shape RememberLine writes;
 * any doubt counts as no answer.
 */
#include "tools/pgp/version_cache.h"

#include "platform/file_system.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// The program as exec would find it: a name without a slash through PATH.
std::optional<std::string> resolve(const std::string& program)
{
    // A name with a slash is returned untested; the stat in ProgramIdentity decides whether it
    // exists.
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        // An empty element of PATH means the current directory, so "/bin::/usr/bin" tries "./name"
        // second. Without a further colon, substr takes the whole rest as the last element.
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        // exec passes over a directory of that name, and so does this.
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<std::string> ProgramIdentity(const std::string& program)
{
    const std::optional<std::string> path = resolve(program);
    struct stat st;
    if (!path || ::stat(path->c_str(), &st) != 0)
        return std::nullopt;
    // The longest text is 124 characters (five numbers of up to 20, two nanosecond parts of 9, six
    // separators), so it is not cut.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%llu %llu %lld %lld.%09ld %lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return *path + "\t" + buf;
}

std::optional<std::string> CachedLine(const std::string& cacheFile, const std::string& key)
{
    const int fd = key.find('\n') == std::string::npos
                       ? ::open(cacheFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                       : -1;
    if (fd < 0)
        return std::nullopt;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // A full buffer may be only the start of a longer file, so at most 4095 bytes are accepted.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf)
        return std::nullopt;
    const std::string_view text(buf, static_cast<std::size_t>(n));
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, end) != key || text.back() != '\n')
        return std::nullopt;
    // Leaves out the key, its newline and the final newline: for "k\nv1\n", size 5 and end 1 give
    // length 2. With the key line alone the length wraps round to npos, substr yields an empty
    // line, and the next test refuses it.
    const std::string_view line = text.substr(end + 1, text.size() - end - 2);
    if (line.empty() || line.find('\n') != std::string_view::npos)
        return std::nullopt;
    return std::string(line);
}

void RememberLine(const std::string& cacheFile, const std::string& key, const std::string& line)
{
    if (key.find('\n') != std::string::npos || line.empty() || line.find('\n') != std::string::npos)
        return;
    const std::string text = key + "\n" + line + "\n";
    // Written under a name of its own and then renamed, so a reader finds the old file or the
    // complete new one. O_EXCL refuses a temporary name that already exists.
    const std::string temp = cacheFile + ".tmp" + std::to_string(::getpid());
    fs::forgetListings();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition, so the descriptor is released even after a short write.
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), cacheFile.c_str()) != 0)
        ::unlink(temp.c_str());
}

} // namespace zifran::standin
