#include "tools/pgp/work_file.h"

#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zifran::standin {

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
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return path;
        buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    if (cwd.back() != '/')
        cwd += '/';
    return cwd + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::optional<WorkFile> WorkFile::create(const std::string& targetPath, std::string& error)
{
    std::string templ = DirectoryOrDot(fs::normalizeSeparators(targetPath)) + ".zifran-pgp-XXXXXX";
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    ::close(fd);
    return WorkFile(templ);
}

WorkFile::WorkFile(WorkFile&& other) noexcept : m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

WorkFile::~WorkFile()
{
    discard();
}

void WorkFile::discard()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

std::string WorkFile::commit(const std::string& targetPath)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(m_path.c_str(), 0666 & ~mask);
    if (::rename(m_path.c_str(), fs::normalizeSeparators(targetPath).c_str()) != 0) {
        const std::string error = std::strerror(errno);
        discard();
        return error;
    }
    m_path.clear();
    return {};
}

std::string WipeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st{};
    const int code = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (code != 0) {
        ::close(fd);
        return std::strerror(code);
    }
    std::vector<char> zeros(65536, 0);
    off_t left = st.st_size;
    while (left > 0) {
        const std::size_t chunk = left < static_cast<off_t>(zeros.size()) ? static_cast<std::size_t>(left) : zeros.size();
        const ssize_t n = ::write(fd, zeros.data(), chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            return error;
        }
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return std::strerror(errno);
    if (::unlink(path.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

} // namespace zifran::standin
