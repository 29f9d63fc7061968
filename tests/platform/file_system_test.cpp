#include "platform/file_system.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <sys/wait.h>
#include <sys/resource.h>
#include <cstring>
#include <csignal>
#include <optional>
#include <poll.h>
#include <thread>
#include <sys/stat.h>

using namespace zifran;
using zifran::test::TempDir;

TEST(FileSystem, ResolvesEachComponentWithoutRegardToCase)
{
    TempDir dir;
    dir.write("Mail Pgp/Ärger/pgp.exe", "x");
    EXPECT_EQ(fs::resolve(dir.path() + "MAIL PGP/ärger/PGP.EXE"), dir.path() + "Mail Pgp/Ärger/pgp.exe");
    // Backslashes separate components too, and the folding of case covers Ä and ä, not just ASCII
    // letters.
    EXPECT_EQ(fs::resolve(dir.path() + "mail pgp\\ÄRGER\\Pgp.Exe"), dir.path() + "Mail Pgp/Ärger/pgp.exe");
    EXPECT_FALSE(fs::resolve(dir.path() + "MAIL PGP/missing/pgp.exe"));
    EXPECT_FALSE(fs::resolve(""));
}

// A name that matches several entries without regard to case, and that the
// program was not given in one of their spellings, is never resolved to one.
TEST(FileSystem, AmbiguousNamesAreNeitherResolvedNorTouched)
{
    TempDir dir;
    const std::string t = dir.path();
    dir.write("pgp/pgp.exe", "lower");
    dir.mkdir("PGP");
    dir.write("Mail/Ring.pgp", "eins");
    dir.write("Mail/ring.PGP", "zwei");
    dir.write("Mail/Brief.txt", "brief");
    const std::string twoDirs = " ist mehrdeutig: " + t + "PGP, " + t + "pgp";
    const std::string twoRings = " ist mehrdeutig: " + t + "Mail/Ring.pgp, " + t + "Mail/ring.PGP";
    struct Case {
        std::string path;
        std::optional<std::string> resolved;
        std::string ambiguity;
    } cases[] = {
        {t + "Pgp/PGP.EXE", std::nullopt, "Der Pfad " + t + "Pgp/PGP.EXE" + twoDirs},
        {t + "pGP/pgp.exe", std::nullopt, "Der Pfad " + t + "pGP/pgp.exe" + twoDirs},
        {t + "Pgp\\fehlt.txt", std::nullopt, "Der Pfad " + t + "Pgp\\fehlt.txt" + twoDirs},
        {t + "Mail/RING.PGP", std::nullopt, "Der Pfad " + t + "Mail/RING.PGP" + twoRings},
        {t + "MAIL/RING.PGP", std::nullopt, "Der Pfad " + t + "MAIL/RING.PGP" + twoRings},
        {t + "MAIL/BRIEF.TXT", t + "Mail/Brief.txt", ""},
        {t + "Mail/Brief.txt", t + "Mail/Brief.txt", ""},
        {t + "Mail/fehlt.txt", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const fs::Lookup found = fs::lookUp(c.path);
        EXPECT_EQ(found.path, c.resolved) << c.path;
        EXPECT_EQ(found.ambiguity, c.ambiguity) << c.path;
        EXPECT_EQ(fs::ambiguity(c.path), c.ambiguity) << c.path;
    }

    EXPECT_EQ(fs::lookUp(t + "MAIL/RING.PGP").candidates,
              (std::vector<std::string>{t + "Mail/Ring.pgp", t + "Mail/ring.PGP"}));

    const std::string ring = t + "Mail/RING.PGP";
    EXPECT_FALSE(fs::exists(ring));
    EXPECT_FALSE(fs::isRegularFile(ring));
    EXPECT_FALSE(fs::readFile(ring));
    EXPECT_FALSE(fs::remove(ring));
    EXPECT_FALSE(fs::rename(ring, t + "Mail/neu.pgp"));
    EXPECT_EQ(fs::writeLines(ring, {"drei"}), "Der Pfad " + ring + twoRings);
    EXPECT_EQ(fs::writeLines(t + "Pgp/neu.txt", {"drei"}), "Der Pfad " + t + "Pgp/neu.txt" + twoDirs);
    EXPECT_EQ(fs::resolveForWriting(ring), "");
    EXPECT_EQ(fs::lookUpForWriting(t + "MAIL/neu.txt").path, t + "Mail/neu.txt");
    EXPECT_TRUE(fs::exists(t + "MAIL/*.pgp"));
    EXPECT_EQ(test::readBytes(t + "Mail/Ring.pgp"), "eins");
    EXPECT_EQ(test::readBytes(t + "Mail/ring.PGP"), "zwei");
    EXPECT_FALSE(fs::exists(t + "Mail/neu.pgp"));
    EXPECT_FALSE(fs::exists(t + "pgp/neu.txt"));
    EXPECT_FALSE(fs::exists(t + "PGP/neu.txt"));
}

// The PGP directory beside a sibling in other letter case: the spelling the
// program was given wins where the path is exact from its start (typed, the
// batch files' "cd"), where the current directory lies in it (their
// upper-cased PGP line after the "cd"), where PGPPATH names it, or where it
// was named as preferred.
TEST(FileSystem, ThePgpDirectoryTheProgramWasGivenWinsOverItsCaseVariant)
{
    TempDir dir;
    const std::string t = dir.path();
    dir.write("pgp/pgp.exe", "lower");
    dir.write("pgp/Post/brief.txt", "");
    dir.write("PGP/pgp.exe", "upper");
    dir.write("Mail/Ring.pgp", "eins");
    dir.write("Mail/ring.PGP", "zwei");
    const std::string upper = text::toUpper(t);
    ASSERT_NE(upper, t);
    const std::string cwd = fs::currentDirectory();
    const char* pgpPathBefore = std::getenv("PGPPATH");
    const std::optional<std::string> savedPgpPath =
        pgpPathBefore ? std::optional<std::string>(pgpPathBefore) : std::nullopt;
    struct Case {
        std::string cwd;
        std::string pgpPath;
        std::vector<std::string> preferred;
        std::string path;
        std::optional<std::string> resolved;
    } cases[] = {
        // Typed exactly as it exists, from the path's start on.
        {t, "", {}, t + "pgp/pgp.exe", t + "pgp/pgp.exe"},
        {t, "", {}, t + "PGP/pgp.exe", t + "PGP/pgp.exe"},
        {t, "", {}, t + "pgp/PGP.EXE", t + "pgp/pgp.exe"},
        {t, "", {}, t + "Mail/ring.PGP", t + "Mail/ring.PGP"},
        {t + "pgp", "", {}, "../PGP/PGP.EXE", "../PGP/pgp.exe"},
        {t + "PGP", t + "PGP", {}, t + "pgp/pgp.exe", t + "pgp/pgp.exe"},
        // Exact only from the "PGP" on, which the upper-cased path is for nobody.
        {t, "", {}, upper + "PGP/PGP.EXE", std::nullopt},
        {t + "pgp", "", {}, upper + "PGP/PGP.EXE", t + "pgp/pgp.exe"},
        {t + "pgp/Post", "", {}, upper + "PGP/PGP.EXE", t + "pgp/pgp.exe"},
        {t + "PGP", "", {}, upper + "PGP/PGP.EXE", t + "PGP/pgp.exe"},
        {t, t + "pgp/", {}, upper + "PGP/PGP.EXE", t + "pgp/pgp.exe"},
        {t, t + "PGP", {}, t + "Pgp/pgp.exe", t + "PGP/pgp.exe"},
        {t, "", {t + "pgp"}, upper + "PGP/PGP.EXE", t + "pgp/pgp.exe"},
        // Given spellings that disagree decide nothing.
        {t + "PGP", t + "pgp", {}, upper + "PGP/PGP.EXE", std::nullopt},
        {t, t + "PGP", {t + "pgp"}, upper + "PGP/PGP.EXE", std::nullopt},
        // A file in the given directory is not given by it.
        {t + "Mail", t + "Mail", {}, upper + "MAIL/RING.PGP", std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chdir(c.cwd.c_str()), 0);
        if (c.pgpPath.empty())
            ::unsetenv("PGPPATH");
        else
            ::setenv("PGPPATH", c.pgpPath.c_str(), 1);
        fs::preferSpellings(c.preferred);
        const fs::Lookup found = fs::lookUp(c.path);
        EXPECT_EQ(found.path, c.resolved) << c.path << " in " << c.cwd << " with PGPPATH " << c.pgpPath;
        EXPECT_EQ(found.ambiguity.empty(), c.resolved.has_value()) << c.path << " in " << c.cwd;
    }
    fs::preferSpellings({});

    // What is written through the given spelling lands there.
    ASSERT_EQ(::chdir((t + "pgp").c_str()), 0);
    ::unsetenv("PGPPATH");
    EXPECT_EQ(fs::writeLines(upper + "PGP/NEU.TXT", {"neu"}), "");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    if (savedPgpPath)
        ::setenv("PGPPATH", savedPgpPath->c_str(), 1);
    EXPECT_EQ(test::namesIn(t + "pgp"), (std::vector<std::string>{"NEU.TXT", "Post", "pgp.exe"}));
    EXPECT_EQ(test::namesIn(t + "PGP"), std::vector<std::string>{"pgp.exe"});
}

// A directory that may be passed but not listed (0711, as home directories
// often are) still lets the exact name through.
// With listings kept, what the services themselves write or remove is seen
// at once, and so is any other change once the listings are forgotten.
TEST(FileSystem, KeptListingsFollowChanges)
{
    TempDir dir;
    const std::string t = dir.path();
    dir.write("Ring.pgp", "eins");
    // Works by its lifetime: listings are kept until it goes out of scope at the end of the test.
    const fs::ListingCache kept;
    EXPECT_EQ(fs::resolve(t + "ring.PGP"), t + "Ring.pgp");
    // This miss leaves a listing without Brief.txt behind. The resolve after the write succeeds
    // only if the write brings that listing up to date.
    EXPECT_FALSE(fs::resolve(t + "brief.TXT"));
    EXPECT_EQ(fs::writeFileAtomically(t + "Brief.txt", "x"), "");
    EXPECT_EQ(fs::resolve(t + "brief.TXT"), t + "Brief.txt");
    EXPECT_TRUE(fs::remove(t + "BRIEF.txt"));
    EXPECT_FALSE(fs::resolve(t + "brief.TXT"));
    // A second name in other letter case, made behind the services' back.
    dir.write("RING.pgp", "zwei");
    // The file above was written without the services, so a kept listing would still know Ring.pgp
    // alone and resolve to it.
    fs::forgetListings();
    EXPECT_FALSE(fs::resolve(t + "ring.pgp"));
    EXPECT_NE(fs::ambiguity(t + "ring.pgp"), "");
}

TEST(FileSystem, ExactNameThroughAnUnlistableDirectory)
{
    TempDir dir;
    const std::string file = dir.write("locked/Inner.txt", "x");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir.path() + "locked").c_str(), 0711);
    // Another spelling can be matched only by listing the directory, so just the exact name gets
    // through. The check runs without privileges because root could list it anyway.
    EXPECT_TRUE(test::runUnprivileged(
        [&] { return fs::resolve(file) == file && !fs::resolve(dir.path() + "locked/INNER.TXT"); }));
    ::chmod((dir.path() + "locked").c_str(), 0755);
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
        {"pgp/PUBRING.PGP", true}, {"pgp/*.pgp", true},  {"PGP/pub?ing.*", true}, {"pgp/*.asc", false},
        {"pgp/brief.txt", true},   {"pgp/b*.t?t", true}, {"nope/*.pgp", false},   {"pgp/secring.pgp", false},
    };
    // Patterns ignore case as well: b*.t?t finds Brief.TXT. A missing directory gives false, not
    // an error.
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.path() + c.path), c.expected) << c.path;
}

