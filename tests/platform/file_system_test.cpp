#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace zifran;
using zifran::test::TempDir;

TEST(FileSystem, ResolvesEachComponentWithoutRegardToCase)
{
    TempDir dir;
    dir.write("Mail Pgp/Ärger/pgp.exe", "x");
    EXPECT_EQ(fs::resolve(dir.path() + "MAIL PGP/ärger/PGP.EXE"), dir.path() + "Mail Pgp/Ärger/pgp.exe");
    EXPECT_EQ(fs::resolve(dir.path() + "mail pgp\\ÄRGER\\Pgp.Exe"), dir.path() + "Mail Pgp/Ärger/pgp.exe");
    EXPECT_FALSE(fs::resolve(dir.path() + "MAIL PGP/missing/pgp.exe"));
    EXPECT_FALSE(fs::resolve(""));
}

TEST(FileSystem, ExistsAcceptsPatternsInTheLastComponent)
{
    TempDir dir;
    dir.write("pgp/pubring.pgp", "");
    dir.write("pgp/Brief.TXT", "");
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"pgp/PUBRING.PGP", true}, {"pgp/*.pgp", true},    {"PGP/pub?ing.*", true},
        {"pgp/*.asc", false},      {"pgp/brief.txt", true}, {"pgp/b*.t?t", true},
        {"nope/*.pgp", false},     {"pgp/secring.pgp", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.path() + c.path), c.expected) << c.path;
}

TEST(FileSystem, AtomicWriteEndsLinesWithCrLfAndReplacesWholeFile)
{
    TempDir dir;
    const std::string p = dir.write("a.txt", "old line 1\r\nold line 2\r\nold line 3\r\n");
    ASSERT_EQ(fs::writeLines(p, {"new", "Zwei Wörter"}), "");
    EXPECT_EQ(test::readBytes(p), "new\r\nZwei Wörter\r\n");
    EXPECT_EQ(fs::readLines(p), (std::vector<std::string>{"new", "Zwei Wörter"}));
}

TEST(FileSystem, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    const std::string sub = dir.mkdir("ro");
    const std::string p = dir.write("ro/keep.txt", "keep\r\n");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(sub.c_str(), 0555);
    EXPECT_TRUE(test::runUnprivileged([&] { return !fs::writeLines(p, {"lost"}).empty(); }));
    ::chmod(sub.c_str(), 0755);
    EXPECT_EQ(test::readBytes(p), "keep\r\n");
    EXPECT_FALSE(fs::exists(sub + "keep.txt.tmp*"));
}

TEST(FileSystem, ModificationTimeToTheSecond)
{
    TempDir dir;
    const std::string p = dir.write("ring.pgp", "x");
    struct timespec times[2] = {{1000000000, 0}, {1000000123, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    EXPECT_EQ(fs::modificationTime(dir.path() + "RING.PGP"), 1000000123);
    EXPECT_FALSE(fs::modificationTime(dir.path() + "none"));
}

TEST(FileSystem, PathPieces)
{
    EXPECT_EQ(fs::fileName("C:\\MAIL\\PGP\\pubring.pgp"), "pubring.pgp");
    EXPECT_EQ(fs::directoryOf("/home/u/.pgp/pubring.pgp"), "/home/u/.pgp/");
    EXPECT_EQ(fs::directoryOf("pubring.pgp"), "");
}
