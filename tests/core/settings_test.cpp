/*
 * Runs the settings store against real files in temporary directories and compares the results
 * byte for byte, so line ends, key order and untouched lines are part of what is checked.
 * InitIniFile takes a directory and seeds or updates zifran.ini in it, while Settings takes the
 * path of the file itself. A typical case writes raw bytes, acts through Settings and then reads
 * the value or the whole file back. Where permissions matter, the call also runs through
 * runUnprivileged, since mode bits do not hold root back.
 */
#include "core/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zifran;
using zifran::test::TempDir;

TEST(Settings, FirstStartSeedsExactlyTheSeededKeys)
{
    TempDir dir;
    InitIniFile(dir.path());
    // Comparing the whole file fixes the order of the keys and the CRLF ends, and fails on an
    // extra key as well as on a missing one.
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), "[Zifran]\r\nTips=-1\r\nLeseMeldung=-1\r\nVersion=1.21.00\r\n");
}

TEST(Settings, LaterStartKeepsUserValuesAndRewritesTheVersion)
{
    TempDir dir;
    dir.write("zifran.ini", "[Zifran]\r\nVersion=1.10.00\r\nEcke=2\r\n[PGP]\r\nVerzeichnis=/old/\r\n");
    Settings settings = InitIniFile(dir.path());
    settings.writeSetting("PGP", "Verzeichnis", "/home/u/Mail Pgp/");
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")),
              "[Zifran]\r\nVersion=1.21.00\r\nEcke=2\r\n[PGP]\r\nVerzeichnis=/home/u/Mail Pgp/\r\n");
    // A seeded Tips would read -1, so getting the passed default 0 back shows that the key was not
    // added.
    EXPECT_EQ(settings.readIntSetting("Zifran", "Tips", 0), 0) << "no seeding into an existing file";
}

// The number is cut to a signed 16-bit value by wrapping, not by clamping: 32768 - 65536 = -32768,
// 65537 - 65536 = 1 and -32769 + 65536 = 32767. Blanks before the number are skipped and text
// after it is ignored.
TEST(Settings, IntegersTakeTheLeadingNumberIn16Bits)
{
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {
        {"-1", -1}, {"0", 0},   {"1", 1},         {"7", 7},          {"12abc", 12}, {"abc", 0},        {"", 0},
        {"-", 0},   {" 3 ", 3}, {"32767", 32767}, {"32768", -32768}, {"65537", 1},  {"-32769", 32767},
    };
    TempDir dir;
    Settings settings(dir.file("zifran.ini"));
    // One Settings object serves all rows while the file changes underneath it, so a read has to
    // reflect the file as it is now, not as it was at construction.
    for (const Case& c : cases) {
        dir.write("zifran.ini", std::string("[Einstellungen]\r\nEncrypt=") + c.stored + "\r\n");
        EXPECT_EQ(settings.readIntSetting("Einstellungen", "Encrypt", 0), c.expected) << '"' << c.stored << '"';
    }
    EXPECT_EQ(settings.readIntSetting("Einstellungen", "Signatur", 5), 5) << "absent key gives the default";
    EXPECT_EQ(Settings(dir.file("none.ini")).readIntSetting("Zifran", "Tips", 0), 0);
}

TEST(Settings, NamesMatchWithoutRegardToCaseAndFirstOneWins)
{
    TempDir dir;
    // The section appears twice in different letter case with contradicting values, and the key is
    // stored with a capital Ä, so matching has to fold umlauts as well as ASCII letters.
    dir.write("zifran.ini", "; comment\r\n[einstellungen]\r\nEMPFÄNGERLISTE=-1\r\nwipe files = 1\r\n"
                            "garbage line without equals\r\n[Einstellungen]\r\nEmpfängerliste=0\r\n"
                            "[Zifran]\r\nTextverarbeitung=/opt/Office Suite/bin/writer\r\n");
    Settings settings(dir.file("zifran.ini"));
    EXPECT_EQ(settings.readIntSetting("Einstellungen", "Empfängerliste", 0), -1);
    // The stored line is "wipe files = 1": the blanks around the equals sign belong neither to the
    // name nor to the value.
    EXPECT_EQ(settings.readIntSetting("EINSTELLUNGEN", "Wipe Files", 0), 1);
    EXPECT_EQ(settings.readStringSetting("Zifran", "Textverarbeitung"), "/opt/Office Suite/bin/writer");

    // Three kinds of write: an existing key is replaced in its place and takes the caller's
    // spelling, a new key goes behind the last key of the first matching section (here before the
    // garbage line), and an unknown section is appended at the end of the file.
    settings.writeSetting("Einstellungen", "Wipe Files", "0");
    settings.writeSetting("Einstellungen", "Signatur", "-1");
    settings.writeSetting("Neu", "Schlüssel", "Wert");
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")),
              "; comment\r\n[einstellungen]\r\nEMPFÄNGERLISTE=-1\r\nWipe Files=0\r\nSignatur=-1\r\n"
              "garbage line without equals\r\n[Einstellungen]\r\nEmpfängerliste=0\r\n"
              "[Zifran]\r\nTextverarbeitung=/opt/Office Suite/bin/writer\r\n[Neu]\r\nSchlüssel=Wert\r\n");
}