TEST(FileSystem, AtomicWriteEndsLinesWithCrLfAndReplacesWholeFile)
{
    TempDir dir;
    // The old content is longer than the new, so anything left of it would show after the write.
    const std::string p = dir.write("a.txt", "old line 1\r\nold line 2\r\nold line 3\r\n");
    ASSERT_EQ(fs::writeLines(p, {"new", "Zwei Wörter"}), "");
    EXPECT_EQ(test::readBytes(p), "new\r\nZwei Wörter\r\n");
    // Reading strips the line ends, and the final CR LF does not add an empty last line.
    EXPECT_EQ(fs::readLines(p), (std::vector<std::string>{"new", "Zwei Wörter"}));
}

// Read to the end, whatever size the file gave when opened.
TEST(FileSystem, ReadsFilesAndPipesWholeAndNoDevice)
{
    TempDir dir;
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    EXPECT_EQ(fs::readFile(dir.write("Ring.pgp", bytes)), bytes);
    EXPECT_EQ(fs::readFile(dir.file("RING.PGP")), bytes);
    EXPECT_EQ(fs::readFile(dir.write("leer.txt", "")), "");
    // Says 0 and holds lines.
    const std::optional<std::string> status = fs::readFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->rfind("Name:", 0), 0u) << *status;

    // A pipe's writer, far more than the pipe holds, in pieces.
    const std::string fifo = dir.file("rohr");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sent = bytes + bytes + bytes + bytes;
    // Read-write: a writer from now on, with nobody reading yet.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ::fcntl(writer, F_SETFL, O_NONBLOCK);
    std::thread write([&] {
        // Gives up when nobody reads for a while, so a short read fails instead of hanging.
        pollfd out{writer, POLLOUT, 0};
        for (size_t at = 0; at < sent.size() && ::poll(&out, 1, 2000) > 0;) {
            const ssize_t n = ::write(writer, sent.data() + at, std::min<size_t>(4096, sent.size() - at));
            at += n > 0 ? static_cast<size_t>(n) : 0;
        }
        ::close(writer);
    });
    const std::optional<std::string> piped = fs::readFile(fifo);
    write.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->size(), sent.size());
    EXPECT_TRUE(*piped == sent);
    // Without a writer nothing is awaited.
    EXPECT_EQ(fs::readFile(fifo), "");

    for (const char* refused : {"/dev/zero", "/dev/null", "/proc/self"})
        EXPECT_FALSE(fs::readFile(refused)) << refused;
    EXPECT_FALSE(fs::readFile(dir.path()));
}

