/*
 * Covers the way from a written command line to a running process. commandFromLine and
 * associationCommand turn text into a Command, planLaunch turns that and a LaunchEnvironment into
 * an argument vector, and spawnDetached or startProcess runs such a vector. An empty vector means
 * that nothing is to be started. The planning tests only compare vectors and titles, while the
 * starting tests run real shell scripts from a temporary directory and wait for the files or exit
 * codes these leave. Those tests change state of the whole process, such as PATH, the signal mask
 * and the action for SIGPIPE.
 */
#include "platform/process.h"
#include "platform/text.h"
#include "platform/words.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace zifran;
using zifran::test::TempDir;

namespace {
// The body goes below a "#!" line and the file is made executable, so the kernel can run the
// returned path directly. A script that must not be executable is written with dir.write instead.
std::string makeScript(const TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string p = dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
    return p;
}
} // namespace

// Command lines a person or a desktop entry wrote: the program is the longest
// run of leading words that names a file, joined as the line had them.
TEST(Launch, ProgramIsTheLongestRunOfWordsNamingAFile)
{
    // Two directories whose names differ only in the number of blanks, so a join with the wrong
    // gap names a path that does not exist.
    TempDir dir;
    dir.write("Mail Pgp/zifran/dospgp.bat", "");
    dir.write("Mail  Pgp/zwei blanks.exe", "");
    const std::string bat = dir.path() + "Mail Pgp/zifran/dospgp.bat";
    // "Mail" alone names no file, but joined by one blank with the next word it does. The
    // upper-case spelling still matches, and the result carries the spelling on disk,
    // "dospgp.bat".
    auto split = splitProgram({dir.path() + "Mail", "Pgp/zifran/DOSPGP.BAT", "-ea", "x y.txt"});
    EXPECT_TRUE(split.found);
    EXPECT_EQ(split.program, bat);
    EXPECT_EQ(split.arguments, (std::vector<std::string>{"-ea", "x y.txt"}));

    // The second argument holds the gaps between the words: two blanks after "Mail", then one and
    // one. With single blanks throughout, the joined path would lie in "Mail Pgp", which has no
    // such file.
    auto gaps = splitProgram({dir.path() + "Mail", "Pgp/zwei", "blanks.exe", "-x"}, {"  ", " ", " "});
    EXPECT_TRUE(gaps.found);
    EXPECT_EQ(gaps.program, dir.path() + "Mail  Pgp/zwei blanks.exe");
    EXPECT_EQ(gaps.arguments, std::vector<std::string>{"-x"});

    // When no run of words names a file, the first word alone is the program and the rest stay
    // arguments.
    auto missing = splitProgram({"nowhere-program", "-h"});
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.program, "nowhere-program");
    EXPECT_EQ(missing.arguments, (std::vector<std::string>{"-h"}));

    // Each row fills either the line or the association. In an association "^.txt" gives way to
    // the file: "--datei=^.txt" with "/home/u/a b.txt" becomes the one argument "--datei=/home/u/a
    // b.txt". With no file the word vanishes, so gedit gets no argument rather than an empty one.
    // The row with the .bat file is the one expected to run in the console.
    const struct {
        std::string line;
        std::string association, file; // associationCommand when association is set
        Command command;
    } lines[] = {
        {"nicht-da --neu", "", "", {"nicht-da", {"--neu"}}},
        {bat + " -kg", "", "", {bat, {"-kg"}, RunIn::Console}},
        {"\"" + dir.path() + "Mail  Pgp/zwei blanks.exe\" a",
         "",
         "",
         {dir.path() + "Mail  Pgp/zwei blanks.exe", {"a"}}},
        {"", "gedit ^.txt", "/home/u/Brief  an Greta.txt", {"gedit", {"/home/u/Brief  an Greta.txt"}}},
        {"", "xterm -e vim ^.txt", "/tmp/a.txt", {"xterm", {"-e", "vim", "/tmp/a.txt"}}},
        {"", "prog --datei=^.txt", "/home/u/a b.txt", {"prog", {"--datei=/home/u/a b.txt"}}},
        {"", "gedit ^.txt", "", {"gedit"}},
    };
    for (const auto& l : lines) {
        const Command made =
            l.association.empty() ? commandFromLine(l.line) : associationCommand(l.association, l.file);
        // The fields are compared one by one, so a failure tells which part of the command differs
        // and for which row.
        EXPECT_EQ(made.program, l.command.program) << l.line << l.association;
        EXPECT_EQ(made.arguments, l.command.arguments) << l.line << l.association;
        EXPECT_EQ(made.runIn, l.command.runIn) << l.line << l.association;
    }
}

