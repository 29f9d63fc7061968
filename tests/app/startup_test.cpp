/*
 * Runs the start-up checks against real temporary directories, while a scripted desktop supplies
 * the environment, the command line and the answers to message boxes. LoadMain is tested as a
 * whole, from PGPPATH and the command line to a filled AppState, written files and an ordered
 * series of window calls. The environment, secret ring and path functions are also called
 * directly, so that a failure points at one step. For a refused start, the recorded boxes, started
 * commands and files on disk tell how far it got.
 */
#include "app/startup.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace zifran;
using zifran::test::TempDir;

namespace {

// Logs each call by name instead of touching a window, so that a test can compare the order of the
// start-up steps as well as their presence.
struct RecordingWindows : StartupWindows {
    std::vector<std::string> calls;
    std::string encryptSource, decryptSource;
    void setTitles(const std::string& title) override { calls.push_back("titles " + title); }
    void showSplash() override { calls.push_back("splash"); }
    void arrangeBar(const Settings&) override { calls.push_back("arrange"); }
    void startTooltips() override { calls.push_back("tooltips"); }
    void setEncryptSource(const std::string& p) override
    {
        calls.push_back("encrypt");
        encryptSource = p;
    }
    void setDecryptSource(const std::string& p) override
    {
        calls.push_back("decrypt");
        decryptSource = p;
    }
};

// A program directory and a PGP directory with pgp.exe and the secret ring.
struct Installation {
    // Has to stay the first member: members are initialised in declaration order, and the two
    // directories below are made by calling root.mkdir.
    TempDir root;
    std::string programDir = root.mkdir("zifran");
    std::string pgpDir = root.mkdir("Mail Pgp/Jürgen");
    Installation()
    {
        root.write("Mail Pgp/Jürgen/pgp.exe", "#!/bin/sh\n");
        root.write("Mail Pgp/Jürgen/secring.pgp", "");
    }
};

const char* const kMissingPgppath =
    "Die PGP Umgebungsvariable PGPPATH wurde nicht gefunden.\r\n"
    "Bitte legen Sie ein PGP-Verzeichnis an (Beispiel: setup-pgp-dir ~/.pgp --keygen)\r\n"
    "und tragen Sie in Ihre ~/.profile ein: export PGPPATH=\"$HOME/.pgp\"\r\n"
    "Melden Sie sich anschließend neu an und starten Sie dann Zifran erneut.\r\n\r\n"
    "Soll ~/.profile im Texteditor geöffnet werden?";

} // namespace

TEST(Startup, CompleteStartSetsValuesWritesFilesAndTakesTheCommandLine)
{
    Installation inst;
    ScriptedDesktop desktop;
    desktop.setEnvironment("PGPPATH", inst.pgpDir.substr(0, inst.pgpDir.size() - 1));
    // The leading dash picks the encryption window. It is an option and not part of the name, so
    // the window receives /home/u/Brief.txt.
    desktop.setCommandLine("-/home/u/Brief.txt");
    AppState state;
    state.programDir = inst.programDir;
    RecordingWindows windows;

    auto settings = LoadMain(state, desktop, windows);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"titles Zifran v1.2", "splash", "arrange", "tooltips", "encrypt"}));
    EXPECT_EQ(windows.encryptSource, "/home/u/Brief.txt");
    EXPECT_EQ(state.pgpDir, inst.pgpDir);
    // The ring path is expected in capitals, with ü turned into Ü as well, while pgpDir above
    // keeps its case. The piece between prefix and suffix is left open.
    EXPECT_TRUE(state.ringPath.starts_with("/TMP/ZIFRAN-")) << state.ringPath;
    EXPECT_TRUE(state.ringPath.ends_with("/MAIL PGP/JÜRGEN/PUBRING.PGP")) << state.ringPath;
    EXPECT_TRUE(state.mainReady);
    EXPECT_EQ(state.iniFile, inst.programDir + "zifran.ini");
    // Compared byte by byte, which fixes the order of sections and keys, the CR LF line ends and
    // the final slash of the directory.
    EXPECT_EQ(test::readBytes(state.iniFile),
              "[Zifran]\r\nTips=-1\r\nLeseMeldung=-1\r\nVersion=1.21.00\r\n[PGP]\r\nVerzeichnis=" + inst.pgpDir +
                  "\r\n");
    EXPECT_TRUE(test::fileExists(inst.programDir + "dospgp.bat"));
    EXPECT_TRUE(test::fileExists(inst.programDir + "keyliste.bat"));
    EXPECT_EQ(desktop.pointers.front(), PointerHourglass);
}