TEST(FileSystem, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    const std::string sub = dir.mkdir("ro");
    const std::string p = dir.write("ro/keep.txt", "keep\r\n");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(sub.c_str(), 0555);
    // The file's own mode does not matter here; the directory refuses the temporary file, so the
    // write fails before the old content is touched.
    EXPECT_TRUE(test::runUnprivileged([&] { return !fs::writeLines(p, {"lost"}).empty(); }));
    ::chmod(sub.c_str(), 0755);
    EXPECT_EQ(test::readBytes(p), "keep\r\n");
    EXPECT_FALSE(fs::exists(sub + "keep.txt.tmp*"));
}

TEST(FileSystem, AReplacedFileKeepsItsModeAndANewOneGets0644)
{
    TempDir dir;
    const mode_t umaskBefore = ::umask(077);
    struct Case {
        const char* name;
        std::optional<mode_t> before;
        std::optional<unsigned> asked;
        mode_t after;
    } cases[] = {
        {"private.ini", 0600, std::nullopt, 0600},     {"group.ini", 0640, std::nullopt, 0640},
        {"new.ini", std::nullopt, std::nullopt, 0644}, {"asked.ini", 0600, 0644, 0644},
        {"new-private.ini", std::nullopt, 0600, 0600},
    };
    for (const Case& c : cases) {
        const std::string p = dir.file(c.name);
        if (c.before) {
            dir.write(c.name, "alt\r\n");
            ASSERT_EQ(::chmod(p.c_str(), *c.before), 0);
        }
        EXPECT_EQ(fs::writeFileAtomically(p, "neu\r\n", c.asked), "") << c.name;
        EXPECT_EQ(test::readBytes(p), "neu\r\n") << c.name;
        EXPECT_EQ(test::modeOf(p), c.after) << c.name;
    }
    ::umask(umaskBefore);

    // Through a link: the link stays, its target is replaced and keeps its mode.
    const std::string ring = dir.file("private.ini");
    const std::string link = dir.file("link.ini");
    ASSERT_EQ(::symlink(ring.c_str(), link.c_str()), 0);
    EXPECT_EQ(fs::writeFileAtomically(link, "über den Link\r\n"), "");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::readBytes(ring), "über den Link\r\n");
    EXPECT_EQ(test::modeOf(ring), 0600u);
}