TEST(Launch, BatchFilesRunInTheConsoleInsideATerminal)
{
    TempDir dir;
    dir.write("Zifran Dir/dospgp.bat", "");
    const Command command{dir.path() + "Zifran Dir/dospgp.bat", {"-ea", "BRIEF.TXT", "$(touch x);rm"}, RunIn::Console};
    // The fields are the configured terminal, the search path and the console program. An empty
    // terminal and a path that holds nothing force the fallback to xterm.
    LaunchEnvironment env{"", "/nonexistent", "/opt/z/zifran-console"};
    // The fallback xterm shows UTF-8 whatever the locale, and the console is told so.
    EXPECT_EQ(planLaunch(command, env),
              (std::vector<std::string>{"xterm", "-u8", "-T", "Zifran – PGP -ea BRIEF.TXT $(touch x);rm", "-e",
                                        "/opt/z/zifran-console", "--utf8", dir.path() + "Zifran Dir/dospgp.bat", "-ea",
                                        "BRIEF.TXT", "$(touch x);rm"}));
    // A configured terminal is split into words, and its options stay ahead of "-e". The console
    // then gets no "--utf8", since that goes with the fallback xterm; only the first five entries
    // are compared because the arguments follow them.
    env.terminal = "/usr/bin/konsole --nofork";
    const auto withTerminal = planLaunch(command, env);
    ASSERT_GE(withTerminal.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(withTerminal.begin(), withTerminal.begin() + 5),
              (std::vector<std::string>{"/usr/bin/konsole", "--nofork", "-e", "/opt/z/zifran-console",
                                        dir.path() + "Zifran Dir/dospgp.bat"}));
    // Other programs start directly.
    EXPECT_EQ(planLaunch({"/usr/bin/gedit", {"brief.txt"}}, env),
              (std::vector<std::string>{"/usr/bin/gedit", "brief.txt"}));
    EXPECT_TRUE(planLaunch({}, env).empty());
    // A missing batch file starts no terminal and fails as a missing program does.
    const Command missing{dir.path() + "Zifran Dir/keyliste.bat", {dir.path() + "pubring.pgp"}, RunIn::Console};
    // The empty plan must still lead to an error text: spawnDetached given no words answers as for
    // a file that does not exist, so callers can pass the plan on unchecked.
    EXPECT_TRUE(planLaunch(missing, env).empty());
    EXPECT_EQ(spawnDetached(planLaunch(missing, env)), std::strerror(ENOENT));
}

// The program and each argument arrive as they were given: several blanks
// in a row, quotes, and a word that, joined to the program, names a file.
TEST(Launch, TheProgramAndEachArgumentStayAsGiven)
{
    TempDir dir;
    const std::string bat = dir.write("Zifran  Dateien/dospgp.bat", "");
    // This file is named like the program joined with its first argument. If the planned words
    // were joined and split again by the longest-run rule, this file would be taken for the
    // program and "-ea" would be lost.
    dir.write("Zifran  Dateien/dospgp.bat -ea", "");
    // Quotes and blanks inside a file name would become "-w", "-o" and "out" as separate options
    // if the name passed through a command line again.
    const std::string name = dir.path() + "Brief\" -w -o out \".txt";
    const LaunchEnvironment env{"", "/nonexistent", "/opt/z/zifran-console"};
    const std::vector<std::string> arguments{"-ea", name, "Brief  an Greta.txt", " Greta "};
    const std::vector<std::string> argv = planLaunch({bat, arguments, RunIn::Console}, env);
    const std::vector<std::string> console{"/opt/z/zifran-console", "--utf8", bat};
    ASSERT_GE(argv.size(), 5u);
    // The title is one entry after "-T" and "-ea" is not equal to "-e", so the first match is the
    // terminal's own switch. Everything behind it belongs to the console: three entries for the
    // console and the batch file, then the arguments unchanged.
    const auto e = std::find(argv.begin(), argv.end(), "-e");
    ASSERT_NE(e, argv.end());
    EXPECT_EQ(std::vector<std::string>(e + 1, e + 4), console);
    EXPECT_EQ(std::vector<std::string>(e + 4, argv.end()), arguments);
    // The entry at index 3 follows "xterm", "-u8" and "-T". The title drops the directory of the
    // file name and joins the arguments with one blank each; " Greta " keeps its own blanks, hence
    // two before it and one at the end.
    EXPECT_EQ(argv[3], "Zifran – PGP -ea Brief\" -w -o out \".txt Brief  an Greta.txt  Greta ");
}

