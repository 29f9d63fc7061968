// setup-pgp-dir makes a PGP directory that the stand-in works in.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

const std::string kSetup = ZIFRAN_BIN_DIR "/setup-pgp-dir";

TEST(SetupPgpDir, MakesADirectoryReadyAndKeepsWhatIsThere)
{
    zifran::test::TempDir t;
    // The space in the name shows that the path stays in one piece on its way through the set-up.
    const std::string dir = t.path() + "PGP Verzeichnis";
    Outcome r = RunProgram({kSetup, dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::stat((dir + "/pgp.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(readBytes(dir + "/pubring.pgp"), "");
    const std::string config = readBytes(dir + "/config.txt");
    // Each entry is looked for with its \r\n, so a file with plain line feeds fails here although
    // the settings are right.
    for (const char* entry : {"VERBOSE = 1\r\n", "SHOWPASS = OFF\r\n", "LANGUAGE = en\r\n", "ARMOR = OFF\r\n"})
        EXPECT_NE(config.find(entry), std::string::npos) << entry;
    EXPECT_FALSE(fileExists(dir + "/secring.pgp"));

    // A second run keeps config.txt and the ring, and installs the stand-in again.
    t.write("PGP Verzeichnis/config.txt", "LANGUAGE = de\r\n");
    r = RunProgram({kSetup, dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(dir + "/config.txt"), "LANGUAGE = de\r\n");

    RunOptions o;
    o.env["PGPPATH"] = dir;
    o.cwd = dir;
    // The German listing comes from the LANGUAGE = de kept in config.txt: the options name no
    // LC_ALL, so the harness sets it to C.UTF-8 and the locale cannot be the cause.
    r = RunProgram({dir + "/pgp.exe", "-kv", "pubring.pgp"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "\nSchlüsselbund: 'pubring.pgp'\nTyp  Bits/KeyID    Datum      Benutzer-ID\n"
                     "0 passende Schlüssel gefunden.\n");

    // Conventional encryption works without keys, and leaves no empty secret
    // ring that would pass for a finished set-up.
    t.write("PGP Verzeichnis/a.txt", "Text\n");
    o.passFd = "geheim\n";
    ASSERT_EQ(RunProgram({dir + "/pgp.exe", "-c", "a.txt"}, o).exitCode, 0);
    r = RunProgram({dir + "/pgp.exe", "a.pgp", "-o", "b.txt"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(dir + "/b.txt"), "Text\n");
    EXPECT_FALSE(fileExists(dir + "/secring.pgp"));
}

// A German desktop gets a PGP directory that speaks German, and the set-up's
// own messages in German; LC_ALL outranks LC_MESSAGES, which outranks LANG.
TEST(SetupPgpDir, SpeaksTheDesktopsLanguage)
{
    // nullptr stands for an unset variable. In the third row LC_ALL "C" beats a German LANG, so
    // English is expected; in the fourth a German LC_ALL beats two English values. "deu" starts
    // with "de" but must not count as German, so a bare prefix test would fail the last row.
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool german;
    } rows[] = {
        {nullptr, nullptr, "de_DE.UTF-8", true},  {nullptr, "de_AT.UTF-8", "en_US.UTF-8", true},
        {"C", nullptr, "de_DE.UTF-8", false},     {"de_CH.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
        {nullptr, nullptr, "en_GB.UTF-8", false}, {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "deu", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " + (row.lcMessages ? row.lcMessages : "-") + " " +
                     (row.lang ? row.lang : "-"));
        // A new directory for each row: the set-up keeps an existing config.txt, so a shared one
        // would hold the first row's language throughout.
        zifran::test::TempDir t;
        RunOptions o;
        // An unset variable still needs its entry with nullopt. Without one the child would
        // inherit the caller's LANG or LC_MESSAGES, and the harness would put C.UTF-8 into LC_ALL,
        // which outranks both.
        const auto set = [&](const char* name, const char* value) {
            o.env[name] = value ? std::optional<std::string>(value) : std::nullopt;
        };
        set("LC_ALL", row.lcAll);
        set("LC_MESSAGES", row.lcMessages);
        set("LANG", row.lang);
        const Outcome r = RunProgram({kSetup, t.path() + "pgp"}, o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(readBytes(t.path() + "pgp/config.txt").find(row.german ? "LANGUAGE = de\r\n" : "LANGUAGE = en\r\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find(row.german ? "pgp ist bereit (Grundlage gpg1)" : "pgp is ready (engine gpg1)"),
                  std::string::npos)
            << r.out;
        const Outcome refused = RunProgram({kSetup, t.path() + "b", "--engine", "gpg3"}, o);
        EXPECT_NE(refused.err.find(row.german ? "unbekannte Grundlage gpg3" : "unknown engine gpg3"), std::string::npos)
            << refused.err;
        o.env["PGPPATH"] = t.path() + "pgp";
        // Both sides are bool, so an English row also fails when the German word does show.
        EXPECT_EQ(RunProgram({t.path() + "pgp/pgp.exe", "-kv"}, o).out.find("Schlüsselbund") != std::string::npos,
                  row.german);
    }
}

TEST(SetupPgpDir, DemoKeyPairOnlyWithoutSecretRing)
{
    zifran::test::TempDir t;
    const std::string dir = t.path() + "pgp";
    Outcome r = RunProgram({kSetup, dir, "--demo", "--binary", kStandIn});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RunOptions o;
    o.env["PGPPATH"] = dir;
    o.cwd = dir;
    r = RunProgram({dir + "/pgp.exe", "-kv", "demo@zifran.example"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pub  2048/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Zifran Demo <demo@zifran.example>\n"), std::string::npos) << r.out;

    t.write("pgp/brief.txt", "Demo\n");
    o.passFd = "demo\n";
    // -esa signs, encrypts to the demo key and writes armored text to brief.asc. Signing here and
    // decrypting below both need the secret key, so the pass phrase "demo" serves both runs.
    ASSERT_EQ(RunProgram({dir + "/pgp.exe", "-esa", "brief.txt", "Zifran Demo"}, o).exitCode, 0);
    r = RunProgram({dir + "/pgp.exe", "brief.asc", "-o", "zurueck.txt"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(dir + "/zurueck.txt"), "Demo\n");

    r = RunProgram({kSetup, dir, "--demo"});
    EXPECT_EQ(r.exitCode, 0);
    o.passFd.reset();
    // The count shows that the second --demo run added nothing: another pair under the same name
    // would make it 2.
    EXPECT_NE(RunProgram({dir + "/pgp.exe", "-kv"}, o).out.find("1 matching key found."), std::string::npos);
}

TEST(SetupPgpDir, RefusesWhatItCannotDo)
{
    zifran::test::TempDir t;
    // Exit code 2 stands for a wrong command line, here no directory and then an unknown option;
    // 1, further down, for a right one that cannot be carried out.
    EXPECT_EQ(RunProgram({kSetup}).exitCode, 2);
    EXPECT_EQ(RunProgram({kSetup, t.path() + "a", "--gross"}).exitCode, 2);
    const Outcome r = RunProgram({kSetup, t.path() + "a", "--binary", t.path() + "fehlt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fehlt is missing"), std::string::npos) << r.err;
    // The program to install has to be looked for before the directory is made, or the directory
    // would be left behind. The --gross run named the same one.
    EXPECT_FALSE(fileExists(t.path() + "a"));
}

// --help is a request, not a mistake; each option it names has its own entry in the man page.
TEST(SetupPgpDir, HelpExitsZeroAndNamesWhatTheManPageDocuments)
{
    const std::string man = readBytes(ZIFRAN_TEST_DATA "/../../packaging/man/setup-pgp-dir.1");
    std::vector<std::string> entries; // the line after each ".TP"
    // ".TP\n" has four characters, so at + 4 is where the tag line starts: with ".TP\n.B x\n"
    // found at 0, begin is 4, the next line end is at 8, and the entry is ".B x".
    for (size_t at = man.find(".TP\n"); at != std::string::npos; at = man.find(".TP\n", at + 1)) {
        const size_t begin = at + 4;
        entries.push_back(man.substr(begin, man.find('\n', begin) - begin));
    }
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const Outcome r = RunProgram({kSetup, help});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        for (const std::string option : {"--demo", "--keygen", "--engine", "--migrate", "--binary", "--help"}) {
            SCOPED_TRACE(option);
            EXPECT_NE(r.out.find(option), std::string::npos) << r.out;
            // The page writes each hyphen as \-, so "--demo" becomes "\-\-demo". Only the tag
            // lines are searched; a mention in running text does not count as an entry.
            const std::string roff = "\\-\\-" + option.substr(2);
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                    [&](const std::string& e) { return e.find(roff) != std::string::npos; }));
        }
    }
}

// --help speaks the desktop's language, as the prompts do.
TEST(SetupPgpDir, HelpFollowsTheDesktopsLanguage)
{
    const struct {
        const char* locale;
        const char* first;
        const char* notThere;
    } rows[] = {
        {"de_DE.UTF-8", "Aufruf: setup-pgp-dir VERZ", "usage:"},
        {"C.UTF-8", "usage: setup-pgp-dir DIR", "Aufruf:"},
    };
    for (const auto& row : rows) {
        RunOptions o;
        o.env = {{"LC_ALL", row.locale}, {"LC_MESSAGES", std::nullopt}, {"LANG", std::nullopt}};
        const Outcome r = RunProgram({kSetup, "--help"}, o);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.starts_with(row.first)) << r.out;
        // The other language's first word must be absent, so help printed in both languages fails
        // too.
        EXPECT_EQ(r.out.find(row.notThere), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--migrate"), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace zifran::standin::test
