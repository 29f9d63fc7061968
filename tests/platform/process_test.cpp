/*
 * Follows a command line on its way to a process: splitProgram finds the program among the words,
 * planLaunch puts batch files behind a terminal and the console, terminalTitle words the caption,
 * and spawnDetached starts the argument list. A fresh TempDir supplies the files a test needs to
 * exist. Where an environment names /nonexistent, no emulator is found there, so the plan falls
 * back to xterm whatever the machine has installed.
 */
#include "platform/process.h"
#include "platform/words.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

using namespace zifran;
using zifran::test::TempDir;

namespace {
// Mode 0755 matters: a script without execute permission cannot be started, as plain.txt shows in
// the spawn test.
std::string makeScript(const TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string p = dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
    return p;
}
} // namespace

TEST(Launch, ProgramIsTheLongestRunOfWordsNamingAFile)
{
    TempDir dir;
    dir.write("Mail Pgp/zifran/dospgp.bat", "");
    const std::string bat = dir.path() + "Mail Pgp/zifran/dospgp.bat";
    // The path is broken at its blank, so the first two words must be joined again to name the
    // file. The result carries the spelling on disk, dospgp.bat, not the typed DOSPGP.BAT.
    auto split = splitProgram({dir.path() + "Mail", "Pgp/zifran/DOSPGP.BAT", "-ea", "x y.txt"});
    EXPECT_TRUE(split.found);
    EXPECT_EQ(split.program, bat);
    EXPECT_EQ(split.arguments, (std::vector<std::string>{"-ea", "x y.txt"}));

    // If no run of words names a file, the first word counts as the program and the rest stay
    // arguments.
    auto missing = splitProgram({"nowhere-program", "-h"});
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.program, "nowhere-program");
    EXPECT_EQ(missing.arguments, (std::vector<std::string>{"-h"}));
}

TEST(Launch, BatchFilesRunInTheConsoleInsideATerminal)
{
    TempDir dir;
    dir.write("Zifran Dir/dospgp.bat", "");
    // The path's blank is left unquoted on purpose. "$(touch x);rm" is just text that breaks at
    // its blank into "$(touch" and "x);rm".
    const std::string line = dir.path() + "Zifran Dir/dospgp.bat -ea BRIEF.TXT $(touch x);rm";
    LaunchEnvironment env{"", "/nonexistent", "/opt/z/zifran-console"};
    // The fallback xterm shows UTF-8 whatever the locale, and the console is told so.
    EXPECT_EQ(planLaunch(line, env),
              (std::vector<std::string>{"xterm", "-u8", "-T", "Zifran – PGP -ea BRIEF.TXT $(touch x);rm", "-e",
                                        "/opt/z/zifran-console", "--utf8", dir.path() + "Zifran Dir/dospgp.bat", "-ea",
                                        "BRIEF.TXT", "$(touch", "x);rm"}));
    // A configured terminal may bring its own options, which go before -e. Here the batch file
    // directly follows the console, without --utf8, because that flag belongs to the xterm
    // fallback.
    env.terminal = "/usr/bin/konsole --nofork";
    const auto withTerminal = planLaunch(line, env);
    ASSERT_GE(withTerminal.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(withTerminal.begin(), withTerminal.begin() + 5),
              (std::vector<std::string>{"/usr/bin/konsole", "--nofork", "-e", "/opt/z/zifran-console",
                                        dir.path() + "Zifran Dir/dospgp.bat"}));
    // Other programs start directly.
    EXPECT_EQ(planLaunch("/usr/bin/gedit brief.txt", env), (std::vector<std::string>{"/usr/bin/gedit", "brief.txt"}));
    EXPECT_TRUE(planLaunch("   ", env).empty());
    // A missing batch file starts no terminal and fails as a missing program does.
    const std::string missing = dir.path() + "Zifran Dir/keyliste.bat " + dir.path() + "pubring.pgp";
    EXPECT_TRUE(planLaunch(missing, env).empty());
    EXPECT_EQ(spawnDetached(planLaunch(missing, env)), std::strerror(ENOENT));
}

TEST(Launch, AFileNameWithQuotesAndBlanksStaysOneWord)
{
    TempDir dir;
    const std::string bat = dir.write("Zifran Dir/dospgp.bat", "");
    // The quote inside the name is followed by text that looks like options; unless quoteIfBlank
    // escapes it, -w and -o would become words of their own. The title drops the directory, the
    // argument keeps it.
    const std::string name = dir.path() + "Brief\" -w -o out \".txt";
    const LaunchEnvironment env{"", "/nonexistent", "/opt/z/zifran-console"};
    EXPECT_EQ(planLaunch(bat + " -ea " + quoteIfBlank(name) + " Greta", env),
              (std::vector<std::string>{"xterm", "-u8", "-T", "Zifran – PGP -ea Brief\" -w -o out \".txt Greta", "-e",
                                        "/opt/z/zifran-console", "--utf8", bat, "-ea", name, "Greta"}));
}

