#include "core/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zifran;
using zifran::test::TempDir;

TEST(Settings, FirstStartSeedsExactlyTheSeededKeys)
{
    TempDir dir;
    InitIniFile(dir.path());
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), "[Zifran]\r\nTips=-1\r\nLeseMeldung=-1\r\nVersion=1.21.00\r\n");
}

TEST(Settings, LaterStartKeepsUserValuesAndRewritesTheVersion)
{
    TempDir dir;
    dir.write("zifran.ini", "[Zifran]\r\nVersion=1.10.00\r\nEcke=2\r\n[PGP]\r\nVerzeichnis=/old/\r\n");
    Settings settings = InitIniFile(dir.path());
    settings.WriteSetting("PGP", "Verzeichnis", "/home/u/Mail Pgp/");
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")),
              "[Zifran]\r\nVersion=1.21.00\r\nEcke=2\r\n[PGP]\r\nVerzeichnis=/home/u/Mail Pgp/\r\n");
    EXPECT_EQ(settings.ReadIntSetting("Zifran", "Tips", 0), 0) << "no seeding into an existing file";
}

TEST(Settings, IntegersTakeTheLeadingNumberIn16Bits)
{
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {
        {"-1", -1}, {"0", 0}, {"1", 1}, {"7", 7}, {"12abc", 12}, {"abc", 0}, {"", 0},
        {"-", 0},   {" 3 ", 3}, {"32767", 32767}, {"32768", -32768}, {"65537", 1}, {"-32769", 32767},
    };
    TempDir dir;
    Settings settings(dir.file("zifran.ini"));
    for (const Case& c : cases) {
        dir.write("zifran.ini", std::string("[Einstellungen]\r\nEncrypt=") + c.stored + "\r\n");
        EXPECT_EQ(settings.ReadIntSetting("Einstellungen", "Encrypt", 0), c.expected) << '"' << c.stored << '"';
    }
    EXPECT_EQ(settings.ReadIntSetting("Einstellungen", "Signatur", 5), 5) << "absent key gives the default";
    EXPECT_EQ(Settings(dir.file("none.ini")).ReadIntSetting("Zifran", "Tips", 0), 0);
}

TEST(Settings, NamesMatchWithoutRegardToCaseAndFirstOneWins)
{
    TempDir dir;
    dir.write("zifran.ini",
              "; comment\r\n[einstellungen]\r\nEMPFÄNGERLISTE=-1\r\nwipe files = 1\r\n"
              "garbage line without equals\r\n[Einstellungen]\r\nEmpfängerliste=0\r\n"
              "[Zifran]\r\nTextverarbeitung=/opt/Office Suite/bin/writer\r\n");
    Settings settings(dir.file("zifran.ini"));
    EXPECT_EQ(settings.ReadIntSetting("Einstellungen", "Empfängerliste", 0), -1);
    EXPECT_EQ(settings.ReadIntSetting("EINSTELLUNGEN", "Wipe Files", 0), 1);
    EXPECT_EQ(settings.ReadStringSetting("Zifran", "Textverarbeitung"), "/opt/Office Suite/bin/writer");

    settings.WriteSetting("Einstellungen", "Wipe Files", "0");
    settings.WriteSetting("Einstellungen", "Signatur", "-1");
    settings.WriteSetting("Neu", "Schlüssel", "Wert");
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
        std::string content;
    } cases[] = {
        {"binary", std::string("\0\x01\xFF\xFE[Zifran\n\x80\x81=\x82\n", 14)},
        {"cp1252", "[Einstellungen]\r\nEmpf\xE4ngerliste=-1\r\n"},
        {"long line", "[Zifran]\r\nLang=" + longLine + "\r\nEcke=3\r\n"},
        {"lf only, no final newline", "[Zifran]\nEcke=1"},
        {"bom", "\xEF\xBB\xBF[Zifran]\r\nEcke=2\r\n"},
    };
    for (const Case& c : cases) {
        dir.write("zifran.ini", c.content);
        settings.WriteSetting("Zifran", "Version", "1.21.00");
        EXPECT_EQ(settings.ReadStringSetting("Zifran", "Version"), "1.21.00") << c.name;
    }
    dir.write("zifran.ini", "[Einstellungen]\r\nEmpf\xE4ngerliste=-1\r\n");
    EXPECT_EQ(settings.ReadIntSetting("Einstellungen", "Empfängerliste", 0), -1);
    settings.WriteSetting("Einstellungen", "Signatur", "0");
    EXPECT_EQ(test::readBytes(dir.file("zifran.ini")), "[Einstellungen]\r\nEmpfängerliste=-1\r\nSignatur=0\r\n")
        << "a CP1252 file is written back as UTF-8";

    dir.write("zifran.ini", "[Zifran]\r\nLang=" + longLine + "\r\nEcke=3\r\n");
    settings.WriteSetting("Zifran", "Ecke", "1");
    EXPECT_EQ(settings.ReadStringSetting("Zifran", "Lang"), longLine);
    EXPECT_EQ(settings.ReadIntSetting("Zifran", "Ecke", 0), 1);
}

TEST(Settings, ReadOnlyDirectoryLeavesEveryReadAtItsDefault)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555);
    const bool ok = test::runUnprivileged([&] {
        Settings settings = InitIniFile(dir.path());
        return !test::fileExists(dir.file("zifran.ini")) && settings.ReadIntSetting("Zifran", "Tips", 0) == 0 &&
               settings.ReadStringSetting("Zifran", "Version").empty();
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(ok);
}
