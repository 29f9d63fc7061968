/*
 * Gives a test its own directory under /tmp, helpers to fill and inspect it, and a way to run code
 * without root's exemption from file permissions. Names are joined to the directory's path, which
 * ends in "/", so helpers that return a directory keep that slash.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace zifran::test {

TempDir::TempDir(const std::string& nameHint)
{
    std::string tmpl = "/tmp/" + nameHint + "-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs the string's own buffer.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl + "/";
}

TempDir::~TempDir()
{
    // The error code overloads keep the destructor from throwing.
    std::error_code ec;
    // Read-only directories made by tests must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    const std::string p = m_path + name;
    // Parents are made as needed, so a name such as "bin/tool" works without a mkdir first.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string TempDir::mkdir(const std::string& name) const
{
    std::filesystem::create_directories(m_path + name);
    return m_path + name + "/";
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

} // namespace zifran::test

#include <sys/wait.h>
#include <unistd.h>

namespace zifran::test {

bool runUnprivileged(const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The group goes first, because setgid would be refused once root is given up.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t modeOf(const std::string& path)
{
    // Zeroed, so a failing stat yields mode 0.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zifran::test
