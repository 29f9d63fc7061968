/*
 * Checks how single settings in config.txt are queried and updated, from the matching of one line
 * up to whole files compared byte by byte. An update returns an empty string on success and a
 * German message on failure. The later tests disturb it with permissions, a file size limit and
 * SIGKILL, mostly in forked children so that the test process itself stays unharmed. They all rest
 * on one rule: the new content goes into a working file that is then renamed, so config.txt holds
 * either the old bytes or the new ones.
 */
#include "pgp/pgp_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zifran;
using zifran::test::modeOf;
using zifran::test::namesIn;
using zifran::test::TempDir;

namespace {

using Names = std::vector<std::string>;

// A config.txt of about a megabyte whose VERBOSE line comes last.
std::string bigConfig(const std::string& verbose)
{
    // The same argument gives the same bytes, and "1" and "2" give files that differ in a single
    // byte. Tests can thus compare whole files. The bytes FC and 80 are not valid UTF-8 here, so a
    // conversion of the text on the way would show up.
    std::string s;
    for (int i = 0; s.size() < 1024 * 1024; ++i)
        s += "# Zeile " + std::to_string(i) +
             " mit Schl\xFC"
             "ssel \x80 und mehr Text, damit sie lang wird\r\n";
    // With the setting at the very end, a query has to read through everything before it, and a
    // cut-off copy would lose it.
    return s + "VERBOSE = " + verbose + "\r\n";
}

} // namespace