TEST(Startup, CommandLineChoosesTheWindow)
{
    struct Case {
        const char* line;
        // An empty string differs from nullptr: a lone dash opens the encryption window without a
        // file, while an empty command line addresses neither window.
        const char* encrypt; // nullptr: not addressed
        const char* decrypt;
    } cases[] = {
        {"", nullptr, nullptr},
        {"-", "", nullptr},
        {"/home/u/BRIEF.ASC", nullptr, "/home/u/BRIEF.ASC"},
        {"/home/u/Mein Brief.asc", nullptr, "/home/u/Mein Brief.asc"},
    };
    for (const Case& c : cases) {
        Installation inst;
        ScriptedDesktop desktop;
        desktop.setEnvironment("PGPPATH", inst.pgpDir);
        desktop.setCommandLine(c.line);
        AppState state;
        state.programDir = inst.programDir;
        RecordingWindows windows;
        ASSERT_TRUE(LoadMain(state, desktop, windows)) << c.line;
        // The call list is searched because the source string cannot tell the cases apart: it is
        // empty both after no call and after a lone dash.
        const bool encrypt = std::find(windows.calls.begin(), windows.calls.end(), "encrypt") != windows.calls.end();
        const bool decrypt = std::find(windows.calls.begin(), windows.calls.end(), "decrypt") != windows.calls.end();
        EXPECT_EQ(encrypt, c.encrypt != nullptr) << c.line;
        EXPECT_EQ(decrypt, c.decrypt != nullptr) << c.line;
        // Comparing a std::string with a null pointer is undefined, so the path is compared only
        // where the case names one.
        if (c.encrypt) {
            EXPECT_EQ(windows.encryptSource, c.encrypt);
        }
        if (c.decrypt) {
            EXPECT_EQ(windows.decryptSource, c.decrypt);
        }
    }
}