TEST(Launch, TheTerminalIsTitledWithWhatRunsWhenItTakesATitle)
{
    TempDir dir;
    const std::string bat = dir.write("zifran/dospgp.bat", "");
    // Found through the search path, this emulator is preferred to xterm, but a configured
    // terminal still wins over it, as the konsole case shows.
    const std::string emulator = makeScript(dir, "bin/x-terminal-emulator", "");
    const struct {
        std::string terminal, path;
        std::vector<std::string> before; // the argv up to "-e"
    } cases[] = {
        {"", "/nonexistent", {"xterm", "-u8", "-T", "Zifran – PGP -kg"}},
        {"", dir.path() + "bin", {emulator, "-T", "Zifran – PGP -kg"}},
        {"/usr/bin/uxterm -fa Mono", "/nonexistent", {"/usr/bin/uxterm", "-fa", "Mono", "-T", "Zifran – PGP -kg"}},
        // Emulators that may not know -T start without a title.
        {"/usr/bin/konsole --nofork", dir.path() + "bin", {"/usr/bin/konsole", "--nofork"}},
        {"gnome-terminal --wait", "/nonexistent", {"gnome-terminal", "--wait"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> argv = planLaunch(bat + " -kg", {c.terminal, c.path, "/console"});
        const auto e = std::find(argv.begin(), argv.end(), "-e");
        EXPECT_EQ(std::vector<std::string>(argv.begin(), e), c.before) << c.terminal;
    }

    // The leading one-byte x puts the boundaries between the two-byte letters at odd offsets: 99
    // bytes are x and 49 whole letters, while 100 would split the fiftieth.
    const std::string umlauts = "x" + [] {
        std::string s;
        for (int i = 0; i < 200; ++i)
            s += "ä";
        return s;
    }();
    // Arguments lose their directories, and dospgp itself is not named while keyliste is. In the
    // control byte case ESC, BEL, newline and DEL become one question mark each, and the pair C2
    // 9B becomes a single one.
    const struct {
        std::string batch;
        std::vector<std::string> arguments;
        std::string title;
    } titles[] = {
        {"/home/u/Mail Pgp/zifran/DOSPGP.BAT",
         {"-ea", "/home/u/Mail Pgp/brief.txt", "Greta"},
         "Zifran – PGP -ea brief.txt Greta"},
        {"/home/u/zifran/keyliste.bat", {"PUBRING"}, "Zifran – PGP keyliste PUBRING"},
        {"dospgp.bat", {}, "Zifran – PGP"},
        // Bytes of file names never set the title or split it; letters stay.
        {"dospgp.bat",
         {"Brief\x1b]0;x\x07\n\x7f\xc2\x9b"
          "6n-Müller.txt"},
         "Zifran – PGP Brief?]0;x????6n-Müller.txt"},
        // Cut on a character boundary.
        {"dospgp.bat", {umlauts}, "Zifran – PGP " + umlauts.substr(0, 99) + "…"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(terminalTitle(t.batch, t.arguments), t.title) << t.batch;
}

TEST(Launch, AProgramNameAmbiguousInLetterCaseIsRefused)
{
    TempDir dir;
    const std::string lower = dir.write("zifran/dospgp.bat", "");
    const std::string upper = dir.write("zifran/DOSPGP.BAT", "");
    const LaunchEnvironment env{"", "/nonexistent", "/opt/z/zifran-console"};
    std::string refusal;
    // Even a path that matches one file exactly is refused when another differs from it only in
    // letter case.
    EXPECT_EQ(planLaunch(lower + " -kg", env, &refusal), std::vector<std::string>{});
    EXPECT_EQ(refusal, "Der Pfad " + lower + " ist mehrdeutig: " + upper + ", " + lower);
    EXPECT_EQ(planLaunch("/usr/bin/env x", env, &refusal), (std::vector<std::string>{"/usr/bin/env", "x"}));
}

TEST(Launch, SpawnReportsTheSystemErrorOrStartsDetached)
{
    TempDir dir;
    EXPECT_EQ(spawnDetached({dir.path() + "no-such-program"}), std::strerror(ENOENT));
    const std::string notExecutable = dir.write("plain.txt", "");
    EXPECT_EQ(spawnDetached({notExecutable}), std::strerror(EACCES));

    const std::string out = dir.file("out.txt");
    // Writing to a .tmp name and renaming it lets the polling below see either no file or the
    // finished one, never half the output.
    const std::string script =
        makeScript(dir, "writer.sh", "printf '%s|' \"$@\" > \"$OUT_FILE.tmp\"; mv \"$OUT_FILE.tmp\" \"$OUT_FILE\"\n");
    ::setenv("OUT_FILE", out.c_str(), 1);
    ASSERT_EQ(spawnDetached({script, "a b", "$(touch x)", ";"}, dir.path()), "");
    // A detached process leaves nothing to wait on, so its output is polled for about two seconds
    // at most.
    for (int i = 0; i < 200 && !test::fileExists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::readBytes(out), "a b|$(touch x)|;|");
    EXPECT_FALSE(test::fileExists(dir.file("x")));
}