TEST(Settings, DamagedFilesAreReadAndRewrittenWithoutLoss)
{
    TempDir dir;
    Settings settings(dir.file("zifran.ini"));
    const std::string longLine(1 << 20, 'x');
    struct Case {
        const char* name;
        // A std::string, not a C string, because the binary row starts with a NUL byte that would
        // otherwise end the content.
        std::string content;
    } cases[] = {
        {"binary", std::string("\0\x01\xFF\xFE[Zifran\n\x80\x81=\x82\n", 14)},
        {"cp1252", "[Einstellungen]\r\nEmpf\xE4ngerliste=-1\r\n"},
        {"long line", "[Zifran]\r\nLang=" + longLine + "\r\nEcke=3\r\n"},
        {"lf only, no final newline", "[Zifran]\nEcke=1"},
        {"bom", "\xEF\xBB\xBF[Zifran]\r\nEcke=2\r\n"},
    };
    // The cp1252 row has no [Zifran] section, so there the write has to create it before the value
    // can be read back.
    for (const Case& c : cases) {
        dir.write("zifran.ini", c.content);
        settings.writeSetting("Zifran", "Version", "1.21.00");
        EXPECT_EQ(settings.readStringSetting("Zifran", "Version"), "1.21.00") << c.name;
    }
    dir.write("zifran.ini", "[Einstellungen]\r\nEmpf\xE4ngerliste=-1\r\n");
    // The key is asked for in UTF-8 but stored with the single byte E4, so names have to match
    // across the two encodings.
    EXPECT_EQ(settings.readIntSetting("Einstellungen", "Empfängerliste", 0), -1);
    settings.writeSetting("Einstellungen", "Signatur", "0");
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), "[Einstellungen]\r\nEmpf\xE4ngerliste=-1\r\nSignatur=0\r\n")
        << "the other lines of a CP1252 file keep their bytes";

    // Changing a neighbouring key must carry a value of 1 MiB (1 << 20 characters) through the
    // rewrite uncut.
    dir.write("zifran.ini", "[Zifran]\r\nLang=" + longLine + "\r\nEcke=3\r\n");
    settings.writeSetting("Zifran", "Ecke", "1");
    EXPECT_EQ(settings.readStringSetting("Zifran", "Lang"), longLine);
    EXPECT_EQ(settings.readIntSetting("Zifran", "Ecke", 0), 1);
}

TEST(Settings, ReadOnlyDirectoryLeavesEveryReadAtItsDefault)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555);
    // With no file to be made, Tips has to read 0 and not the seed value -1: seeds that could not
    // be stored are not kept in memory either. The verdict is passed out as a bool and checked
    // after the directory mode is restored.
    const bool ok = test::runUnprivileged([&] {
        Settings settings = InitIniFile(dir.path());
        return !test::fileExists(dir.file("zifran.ini")) && settings.readIntSetting("Zifran", "Tips", 0) == 0 &&
               settings.readStringSetting("Zifran", "Version").empty();
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(ok);
}

namespace {
// Lists hidden files too, leaving out just "." and "..". Sorted because readdir promises no order;
// a directory that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(Settings, ValuesKeepTheirBytesAndLineEndsNeverReachTheFile)
{
    TempDir dir;
    Settings settings(dir.file("zifran.ini"));
    // The literal is split because a hex escape swallows all hex digits that follow, and the "d"
    // of "diteur" is one. The lone byte E9 is not valid UTF-8 and still has to survive this write
    // and the next one.
    settings.writeSetting("Einstellungen", "Textverarbeitung",
                          "/opt/\xE9"
                          "diteur/bin");
    settings.writeSetting("Einstellungen", "Encrypt", "-1");
    EXPECT_EQ(settings.readStringSetting("Einstellungen", "Textverarbeitung"), "/opt/\xE9"
                                                                               "diteur/bin");

    const std::string before = test::readBytes(dir.file("zifran.ini"));
    // A value with CR or LF in it drops the whole write. Cutting it at the break would already
    // change the file, for example to "/a".
    for (const char* injected : {"/a\r\n[Zifran]\r\nEcke=2", "/b\nTips=0", "/c\r"}) {
        settings.writeSetting("Einstellungen", "Textverarbeitung", injected);
        EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), before) << injected;
    }
    // The same rule holds for a section name.
    settings.writeSetting("Zif\nran", "Ecke", "1");
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), before);
}

