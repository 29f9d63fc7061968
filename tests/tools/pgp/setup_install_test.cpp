// setup-pgp-dir on a user's first start: its own key pair through the
// stand-in's -kg, and the stand-in found in an installed prefix.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

const std::string kSetup = ZIFRAN_BIN_DIR "/setup-pgp-dir";

// A stand-in that only notes how it was called.
std::string fakeStandIn(const zifran::test::TempDir& t)
{
    const std::string path = t.write("fake-pgp", "#!/bin/sh\necho \"$PGPPATH|$*\" >> \"$(dirname \"$0\")/called\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(SetupPgpDir, KeygenRunsTheStandInsKeyGenerationOnceThereIsNoSecretRing)
{
    zifran::test::TempDir t;
    const std::string dir = t.path() + "mein pgp";
    RunOptions o;
    o.env["PGPPATH"] = std::nullopt;
    Outcome r = RunProgram({kSetup, dir, "--keygen", "--binary", fakeStandIn(t)}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(dir + "/called"), dir + "|-kg\n");
    EXPECT_NE(r.out.find("export PGPPATH=\"" + dir + "\""), std::string::npos) << r.out;

    t.write("mein pgp/secring.pgp", "");
    r = RunProgram({kSetup, dir, "--keygen", "--binary", fakeStandIn(t)}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(dir + "/called"), dir + "|-kg\n") << "a secret ring is never replaced";
    EXPECT_NE(r.out.find("already has a secret ring"), std::string::npos) << r.out;

    EXPECT_EQ(RunProgram({kSetup, dir, "--keygen", "--demo"}).exitCode, 2);
}

TEST(SetupPgpDir, KeygenFailureIsReported)
{
    // The real stand-in refuses -kg without a terminal; the test's input is a pipe.
    zifran::test::TempDir t;
    const Outcome r = RunProgram({kSetup, t.path() + "pgp", "--keygen"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no key pair was made"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(t.path() + "pgp/secring.pgp"));
}

TEST(SetupPgpDir, FindsTheStandInInAnInstalledPrefix)
{
    zifran::test::TempDir t;
    namespace stdfs = std::filesystem;
    stdfs::create_directories(t.path() + "usr/bin");
    stdfs::create_directories(t.path() + "usr/libexec/zifran");
    stdfs::copy_file(kSetup, t.path() + "usr/bin/setup-pgp-dir");
    stdfs::copy_file(fakeStandIn(t), t.path() + "usr/libexec/zifran/zifran-pgp");
    const Outcome r = RunProgram({t.path() + "usr/bin/setup-pgp-dir", t.path() + "pgp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(t.path() + "pgp/pgp.exe"), readBytes(t.path() + "usr/libexec/zifran/zifran-pgp"));
}

} // namespace
} // namespace zifran::standin::test