// A disk that fills up mid-write (here the file size limit) leaves the old
// file as it was, with its mode, and no work file.
TEST(FileSystem, AFullDiskLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string p = dir.write("zifran.ini", "[Zifran]\r\nKey=alt\r\n");
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        const std::string error = fs::writeFileAtomically(p, std::string(64 * 1024, 'x'));
        ::_exit(error == std::strerror(EFBIG) ? 0 : error.empty() ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test::readBytes(p), "[Zifran]\r\nKey=alt\r\n");
    EXPECT_EQ(test::modeOf(p), 0600u);
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"zifran.ini"});
}

// The name points at the new content only once it is complete: until the
// rename the target is the old file and the work file holds all of the new.
TEST(FileSystem, TheWorkFileIsCompleteBeforeTheRename)
{
    TempDir dir;
    const std::string p = dir.write("config.txt", "alt\r\n");
    fs::AtomicWrite how;
    how.workFile = dir.file("config.tmp");
    std::string targetMeanwhile;
    std::string workMeanwhile;
    how.beforeRename = [&] {
        targetMeanwhile = test::readBytes(p);
        workMeanwhile = test::readBytes(dir.file("config.tmp"));
    };
    const std::string content(100000, 'n');
    EXPECT_EQ(fs::writeFileAtomically(p, content, how), "");
    EXPECT_EQ(targetMeanwhile, "alt\r\n");
    EXPECT_EQ(workMeanwhile, content);
    EXPECT_EQ(test::readBytes(p), content);
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"config.txt"});
}