TEST(Launch, TheTerminalIsTitledWithWhatRunsWhenItTakesATitle)
{
    TempDir dir;
    const std::string bat = dir.write("zifran/dospgp.bat", "");
    // The empty script only has to exist and be executable in the directory given as search path.
    // It is planned but never started here.
    const std::string emulator = makeScript(dir, "bin/x-terminal-emulator", "");
    // The choice goes from the configured terminal to x-terminal-emulator on the search path, then
    // to xterm. The path row gets a title but no "-u8", and uxterm is recognised although it is
    // given with its directory and options. The konsole row also has the emulator on its path,
    // which shows that the configured terminal wins.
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
        const std::vector<std::string> argv =
            planLaunch({bat, {"-kg"}, RunIn::Console}, {c.terminal, c.path, "/console"});
        // Without "-e" the iterator is the end, so the whole vector would be compared and the row
        // would fail.
        const auto e = std::find(argv.begin(), argv.end(), "-e");
        EXPECT_EQ(std::vector<std::string>(argv.begin(), e), c.before) << c.terminal;
    }

    // Each "ä" takes two bytes in UTF-8, and the leading "x" moves them to odd offsets. A cut
    // after 99 bytes (1 + 49 × 2) therefore ends on a whole letter, while one after 100 bytes
    // would split the fiftieth.
    const std::string umlauts = "x" + [] {
        std::string s;
        for (int i = 0; i < 200; ++i)
            s += "ä";
        return s;
    }();
    // The name dospgp.bat, in any of the spellings here, adds nothing to the title, while
    // keyliste.bat adds "keyliste". Control characters turn into one "?" each: after "0;x" come
    // BEL, newline, DEL and the two-byte U+009B, which gives four. The literal is broken before
    // "6n" because the 6 would otherwise count as part of the hex escape.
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
    // Two names that differ only in letter case; the test needs a file system that keeps them
    // apart.
    const std::string lower = dir.write("zifran/dospgp.bat", "");
    const std::string upper = dir.write("zifran/DOSPGP.BAT", "");
    const LaunchEnvironment env{"", "/nonexistent", "/opt/z/zifran-console"};
    std::string refusal;
    // This spelling equals neither file exactly but matches both without regard to case, so there
    // is no right choice to make.
    const std::string typed = dir.path() + "zifran/DosPgp.bat";
    EXPECT_EQ(planLaunch({typed, {"-kg"}, RunIn::Console}, env, &refusal), std::vector<std::string>{});
    EXPECT_EQ(refusal, "Der Pfad " + typed + " ist mehrdeutig: " + upper + ", " + lower);
    // Cleared so that the next check cannot pass on the text of the call before. The second
    // command does not run in the console and is refused in the same way.
    refusal.clear();
    EXPECT_EQ(planLaunch({typed, {}}, env, &refusal), std::vector<std::string>{});
    EXPECT_EQ(refusal, "Der Pfad " + typed + " ist mehrdeutig: " + upper + ", " + lower);
    // The spelling given exactly is the one meant.
    EXPECT_EQ(planLaunch({lower, {"-kg"}}, env, &refusal), (std::vector<std::string>{lower, "-kg"}));
    EXPECT_EQ(planLaunch({"/usr/bin/env", {"x"}}, env, &refusal), (std::vector<std::string>{"/usr/bin/env", "x"}));
}

TEST(Launch, SpawnReportsTheSystemErrorOrStartsDetached)
{
    TempDir dir;
    // The result is the system's error text, or an empty string when the program was started.
    EXPECT_EQ(spawnDetached({dir.path() + "no-such-program"}), std::strerror(ENOENT));
    const std::string notExecutable = dir.write("plain.txt", "");
    EXPECT_EQ(spawnDetached({notExecutable}), std::strerror(EACCES));

    const std::string out = dir.file("out.txt");
    // The script writes to a side file and renames it at the end. Once the final name exists the
    // content is complete, so the wait below cannot read half of it.
    const std::string script =
        makeScript(dir, "writer.sh", "printf '%s|' \"$@\" > \"$OUT_FILE.tmp\"; mv \"$OUT_FILE.tmp\" \"$OUT_FILE\"\n");
    ::setenv("OUT_FILE", out.c_str(), 1);
    // The script gets its arguments literally. If a shell evaluated "$(touch x)", a file "x" would
    // appear in the working directory given here, and that is where the last check looks for it.
    ASSERT_EQ(spawnDetached({script, "a b", "$(touch x)", ";"}, dir.path()), "");
    // Polls for up to two seconds, since a detached program gives the caller nothing to wait on.
    for (int i = 0; i < 200 && !test::fileExists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::readBytes(out), "a b|$(touch x)|;|");
    EXPECT_FALSE(test::fileExists(dir.file("x")));
}

