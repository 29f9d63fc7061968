// What WorkFile::commit asks of the file system, in order: this program's own
// fdatasync and rename stand in for the C library's and record each call.
#include "tools/pgp/work_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> g_calls;

// The last path component of what a descriptor names.
std::string nameOf(int fd)
{
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    const std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    return path.substr(path.rfind('/') + 1);
}

std::string kind(const std::string& name)
{
    return name.rfind(".zifran-pgp-", 0) == 0 ? "work file" : name;
}

} // namespace

extern "C" int fdatasync(int fd)
{
    g_calls.push_back("sync " + kind(nameOf(fd)));
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    const std::string target(to);
    g_calls.push_back("rename " + kind(std::string(from).substr(std::string(from).rfind('/') + 1)) + " to " +
                      target.substr(target.rfind('/') + 1));
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace zifran::standin {
namespace {

// The bytes and the size reach the disk before the name does: a crash after
// the rename must not leave the target empty or cut. Only a new file made
// WhenReplacing may go without (nothing of the user's is lost with it).
TEST(WorkFile, CommitSyncsBeforeTheRename)
{
    const struct {
        const char* what;
        bool replacing;
        Durability durability;
        std::vector<std::string> calls;
    } rows[] = {
        {"replacing", true, Durability::Always, {"sync work file", "rename work file to ziel"}},
        {"replacing, when replacing", true, Durability::WhenReplacing, {"sync work file", "rename work file to ziel"}},
        {"new", false, Durability::Always, {"sync work file", "rename work file to ziel"}},
        {"new, when replacing", false, Durability::WhenReplacing, {"rename work file to ziel"}},
    };
    for (const auto& row : rows) {
        zifran::test::TempDir dir;
        const std::string target = dir.path() + "ziel";
        if (row.replacing)
            dir.write("ziel", "alt");
        std::string error;
        std::optional<WorkFile> work = WorkFile::create(target, error, row.durability);
        ASSERT_TRUE(work) << error;
        ASSERT_TRUE(WriteAll(work->fd(), "neu"));
        g_calls.clear();
        EXPECT_EQ(work->commit(target, NewFileMode::Usual), "") << row.what;
        EXPECT_EQ(g_calls, row.calls) << row.what;
        EXPECT_EQ(zifran::test::readBytes(target), "neu") << row.what;
    }
}

} // namespace
} // namespace zifran::standin