TEST(FileSystem, ModificationTimeToTheSecond)
{
    TempDir dir;
    const std::string p = dir.write("ring.pgp", "x");
    // The first entry is the access time, the second the modification time. Its 999999999
    // nanoseconds are cut off and not rounded, so ...123 is expected and not ...124.
    struct timespec times[2] = {{1000000000, 0}, {1000000123, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    EXPECT_EQ(fs::modificationTime(dir.path() + "RING.PGP"), 1000000123);
    EXPECT_FALSE(fs::modificationTime(dir.path() + "none"));
}

TEST(FileSystem, PathPieces)
{
    EXPECT_EQ(fs::fileName("C:\\MAIL\\PGP\\pubring.pgp"), "pubring.pgp");
    // The slash at the end is kept, so a file name can be appended directly. A bare name has no
    // directory and gives an empty string.
    EXPECT_EQ(fs::directoryOf("/home/u/.pgp/pubring.pgp"), "/home/u/.pgp/");
    EXPECT_EQ(fs::directoryOf("pubring.pgp"), "");
}

TEST(FileSystem, ExpandsTheHomeDirectoryAsAShellReadsIt)
{
    struct Case {
        std::string typed;
        std::string home;
        std::string expanded;
    } cases[] = {
        {"~", "/home/anna", "/home/anna"},
        {"~/", "/home/anna", "/home/anna/"},
        {"~/Dokumente/brief.txt", "/home/anna", "/home/anna/Dokumente/brief.txt"},
        {"~/Dokumente/brief.txt", "/home/anna/", "/home/anna/Dokumente/brief.txt"},
        {"~\\Dokumente\\brief.txt", "/home/anna", "/home/anna\\Dokumente\\brief.txt"},
        {"~/brief.txt", "/", "/brief.txt"},
        {"~", "/", "/"},
        {"~anna/brief.txt", "/home/anna", "~anna/brief.txt"},
        {"~~/brief.txt", "/home/anna", "~~/brief.txt"},
        {"/tmp/~/brief.txt", "/home/anna", "/tmp/~/brief.txt"},
        {"brief~.txt", "/home/anna", "brief~.txt"},
        {" ~/brief.txt", "/home/anna", " ~/brief.txt"},
        {"", "/home/anna", ""},
        {"~/brief.txt", "", "~/brief.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::expandHome(c.typed, c.home), c.expanded) << "'" << c.typed << "' with '" << c.home << "'";

    ScriptedDesktop desktop;
    desktop.setEnvironment("HOME", "/home/bernd");
    EXPECT_EQ(fs::expandHome("~/Post", desktop), "/home/bernd/Post");
    desktop.setEnvironment("HOME", std::nullopt);
    EXPECT_EQ(fs::expandHome("~/Post", desktop), "~/Post");
}
