#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zifran::test {

// A fresh directory under /tmp, removed with everything in it at scope end.
class TempDir {
public:
    explicit TempDir(const std::string& nameHint = "zifran");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, ending in "/".
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }
    // Writes bytes as given and returns the full path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string mkdir(const std::string& name) const;

private:
    std::string m_path;
};

std::string readBytes(const std::string& path);
bool fileExists(const std::string& path);
// The permission bits (07777) of the file.
mode_t modeOf(const std::string& path);
// The names in `dir`, sorted, so a test sees any working file left behind.
std::vector<std::string> namesIn(const std::string& dir);

} // namespace zifran::test

#include <functional>

namespace zifran::test {

// Runs `body` in a child process that, when the tests run as root, first
// becomes user "nobody" so that file permissions apply. True when `body`
// returned true.
bool runUnprivileged(const std::function<bool()>& body);

} // namespace zifran::test
