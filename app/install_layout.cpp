/*
 * Finds, from the executable's directory, whether the program is installed and where its companion
 * programs lie.
 */
#include "app/install_layout.h"

#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zifran {

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool IsInstalledPrefix(const std::string& executableDir)
{
    return !executableDir.empty() && isDirectory(fs::withSlash(executableDir) + "../share/zifran");
}

std::string CompanionProgram(const std::string& executableDir, const std::string& name)
{
    const std::string dir = fs::withSlash(executableDir);
    const std::string beside = dir + name;
    const std::string installed = dir + "../libexec/zifran/" + name;
    // The installed copy is taken only when the one beside cannot be executed: "/usr/bin/" leads
    // to "/usr/bin/../libexec/zifran/" plus the name.
    if (::access(beside.c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0)
        return installed;
    return beside;
}

} // namespace zifran