TEST(Settings, Utf16FileIsReadAndRewrittenAsUtf8)
{
    TempDir dir;
    const std::u16string text = u"[Einstellungen]\r\nEmpfängerliste=-1\r\nWord=C:\\Büro\r\n";
    for (bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            // Each UTF-16 unit is split into two bytes: ä is 00E4, stored as 00 E4 in big endian
            // and E4 00 in little endian.
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        dir.write("zifran.ini", bytes);
        Settings settings(dir.file("zifran.ini"));
        EXPECT_EQ(settings.readIntSetting("Einstellungen", "Empfängerliste", 0), -1) << bigEndian;
        EXPECT_EQ(settings.readStringSetting("Einstellungen", "Word"), "C:\\Büro");
        settings.writeSetting("Einstellungen", "Signatur", "0");
        // The rewritten file is UTF-8 without a byte order mark, whichever byte order it had
        // before.
        EXPECT_EQ(test::readBytes(dir.file("zifran.ini")),
                  "[Einstellungen]\r\nEmpfängerliste=-1\r\nWord=C:\\Büro\r\nSignatur=0\r\n");
    }
}

TEST(Settings, ReadOnlyFileStaysAndALinkStaysALink)
{
    TempDir dir;
    const std::string seeded = "[Zifran]\r\nEcke=2\r\n";
    dir.write("zifran.ini", seeded);
    ::chmod(dir.file("zifran.ini").c_str(), 0444);
    Settings settings(dir.file("zifran.ini"));
    // Mode 0444 does not stop root, and replacing a file by renaming needs write permission on the
    // directory alone. The unchanged bytes below therefore show that writeSetting itself respects
    // the file's mode.
    settings.writeSetting("Zifran", "Ecke", "1"); // as whoever runs the tests, root too
    EXPECT_TRUE(test::runUnprivileged([&] {
        Settings(dir.file("zifran.ini")).writeSetting("Zifran", "Ecke", "3");
        return true;
    }));
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), seeded);
    EXPECT_EQ(settings.readIntSetting("Zifran", "Ecke", 0), 2);

    TempDir linked;
    linked.write("real.ini", seeded);
    ::chmod(linked.file("real.ini").c_str(), 0640);
    // The link text is relative, so it resolves inside the linked directory.
    ASSERT_EQ(::symlink("real.ini", linked.file("zifran.ini").c_str()), 0);
    Settings(linked.file("zifran.ini")).writeSetting("Zifran", "Ecke", "1");
    struct stat st;
    // lstat looks at the link itself; the stat further down follows to the real file, whose mode
    // 0640 must outlast the write.
    ASSERT_EQ(::lstat(linked.file("zifran.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::readBytes(linked.file("real.ini")), "[Zifran]\r\nEcke=1\r\n");
    ASSERT_EQ(::stat(linked.file("real.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(linked.path()), (std::vector<std::string>{"real.ini", "zifran.ini"}));
}

TEST(Settings, KilledWritersLeaveTheFileWholeAndAtMostOneWorkFile)
{
    TempDir dir;
    const std::string big(200000, 'x');
    // The delay before the kill varies so that it hits different moments of a write: round 30
    // waits 500 + 2910 = 3410 microseconds, round 31 waits 500 + 3007 % 3000 = 507.
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Settings settings(dir.file("zifran.ini"));
            // The loop has no end: the child leaves it through SIGKILL and so never runs on into
            // the parent's checks.
            for (int i = 0;; ++i)
                settings.writeSetting("Zifran", "Wert", big + std::to_string(i));
        }
        ::usleep(static_cast<useconds_t>(500 + round * 97 % 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::vector<std::string> names = entries(dir.path());
        ASSERT_LE(names.size(), 2u);
        for (const std::string& name : names)
            EXPECT_TRUE(name == "zifran.ini" || name == "zifran.ini.tmp") << name;
        // The file may still be missing if the first children were killed before they finished a
        // write.
        if (test::fileExists(dir.file("zifran.ini"))) {
            const std::string value = Settings(dir.file("zifran.ini")).readStringSetting("Zifran", "Wert");
            // The number behind the x's depends on when the kill came, so just the 200000 fixed
            // characters are compared; a torn value would be shorter.
            EXPECT_EQ(value.compare(0, big.size(), big), 0) << "round " << round;
        }
    }
    // An undisturbed write has to cope with a work file left by a killed one and leave none
    // itself.
    Settings(dir.file("zifran.ini")).writeSetting("Zifran", "Ecke", "1");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zifran.ini"});
}