// A detached program runs in the given directory, in a session of its own,
// with no signal blocked or SIGPIPE ignored by us, and once it has ended it
// is no zombie of ours.
TEST(Launch, ADetachedProgramIsOnItsOwnAndLeavesNoZombie)
{
    TempDir dir;
    const std::string out = dir.file("facts.txt");
    // The script leaves four lines: its real directory, the session id (field 6 of its stat line),
    // and the masks of blocked and ignored signals. The script's name has no blank, so cutting the
    // stat line at blanks counts the fields correctly.
    const std::string script = makeScript(
        dir, "facts.sh",
        // The masks are read by the shell itself: while it forks a
        // reader, the shell blocks every signal for a moment.
        "{ pwd -P; cut -d' ' -f6 /proc/$$/stat\n"
        "  while read -r line; do case $line in SigBlk*|SigIgn*) echo \"$line\";; esac; done </proc/$$/status\n"
        "} >\"$1.tmp\"\n"
        "mv \"$1.tmp\" \"$1\"\n");
    // Blocked and ignored signals pass on to a child through fork and exec. SIGPIPE is set to both
    // here so that the child shows clean masks only if the start resets them.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    ::sigprocmask(SIG_BLOCK, &pipe, &before);
    ProcessStart how;
    how.detached = true;
    how.workingDir = dir.path();
    // The test's own signal state is put back right after the start and before the first ASSERT,
    // which would leave the function and let later tests run with SIGPIPE ignored and blocked.
    const StartedProcess started = startProcess({script, out}, how);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(started.error, 0);
    for (int i = 0; i < 500 && !test::fileExists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // In the status lines a tab stands between the name and the hex mask. SIGPIPE is signal 13, so
    // the bit tested below is 1 << 12, or 0x1000.
    const std::vector<std::string> facts = text::splitLines(test::readBytes(out));
    ASSERT_EQ(facts.size(), 4u) << test::readBytes(out);
    // "pwd -P" resolves symbolic links, so the expected path must be resolved too.
    EXPECT_EQ(facts[0] + "/", std::filesystem::canonical(dir.path()).string() + "/");
    // A session id equal to the reported pid means that the script itself leads its session, and
    // that the pid is the program's and not that of a process in between.
    EXPECT_EQ(facts[1], std::to_string(started.pid));
    EXPECT_NE(::getsid(0), started.pid);
    // SIGPIPE is bit 13 of the masks.
    for (const std::string& mask : {facts[2], facts[3]})
        EXPECT_EQ(std::stoull(mask.substr(mask.find('\t') + 1), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << mask;
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        // Signal 0 sends nothing and only asks whether the pid exists. It also succeeds for a
        // zombie, so ESRCH proves that the ended process has been reaped.
        gone = ::kill(started.pid, 0) != 0 && errno == ESRCH;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "pid " << started.pid << " left behind";
}

// The program is found on PATH as execvp finds it, whether it is spawned or
// forked with steps of its own; one that is not there makes no child.
TEST(Launch, StartsFindProgramsOnPathAsExecvpDoes)
{
    TempDir dir;
    dir.mkdir("first");
    dir.mkdir("second");
    dir.write("first/zifran-probe", "#!/bin/sh\nexit 5\n"); // not executable: passed over
    makeScript(dir, "second/zifran-probe", "exit 7\n");
    const std::string plain = dir.write("second/zifran-plain", "exit 9\n"); // no "#!": run by /bin/sh
    ::chmod(plain.c_str(), 0755);
    // Found but not executable, and no later directory has another one, so the error is EACCES
    // rather than ENOENT.
    dir.write("second/zifran-locked", "");
    // PATH is kept for the end of the test. The new value has an empty entry between "first" and
    // "second", which stands for the current directory, and the search must go on past it.
    const char* pathBefore = std::getenv("PATH");
    const std::string savedPath = pathBefore ? pathBefore : "";
    ::setenv("PATH", (dir.path() + "first::" + dir.path() + "second:/usr/bin:/bin").c_str(), 1);
    struct Case {
        const char* program;
        int exitCode; // -1: none runs
        int error;
    } cases[] = {
        {"zifran-probe", 7, 0},
        {"zifran-plain", 9, 0},
        {"zifran-fehlt", -1, ENOENT},
        {"zifran-locked", -1, EACCES},
    };
    // Both ways of starting run the same table, so they must agree on the search, the exit code
    // and the error.
    for (const bool steps : {false, true}) {
        for (const Case& c : cases) {
            ProcessStart how;
            // The step hands back the descriptor it was given and does nothing else; setting it at
            // all is what selects the forked start.
            if (steps)
                how.prepareChild = [](int errorFd) { return errorFd; };
            const StartedProcess started = startProcess({c.program}, how);
            EXPECT_EQ(started.error, c.error) << c.program << (steps ? " forked" : " spawned");
            if (c.exitCode < 0) {
                EXPECT_EQ(started.pid, -1) << c.program;
                continue;
            }
            int status = 0;
            // These children are not detached, so the test has to collect them itself, and a
            // matching pid shows that they are its direct children.
            ASSERT_EQ(::waitpid(started.pid, &status, 0), started.pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << c.program << " " << status;
        }
    }
    ::setenv("PATH", savedPath.c_str(), 1);
}
