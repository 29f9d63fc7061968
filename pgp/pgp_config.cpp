#include "pgp/pgp_config.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran {

namespace {

// config.txt is ASCII where it matters; other bytes (a CP1252 comment) are
// compared as they are and never changed.
std::string asciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string reasonFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "keine Schreibberechtigung";
    case EROFS: return "der Datenträger ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "kein Platz auf dem Datenträger";
    case ENOENT:
    case ENOTDIR: return "das PGP-Verzeichnis fehlt";
    default: return std::string(std::strerror(error)) + " " + std::to_string(error);
    }
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

// Writes workPath completely and renames it over target. On failure the work
// file is gone and target is untouched.
std::string replaceThrough(const std::string& workPath, const std::string& target, const std::string& content,
                           mode_t mode, const std::function<void()>& beforeRename)
{
    // A work file left by a killed writer is taken over.
    ::unlink(workPath.c_str());
    const int fd = ::open(workPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return reasonFor(errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(workPath.c_str());
        return reasonFor(error);
    };
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(workPath.c_str());
        return reasonFor(error);
    }
    if (beforeRename)
        beforeRename();
    if (::rename(workPath.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(workPath.c_str());
        return reasonFor(error);
    }
    // The new name itself survives a crash only once the directory is on disk.
    const std::string dir = fs::directoryOf(target);
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

} // namespace

bool PgpConfigLineHas(const std::string& line, const std::string& key, const std::string& value)
{
    if (!line.empty() && line.front() == '#')
        return false;
    const std::string u = asciiUpper(line);
    return u.find(key + " = " + value) != std::string::npos || u.find(key + "=" + value) != std::string::npos;
}

bool PgpConfigHas(const std::string& pgpDir, const std::string& key, const std::string& value)
{
    const auto lines = fs::readLines(pgpDir + "config.txt");
    if (!lines)
        return false;
    for (const std::string& line : *lines)
        if (PgpConfigLineHas(line, key, value))
            return true;
    return false;
}

std::vector<std::string> RewritePgpConfig(const std::vector<std::string>& lines, const std::string& key,
                                          const std::string& value)
{
    const std::string upperKey = asciiUpper(key);
    const bool removes = upperKey == "LANGUAGE" && value.empty();
    const std::string entry = key + " = " + value;
    std::vector<std::string> out;
    out.reserve(lines.size() + 1);
    bool matched = false;
    for (const std::string& line : lines) {
        // A prefix test: indented lines do not match, longer words do.
        if (asciiUpper(line).compare(0, upperKey.size(), upperKey) == 0) {
            matched = true;
            if (!removes)
                out.push_back(entry);
        } else {
            out.push_back(line);
        }
    }
    // "LANGUAGE =" with nothing after it would only be a line PGP has to
    // make sense of; without any LANGUAGE line PGP speaks English anyway.
    if (!matched && !removes)
        out.push_back(entry);
    return out;
}

std::string PgpConfigSet(const std::string& pgpDir, const std::string& key, const std::string& value)
{
    return detail::PgpConfigSet(pgpDir, key, value, {});
}

std::string detail::PgpConfigSet(const std::string& pgpDir, const std::string& key, const std::string& value,
                                 const std::function<void()>& beforeRename)
{
    if (fs::exists(pgpDir + "temp.$$$"))
        fs::remove(pgpDir + "temp.$$$");

    std::vector<std::string> lines;
    std::string old;
    std::string target;
    mode_t mode = 0644;
    bool readOnly = false;
    if (const auto existing = fs::resolve(pgpDir + "config.txt")) {
        target = *existing;
        struct stat st;
        if (::stat(target.c_str(), &st) != 0)
            return reasonFor(errno);
        auto content = fs::readFile(target);
        if (!content)
            return "die Datei kann nicht gelesen werden";
        old = std::move(*content);
        lines = text::splitLines(old);
        mode = st.st_mode & 07777;
        // A read-only file is the user's decision, also for root.
        readOnly = (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0;
        // A link stays a link: what it points to is replaced.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    } else {
        target = fs::resolveForWriting(pgpDir + "config.txt");
    }
    const std::vector<std::string> rewritten = RewritePgpConfig(lines, key, value);
    const std::string content = joinLines(rewritten);
    if (content == old)
        return {}; // already so: nothing to write, and no empty file made
    if (readOnly)
        return "die Datei ist schreibgeschützt";
    return replaceThrough(fs::directoryOf(target) + "config.tmp", target, content, mode, beforeRename);
}

} // namespace zifran
