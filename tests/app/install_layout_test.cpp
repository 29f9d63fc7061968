// Zifran finds its console and chooses its own directory the same way from a
// build tree and from an installed prefix.
#include "app/install_layout.h"
#include "app/startup.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zifran {
namespace {

using test::TempDir;

// Writes a script and sets its execute bits, since a companion program is accepted only if it can
// be run.
void makeProgram(const TempDir& root, const std::string& path)
{
    ::chmod(root.write(path, "#!/bin/sh\n").c_str(), 0755);
}

TEST(InstallLayout, BuildTreeKeepsEverythingBesideTheExecutable)
{
    TempDir root;
    const std::string bin = root.mkdir("bin");
    makeProgram(root, "bin/zifran-console");
    EXPECT_FALSE(IsInstalledPrefix(bin));
    EXPECT_EQ(CompanionProgram(bin, "zifran-console"), bin + "zifran-console");
    // The directory is passed without a final slash and comes back with one. Neither the data
    // directory nor the home may be used here, so the data directory must not even be created.
    EXPECT_EQ(ChooseProgramDir(root.path() + "bin", root.path() + "data", "/nonexistent"), bin);
    EXPECT_FALSE(test::fileExists(root.path() + "data"));
}

TEST(InstallLayout, InstalledPrefixUsesLibexecAndThePerUserDirectoryEvenWhenWritable)
{
    TempDir root;
    const std::string bin = root.mkdir("usr/bin");
    root.mkdir("usr/libexec/zifran");
    root.mkdir("usr/share/zifran");
    makeProgram(root, "usr/libexec/zifran/zifran-console");
    root.write("usr/share/zifran/zifran.hlp", "ZIFRAN-HILFE 1\n");
    // The companion's path is built from the executable's directory through "..", and is expected
    // in exactly that unresolved form.
    EXPECT_TRUE(IsInstalledPrefix(root.path() + "usr/bin"));
    EXPECT_EQ(CompanionProgram(bin, "zifran-console"), bin + "../libexec/zifran/zifran-console");

    // usr/bin is ours to write, as ~/.local/bin is; still nothing goes there.
    EXPECT_EQ(ChooseProgramDir(root.path() + "usr/bin", root.path() + "data", "/nonexistent"),
              root.path() + "data/zifran/");
    EXPECT_TRUE(test::fileExists(root.path() + "data/zifran"));
    // With an empty data directory the per-user path is derived from the home directory instead.
    EXPECT_EQ(ChooseProgramDir(bin, "", root.path() + "home"), root.path() + "home/.local/share/zifran/");
}

TEST(InstallLayout, MissingCompanionIsNamedBesideTheExecutable)
{
    TempDir root;
    const std::string bin = root.mkdir("bin");
    root.mkdir("libexec/zifran");
    // One companion is absent and the other lacks execute permission. Both cases must give the
    // path beside the executable, even though nothing exists there, so that a later error message
    // can name it.
    root.write("libexec/zifran/zifran-pgp", "not executable");
    EXPECT_EQ(CompanionProgram(bin, "zifran-console"), bin + "zifran-console");
    EXPECT_EQ(CompanionProgram(bin, "zifran-pgp"), bin + "zifran-pgp");
}

} // namespace
} // namespace zifran