// A relative name is made absolute before the line is handed over, because the running instance
// may have another working directory. The option dash stays in front of the finished path: -Mein
// Brief.txt in /home/u/Post/ becomes -/home/u/Post/Mein Brief.txt.
TEST(Startup, LaterStartNamesItsFileFromItsOwnDirectory)
{
    struct Case {
        const char* line;
        const char* workingDir;
        // Dot segments are folded away, so ../a b/c.asc from /home/u/Post gives /home/u/a b/c.asc.
        // Only the first dash is an option: --x.txt in /w names the file -x.txt and gives
        // -/w/-x.txt. An empty line and a lone dash carry no name and pass unchanged.
        const char* handedOver;
    } cases[] = {
        {"", "/home/u", ""},
        {"-", "/home/u", "-"},
        {"brief.pgp", "/home/u/Post", "/home/u/Post/brief.pgp"},
        {"-Mein Brief.txt", "/home/u/Post/", "-/home/u/Post/Mein Brief.txt"},
        {"./Briefe/../brief.asc", "/home/u", "/home/u/brief.asc"},
        {"../a b/c.asc", "/home/u/Post", "/home/u/a b/c.asc"},
        {"/tmp/x.pgp", "/home/u", "/tmp/x.pgp"},
        {"-/tmp/x.txt", "/home/u", "-/tmp/x.txt"},
        // A dash inside the name is no option.
        {"a-b.asc", "/w", "/w/a-b.asc"},
        {"--x.txt", "/w", "-/w/-x.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineForRunningInstance(c.line, c.workingDir), c.handedOver) << c.line;
}

TEST(Startup, PgpDirGetsOneTrailingSeparatorAndKeepsItsCase)
{
    Installation inst;
    for (std::string value : {inst.pgpDir, inst.pgpDir.substr(0, inst.pgpDir.size() - 1)}) {
        ScriptedDesktop desktop;
        desktop.setEnvironment("PGPPATH", value);
        AppState state;
        state.programDir = inst.programDir;
        Settings settings(inst.programDir + "zifran.ini");
        EXPECT_TRUE(CheckPgpEnvironment(state, settings, desktop));
        EXPECT_EQ(state.pgpDir, inst.pgpDir);
    }
}

// Covers a variable that is missing and one that is set but empty; both have to raise the same
// question. The answer decides whether the profile opens, but the start ends either way.
TEST(Startup, MissingPgppathOffersTheProfileEditor)
{
    struct Case {
        std::optional<std::string> pgppath;
        box::Answer answer;
        bool edits;
    } cases[] = {{std::nullopt, box::Yes, true}, {std::string(), box::No, false}};
    for (const Case& c : cases) {
        TempDir dir;
        ScriptedDesktop desktop;
        desktop.setEnvironment("PGPPATH", c.pgppath);
        desktop.setEnvironment("HOME", "/home/jürgen");
        desktop.queueAnswer(c.answer);
        AppState state;
        state.programDir = dir.path();
        RecordingWindows windows;
        EXPECT_FALSE(LoadMain(state, desktop, windows));
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text, kMissingPgppath);
        EXPECT_EQ(desktop.boxes[0].style.value(), 20);
        EXPECT_EQ(desktop.boxes[0].title, "PGP Umgebungsvariable");
        EXPECT_EQ(desktop.edited,
                  c.edits ? std::vector<std::string>{"/home/jürgen/.profile"} : std::vector<std::string>{});
        EXPECT_TRUE(desktop.started.empty());
        EXPECT_FALSE(test::fileExists(dir.file("dospgp.bat")));
        // The [Zifran] section is on disk although the start failed, so saving the general
        // settings does not depend on a usable PGP directory.
        EXPECT_EQ(test::readBytes(dir.file("zifran.ini")),
                  "[Zifran]\r\nTips=-1\r\nLeseMeldung=-1\r\nVersion=1.21.00\r\n")
            << "nothing about PGP is written";
    }
}

TEST(Startup, PgpDirectoryWithoutPgpExeEndsTheProgram)
{
    TempDir root;
    const std::string file = root.write("afile", "");
    const std::string noExe = root.mkdir("leer");
    // pgp.exe is a directory here, so finding the name is not enough; it has to be a file.
    root.mkdir("dirnamed/pgp.exe");
    const std::string odd = root.mkdir("Mail Pgp/Jürgen's");
    // The directory as PGPPATH names it, and as the set-up command takes it.
    struct Case {
        // The shown form ends in a slash even if PGPPATH does not, while the command form has none
        // and is quoted where the shell needs it. For Jürgen's the path goes into single quotes,
        // and the apostrophe is written as closing quote, escaped apostrophe, reopening quote.
        std::string pgppath, shown, command;
    } cases[] = {
        {file, file + "/", file},
        {root.path() + "missing/", root.path() + "missing/", root.path() + "missing"},
        {noExe, noExe, noExe.substr(0, noExe.size() - 1)},
        {root.path() + "dirnamed", root.path() + "dirnamed/", root.path() + "dirnamed"},
        {odd, odd, "'" + root.path() + "Mail Pgp/Jürgen'\\''s'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pgppath);
        ScriptedDesktop desktop;
        desktop.setEnvironment("PGPPATH", c.pgppath);
        AppState state;
        state.programDir = root.mkdir("prog");
        Settings settings(state.programDir + "zifran.ini");
        EXPECT_FALSE(CheckPgpEnvironment(state, settings, desktop));
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text,
                  "Das in der PGP Umgebungsvariable PGPPATH genannte Verzeichnis " + c.shown +
                      " enthält nicht das Programm pgp.exe\r\nBitte richten Sie es mit setup-pgp-dir " + c.command +
                      " ein oder korrigieren Sie den Eintrag export PGPPATH=... in Ihrer ~/.profile, melden Sie sich "
                      "neu an und starten Sie das Programm dann erneut.");
        EXPECT_EQ(desktop.boxes[0].style.value(), 48);
        EXPECT_EQ(desktop.boxes[0].title, "PGP Umgebungsvariable");
        EXPECT_FALSE(test::fileExists(state.programDir + "dospgp.bat"));
        // Creating the Settings object writes no file by itself, and a refused directory must not
        // be stored.
        EXPECT_FALSE(test::fileExists(state.programDir + "zifran.ini"));
    }
}

// Without a secret ring the start ends whatever the answer is. Yes announces the end and starts
// the key generation, No brings a warning, and Cancel leaves without a second box.
TEST(Startup, MissingSecretRingAsksAndEnds)
{
    const std::string question =
        "Wenn Sie PGP zum ersten Mal benutzen, müssen Sie zuerst einen eigenes Schlüsselpaar generieren.\r\n"
        "Möchten Sie das jetzt tun?";
    struct Case {
        box::Answer answer;
        std::vector<std::string> followUp; // texts after the question
        bool generates;
    } cases[] = {
        {box::Yes,
         {"Zifran wird zur Generierung Ihres Schlüsselpaares beendet.\r\nBitte starten Sie das Programm anschließend "
          "erneut."},
         true},
        {box::No,
         {"Ausführen des Zifrans ohne eigenes Schlüüselpaar führt zu Problemen.\r\nDas Programm wird sicherheitshalber "
          "abgebrochen."},
         false},
        {box::Cancel, {}, false},
    };
    for (const Case& c : cases) {
        TempDir root;
        const std::string pgpDir = root.mkdir("pgp");
        // The program has to be found in capitals too; otherwise the check would stop at a missing
        // pgp.exe and not ask about the ring.
        root.write("pgp/PGP.EXE", "");
        ScriptedDesktop desktop;
        desktop.setEnvironment("PGPPATH", pgpDir);
        desktop.queueAnswer(c.answer);
        AppState state;
        state.programDir = root.mkdir("prog");
        Settings settings(state.programDir + "zifran.ini");
        EXPECT_FALSE(CheckPgpEnvironment(state, settings, desktop));
        ASSERT_EQ(desktop.boxes.size(), 1 + c.followUp.size());
        // This message names the directory without its final slash, unlike the one about a missing
        // pgp.exe.
        EXPECT_EQ(desktop.boxes[0].text, "Im Verzeichnis " + pgpDir.substr(0, pgpDir.size() - 1) +
                                             " wurde kein geheimer Schlüssel (SECRING.PGP) gefunden.\r\n" + question);
        EXPECT_EQ(desktop.boxes[0].style.value(), 19);
        EXPECT_EQ(desktop.boxes[0].title, "Schlüsselpaar generieren");
        for (size_t i = 0; i < c.followUp.size(); ++i) {
            EXPECT_EQ(desktop.boxes[i + 1].text, c.followUp[i]);
            EXPECT_EQ(desktop.boxes[i + 1].style.value(), 48);
            EXPECT_EQ(desktop.boxes[i + 1].title, "Schlüsselpaar generieren");
        }
        EXPECT_EQ(desktop.started, c.generates ? std::vector<std::string>{state.programDir + "dospgp.bat -kg"}
                                               : std::vector<std::string>{});
        // The batch files are already there for the key generation.
        EXPECT_TRUE(test::fileExists(state.programDir + "dospgp.bat"));
        EXPECT_FALSE(desktop.answersLeft());
    }
}

TEST(Startup, SecretRingIsFoundWithoutRegardToCase)
{
    TempDir root;
    root.write("pgp/pgp.exe", "");
    root.write("pgp/SecRing.PGP", "");
    ScriptedDesktop desktop;
    AppState state;
    state.pgpDir = root.path() + "pgp/";
    EXPECT_TRUE(CheckSecretRing(state, desktop, state.pgpDir + "SECRING.PGP"));
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST(Startup, FailedKeyGenerationStartIsReported)
{
    TempDir root;
    root.write("pgp/pgp.exe", "");
    ScriptedDesktop desktop;
    desktop.setEnvironment("PGPPATH", root.path() + "pgp");
    desktop.queueAnswer(box::Yes);
    desktop.queueStartError("No such file or directory");
    AppState state;
    state.programDir = root.mkdir("prog");
    Settings settings(state.programDir + "zifran.ini");
    EXPECT_FALSE(CheckPgpEnvironment(state, settings, desktop));
    // The three boxes are the question, the announcement that the program ends, and the start
    // error. The result is false, just as after a successful start of the key generation.
    ASSERT_EQ(desktop.boxes.size(), 3u);
    EXPECT_EQ(desktop.boxes[2].text, "No such file or directory");
    EXPECT_EQ(desktop.boxes[2].style.value(), 0);
}

TEST(Startup, ProgramDirIsBesideTheExecutableWhenWritable)
{
    TempDir root;
    const std::string bin = root.mkdir("bin");
    // A writable directory beside the executable wins over the other two arguments, and it comes
    // back with a slash although it was passed without one.
    EXPECT_EQ(ChooseProgramDir(bin.substr(0, bin.size() - 1), "", "/home/u"), bin);
    ::chmod(root.path().c_str(), 0755);
    ::chmod(bin.c_str(), 0555);
    // The unprivileged run below has to create share/zifran in here. The mode is set again after
    // mkdir because the umask takes bits away from the mode given to mkdir.
    const std::string data = root.path() + "data";
    ::mkdir(data.c_str(), 0777);
    ::chmod(data.c_str(), 0777);
    // Root may write to a directory whatever its mode, so the fallback is tested without
    // privileges. Neither share nor share/zifran exists beforehand, hence the check that they were
    // made. The unusable home directory shows that the named data directory takes precedence.
    EXPECT_TRUE(test::runUnprivileged([&] {
        return ChooseProgramDir(bin, data + "/share", "/nonexistent") == data + "/share/zifran/" &&
               test::fileExists(data + "/share/zifran");
    }));
    ::chmod(bin.c_str(), 0755);
}