// The line is compared without regard to case and must contain KEY=VALUE or KEY = VALUE, with no
// blank or one blank on both sides. Containment is all that counts: "VERBOSE = 20" contains
// "VERBOSE = 2" and so matches, while "SHOWPASS= ON" contains neither form.
TEST(PgpConfig, QueryMatchesOnlyTheTwoFormsOutsideComments)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        bool has;
    } cases[] = {
        {"ShowPass=on", "SHOWPASS", "ON", true},
        {"SHOWPASS = ON", "SHOWPASS", "ON", true},
        {"showpass = off", "SHOWPASS", "ON", false},
        {"SHOWPASS  =  ON", "SHOWPASS", "ON", false},
        {"SHOWPASS\t=\tON", "SHOWPASS", "ON", false},
        {"SHOWPASS= ON", "SHOWPASS", "ON", false},
        {"# SHOWPASS = ON", "SHOWPASS", "ON", false},
        {"#SHOWPASS=ON", "SHOWPASS", "ON", false},
        {"  # SHOWPASS = ON", "SHOWPASS", "ON", true}, // only the first character makes a comment
        {"   Verbose = 2", "VERBOSE", "2", true},
        {"VERBOSE = 20", "VERBOSE", "2", true}, // plain containment
        {"verbose = 1 # not 2", "VERBOSE", "2", false},
        {"Language = de", "LANGUAGE", "DE", true},
        {"LANGUAGE = en", "LANGUAGE", "DE", false},
        {"LANGUAGE =", "LANGUAGE", "DE", false},
        {"", "VERBOSE", "2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PgpConfigLineHas(c.line, c.key, c.value), c.has) << '"' << c.line << '"';
}

TEST(PgpConfig, QueryReadsTheFileAndStopsAtTheFirstMatch)
{
    TempDir dir;
    EXPECT_FALSE(PgpConfigHas(dir.path(), "SHOWPASS", "ON")) << "missing file";
    // The showpass line with "off" does not end the search; the query goes on to the line that has
    // ON. The line ends are mixed, and the last line has none.
    dir.write("CONFIG.TXT", "# PGP\r\nshowpass = off\nShowPass=on\r\nVERBOSE = 1");
    EXPECT_TRUE(PgpConfigHas(dir.path(), "SHOWPASS", "ON")) << "name found without regard to case";
    EXPECT_TRUE(PgpConfigHas(dir.path(), "VERBOSE", "1")) << "last line without line end";
    EXPECT_FALSE(PgpConfigHas(dir.path(), "VERBOSE", "2"));
    EXPECT_FALSE(PgpConfigHas(dir.path(), "LANGUAGE", "DE"));
}

// An update is stricter about position than a query: the key must start the line, so an indented
// line is kept and a new one appended, although a query would match it. Each matching line is
// replaced, duplicates included, and without a match the setting goes to the end. An empty
// LANGUAGE removes its lines instead. Lines that are kept still get CR LF ends.
TEST(PgpConfig, UpdateRewritesMatchingLinesAndKeepsEveryOtherByte)
{
    struct Case {
        const char* name;
        std::string before;
        const char* key;
        // Written as given, so "de" stays in small letters in the file.
        const char* value;
        std::string after;
    } cases[] = {
        {"other case, blanks", "Verbose = 1\r\n", "VERBOSE", "2", "VERBOSE = 2\r\n"},
        {"no blanks, no final line end", "verbose=1", "VERBOSE", "2", "VERBOSE = 2\r\n"},
        {"commented out", "# verbose = 1\r\n", "VERBOSE", "2", "# verbose = 1\r\nVERBOSE = 2\r\n"},
        {"several times", "VERBOSE = 0\r\nARMOR = on\r\nverbose=1\r\n", "VERBOSE", "2",
         "VERBOSE = 2\r\nARMOR = on\r\nVERBOSE = 2\r\n"},
        {"absent", "ARMOR = on\r\n", "SHOWPASS", "OFF", "ARMOR = on\r\nSHOWPASS = OFF\r\n"},
        {"indented line is no match", "  VERBOSE = 1\r\n", "VERBOSE", "2", "  VERBOSE = 1\r\nVERBOSE = 2\r\n"},
        {"longer word matches", "VERBOSEX = 1\r\n", "VERBOSE", "1", "VERBOSE = 1\r\n"},
        {"LF lines get CR LF", "ARMOR = on\nLanguage = en\n", "LANGUAGE", "de", "ARMOR = on\r\nLANGUAGE = de\r\n"},
        {"CP1252 comment and blank lines",
         "# f\xFCr Schl\xFC"
         "ssel \x80\x9F\r\n\r\nSHOWPASS = OFF\r\n\r\n",
         "SHOWPASS", "ON",
         "# f\xFCr Schl\xFC"
         "ssel \x80\x9F\r\n\r\nSHOWPASS = ON\r\n\r\n"},
        {"empty language removes", "A = 1\r\nLANGUAGE = de\r\nB = 2\r\nlanguage=en\r\n", "LANGUAGE", "",
         "A = 1\r\nB = 2\r\n"},
        {"empty language appends nothing", "A = 1\r\n", "LANGUAGE", "", "A = 1\r\n"},
        {"only line removed", "LANGUAGE = de\r\n", "LANGUAGE", "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("config.txt", c.before);
        EXPECT_EQ(PgpConfigSet(dir.path(), c.key, c.value), "") << c.name;
        EXPECT_EQ(test::readBytes(dir.file("config.txt")), c.after) << c.name;
        // The working file must be gone after a successful update.
        EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"}) << c.name;
    }
}

TEST(PgpConfig, QueryAfterUpdateSeesTheNewValues)
{
    TempDir dir;
    dir.write("config.txt", "Language = en\r\nVERBOSE = 1\r\n");
    PgpConfigSet(dir.path(), "LANGUAGE", "de");
    // The update wrote "de", yet DE is found, because the query ignores the case of the line.
    EXPECT_TRUE(PgpConfigHas(dir.path(), "LANGUAGE", "DE"));
    PgpConfigSet(dir.path(), "LANGUAGE", "");
    EXPECT_FALSE(PgpConfigHas(dir.path(), "LANGUAGE", "DE"));
    PgpConfigSet(dir.path(), "VERBOSE", "2");
    EXPECT_TRUE(PgpConfigHas(dir.path(), "VERBOSE", "2"));
}

TEST(PgpConfig, MissingFileIsCreatedAndTheFoundNameIsReplaced)
{
    TempDir dir;
    EXPECT_EQ(PgpConfigSet(dir.path(), "LANGUAGE", ""), "");
    EXPECT_EQ(namesIn(dir.path()), Names{}) << "nothing to write, no empty file";
    EXPECT_EQ(PgpConfigSet(dir.path(), "SHOWPASS", "ON"), "");
    EXPECT_EQ(test::readBytes(dir.file("config.txt")), "SHOWPASS = ON\r\n");
    // A newly created file gets 0644; a file that is replaced keeps its own mode.
    EXPECT_EQ(modeOf(dir.file("config.txt")), 0644u);

    TempDir upper;
    upper.write("Config.TXT", "VERBOSE = 1\r\n");
    EXPECT_EQ(PgpConfigSet(upper.path(), "VERBOSE", "2"), "");
    // The spelling found on disk is used again. A second file named config.txt beside it would
    // show up here.
    EXPECT_EQ(namesIn(upper.path()), Names{"Config.TXT"});
    EXPECT_EQ(test::readBytes(upper.file("Config.TXT")), "VERBOSE = 2\r\n");

    // The directory is not created on the way; a missing one is reported.
    EXPECT_EQ(PgpConfigSet(dir.path() + "fehlt/", "SHOWPASS", "ON"), "das PGP-Verzeichnis fehlt");
}

TEST(PgpConfig, ReplacedFileKeepsModeAndLinkAndNoWorkFileStays)
{
    TempDir dir;
    dir.write("config.txt", "VERBOSE = 1\r\n");
    dir.write("temp.$$$", "scratch");
    ::chmod(dir.file("config.txt").c_str(), 0640);
    EXPECT_EQ(PgpConfigSet(dir.path(), "VERBOSE", "2"), "");
    // The rename puts a new file in place of the old, so the mode has to be carried over;
    // otherwise 0640 would be lost.
    EXPECT_EQ(modeOf(dir.file("config.txt")), 0640u);
    EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"}) << "temp.$$$ is deleted, config.tmp gone";

    // A config.txt that links elsewhere stays a link; its target changes.
    const std::string shared = dir.mkdir("geteilt");
    test::TempDir pgp;
    // Moves the file with its 0640 mode into a subdirectory, so that the second directory holds
    // nothing but the link.
    std::filesystem::rename(dir.file("config.txt"), shared + "config.txt");
    std::filesystem::create_symlink(shared + "config.txt", pgp.file("config.txt"));
    EXPECT_EQ(PgpConfigSet(pgp.path(), "VERBOSE", "1"), "");
    // A rename onto the link itself would replace it with a regular file. The update therefore has
    // to work on the link's target.
    EXPECT_TRUE(std::filesystem::is_symlink(pgp.file("config.txt")));
    EXPECT_EQ(test::readBytes(shared + "config.txt"), "VERBOSE = 1\r\n");
    EXPECT_EQ(modeOf(shared + "config.txt"), 0640u);
}

TEST(PgpConfig, MegabyteFileIsRewrittenWhole)
{
    TempDir dir;
    const std::string before = bigConfig("1");
    dir.write("config.txt", before);
    EXPECT_TRUE(PgpConfigHas(dir.path(), "VERBOSE", "1"));
    EXPECT_EQ(PgpConfigSet(dir.path(), "VERBOSE", "2"), "");
    // Comparing the whole file catches a lost tail as well as any changed byte in the lines
    // before.
    EXPECT_EQ(test::readBytes(dir.file("config.txt")), bigConfig("2"));
}

TEST(PgpConfig, ReadOnlyFileOrDirectoryStaysAsItWas)
{
    const std::string before = "# mein PGP\r\nVERBOSE = 1\r\n";
    {
        // Read-only is honoured even by root, who could otherwise rename over it.
        TempDir dir;
        dir.write("config.txt", before);
        ::chmod(dir.file("config.txt").c_str(), 0444);
        EXPECT_EQ(PgpConfigSet(dir.path(), "VERBOSE", "2"), "die Datei ist schreibgeschützt");
        EXPECT_EQ(test::readBytes(dir.file("config.txt")), before);
        EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"});
        // What is already so needs no writing and is no failure.
        EXPECT_EQ(PgpConfigSet(dir.path(), "VERBOSE", "1"), "");
        EXPECT_EQ(PgpConfigSet(dir.path(), "LANGUAGE", ""), "");
        EXPECT_EQ(test::readBytes(dir.file("config.txt")), before);
    }
    {
        // The file itself is writable here, but the directory admits no new entry, so neither
        // working file nor rename is possible. Reading still works.
        TempDir dir;
        dir.write("config.txt", before);
        ::chmod(dir.file("config.txt").c_str(), 0666);
        ::chmod(dir.path().c_str(), 0555);
        // Permission bits do not hold back root, so the check runs without privileges.
        EXPECT_TRUE(test::runUnprivileged([&] {
            return PgpConfigSet(dir.path(), "VERBOSE", "2") == "keine Schreibberechtigung" &&
                   PgpConfigHas(dir.path(), "VERBOSE", "1");
        }));
        EXPECT_EQ(test::readBytes(dir.file("config.txt")), before);
        EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"});
    }
    {
        // Here the directory is writable and only reading is barred. An update needs the old
        // lines, so it must give up instead of writing a file with just the new one. The query
        // answers false, as it does for a missing file.
        TempDir dir;
        dir.write("config.txt", before);
        ::chmod(dir.file("config.txt").c_str(), 0222);
        ::chmod(dir.path().c_str(), 0777);
        EXPECT_TRUE(test::runUnprivileged([&] {
            return PgpConfigSet(dir.path(), "VERBOSE", "2") == "die Datei kann nicht gelesen werden" &&
                   !PgpConfigHas(dir.path(), "VERBOSE", "1");
        }));
        EXPECT_EQ(test::readBytes(dir.file("config.txt")), before);
        EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"});
    }
}

TEST(PgpConfig, FullDiskLeavesTheOldFile)
{
    TempDir dir;
    const std::string before = bigConfig("1");
    dir.write("config.txt", before);
    // The size limit holds for the whole process, so only a child gets it. Its exit code carries
    // the result back: 0 only if the expected message came.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ ends the process. Once it is ignored, the write that goes over the
        // limit fails with an error the update can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 512 KiB is about half of the new content, which is over 1 MiB, so the write breaks off
        // midway.
        const rlimit limit{512 * 1024, 512 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(PgpConfigSet(dir.path(), "VERBOSE", "2") == "kein Platz auf dem Datenträger" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::readBytes(dir.file("config.txt")), before);
    // After a failure the writer still runs and removes its half-written working file, unlike a
    // writer that is killed.
    EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"});
}

TEST(PgpConfig, WriterKilledBeforeTheRenameLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string before = bigConfig("1");
    dir.write("config.txt", before);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook runs after the working file is written and before the rename. SIGKILL cannot be
        // caught, so no cleanup happens. Had the hook not run, the child would exit normally and
        // the check on the signal would fail.
        detail::PgpConfigSet(dir.path(), "VERBOSE", "2", [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(test::readBytes(dir.file("config.txt")), before);

    // The next update takes over the working file the killed writer left.
    EXPECT_EQ(namesIn(dir.path()), (Names{"config.tmp", "config.txt"}));
    EXPECT_EQ(PgpConfigSet(dir.path(), "VERBOSE", "2"), "");
    EXPECT_EQ(test::readBytes(dir.file("config.txt")), bigConfig("2"));
    EXPECT_EQ(namesIn(dir.path()), Names{"config.txt"});
}

TEST(PgpConfig, WriterKilledAtAnyMomentLeavesOldOrNewNeverHalf)
{
    TempDir dir;
    const std::string one = bigConfig("1"), two = bigConfig("2");
    dir.write("config.txt", one);
    // One undisturbed run tells how long a writer takes here, fork included.
    const auto start = std::chrono::steady_clock::now();
    // This run also changes the file, so the rounds below start from the content with VERBOSE = 2.
    const pid_t calibration = ::fork();
    ASSERT_GE(calibration, 0);
    if (calibration == 0)
        ::_exit(PgpConfigSet(dir.path(), "VERBOSE", "2").empty() ? 0 : 1);
    ::waitpid(calibration, nullptr, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(4711);
    // Delays reach from zero to past twice the measured time. With a span of 5000 microseconds
    // that is 0 to 11000, so some kills come before the rename and others after the writer is
    // done.
    std::uniform_int_distribution<long> delay(0, 2 * span.count() + 1000);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        // Read anew in each round, because the kill before decided which content stands. The child
        // then writes the other one, so a finished update always differs from the current file.
        const std::string current = test::readBytes(dir.file("config.txt"));
        const bool isOne = current == one;
        ASSERT_TRUE(isOne || current == two) << "round " << round << ": " << current.size() << " bytes";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PgpConfigSet(dir.path(), "VERBOSE", isOne ? "2" : "1");
            ::_exit(0);
        }
        // The child may have ended before the kill. Until waitpid collects it, its process id
        // stays taken, so the signal cannot hit another process.
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string after = test::readBytes(dir.file("config.txt"));
        ASSERT_TRUE(after == one || after == two) << "round " << round << ": " << after.size() << " bytes";
        (after == current ? sawOld : sawNew)++;
    }
    // Both outcomes occur, so the kills did land before and after the rename.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}
