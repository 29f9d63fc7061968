#include "tools/pgp/version_cache.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace zifran::standin {
namespace {

using zifran::test::TempDir;

class PathVariable {
public:
    explicit PathVariable(const std::string& value)
    {
        if (const char* old = std::getenv("PATH"))
            m_old = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathVariable() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// A directory of the program's name earlier on PATH is passed over, as exec
// does; the answer kept for one program file is not given for another.
TEST(VersionCache, NamesTheProgramExecRunsAndKeepsItsAnswerOnlyForIt)
{
    TempDir dir;
    dir.mkdir("first");
    dir.mkdir("first/gpg-probe");
    dir.mkdir("second");
    const std::string program = dir.write("second/gpg-probe", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    const PathVariable path(dir.file("first") + ":" + dir.file("second"));

    const std::optional<std::string> id = ProgramIdentity("gpg-probe");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->substr(0, id->find('\t')), program);

    const std::string cache = dir.file("cache");
    RememberLine(cache, *id, "gpg (GnuPG) 2.2.40");
    EXPECT_EQ(CachedLine(cache, *id), "gpg (GnuPG) 2.2.40");
    dir.write("second/gpg-probe", "#!/bin/sh\necho other\n");
    const std::optional<std::string> changed = ProgramIdentity("gpg-probe");
    ASSERT_TRUE(changed.has_value());
    EXPECT_NE(*changed, *id);
    EXPECT_EQ(CachedLine(cache, *changed), std::nullopt);
}

} // namespace
} // namespace zifran::standin
