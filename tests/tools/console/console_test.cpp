/*
 * Runs the built console as a child process on batch files written for the test and checks its
 * output, its end status and the files it leaves. Where the output can simply be collected to the
 * end, runConsole does the work. Tests that need a key press, terminal modes or a signal fork by
 * themselves and follow the output with readTerminal, so that they act only once the awaited text
 * has come. Small shell scripts from writeProgram serve as the programs to run, and what they
 * print or write shows which one ran, where and with which words.
 */
#include "pgp/batch_files.h"
#include "platform/text.h"
#include "support/temp_dir.h"
#include "support/sanitizers.h"
#include "tools/console/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace zifran {
namespace {

using test::TempDir;

struct ConsoleRun {
    std::string output; // stdout and stderr as one stream, in order
    // Stays -1 when the pipes could not be made, and is -1 too when a signal ended the console.
    int exitCode = -1;
};

// Runs the real console in `cwd`; stdin is /dev/null unless `input` is given,
// `binDir` goes in front of PATH, `environment` (NAME=value) is added, and
// `addressSpace` limits the console's memory.
ConsoleRun runConsole(const std::vector<std::string>& args, const std::string& cwd,
                      const std::optional<std::string>& input, const std::string& binDir,
                      const std::vector<std::string>& environment = {}, rlim_t addressSpace = RLIM_INFINITY)
{
    const std::string console = std::string(ZIFRAN_BIN_DIR) + "/zifran-console";
    // putenv stores the pointer and not a copy, so this string is built before the fork and lives
    // until the exec. Tests that need no programs of their own on PATH pass "/nonexistent" as
    // `binDir`.
    const std::string path = "PATH=" + binDir + ":" + std::getenv("PATH");
    // The pointers lead into `console` and `args`, which both outlive the execv; the casts are
    // there because execv takes char* although it does not change the words.
    std::vector<char*> argv{const_cast<char*>(console.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);

    int out[2];
    // -1 marks the input pipe as not made; it is opened only when there is `input`.
    int in[2] = {-1, -1};
    // Close-on-exec, so the console holds no copy that would keep a reader waiting.
    if (::pipe2(out, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0))
        return {};
    // A program that exits unread makes the writes below fail (EPIPE), not end this one.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive the exec while the pipe
        // ends they came from are closed by it. Both output streams go to the same pipe, which
        // keeps their order.
        const int stdinFd = input ? in[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(stdinFd, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::putenv(const_cast<char*>(path.c_str()));
        for (const std::string& variable : environment)
            ::putenv(const_cast<char*>(variable.c_str()));
        // Resource limits are kept across exec, so the limit set in the child holds for the
        // console and not for the test program.
        const rlimit limit{addressSpace, addressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
        // Exit code 127 tells a failed chdir or exec from the codes 0 and 1 the tests expect.
        // _exit leaves out the exit handlers and buffered output that the child has inherited from
        // the test program.
        if (::chdir(cwd.c_str()) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The input is written whole before any output is read, so it has to be small enough for the
    // pipe to take at once; "xyz" is the longest used here. Closing the write end afterwards is
    // what gives the console an end of input.
    if (input) {
        ::close(in[0]);
        (void)!::write(in[1], input->data(), input->size());
        ::close(in[1]);
    }
    ConsoleRun run;
    char buf[4096];
    ssize_t n;
    // Reading goes on until the last holder of the write end is gone, which includes programs the
    // console has started. Only then is the child waited for: the other way round, a console with
    // more output than the pipe holds would block, and so would waitpid.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        run.output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Writes a shell script as a program the console can start. `mode` is set by chmod afterwards, so
// the umask has no part in it; 0644 gives a file that exists but may not be executed.
void writeProgram(const TempDir& dir, const std::string& name, const std::string& body, mode_t mode = 0755)
{
    ::chmod(dir.write(name, "#!/bin/sh\n" + body).c_str(), mode);
}

// One line in brackets for each argument makes the word limits visible: one argument "a b" prints
// [a b], two arguments print [a] and [b] on separate lines. Without arguments nothing is printed.
const char* const kPrintArgs = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

// The search goes on behind the inserted text, so a replacement that contains `from` itself is not
// replaced again. `from` must not be empty, as an empty string is found at any position and the
// loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// One batch file with its parameters and what must come of it. `batch`, `params` and `expected` go
// through the placeholders; the names and contents in `files` and `absent` are taken as they
// stand.
struct Case {
    const char* name;
    const char* batch;
    std::vector<std::string> params;
    std::optional<std::string> input; // nullopt: stdin is /dev/null
    const char* expected;
    // File names relative to the test directory, each with the exact bytes it must hold after the
    // run.
    std::vector<std::pair<std::string, std::string>> files = {};
    // Names that must not exist afterwards: a program that should not have run, or a redirect that
    // should not have created its file.
    std::vector<std::string> absent = {};
    // Stays 0 for missing programs and failed redirects; in this table only the refusal of
    // ambiguous names asks for 1.
    int exitCode = 0;
};

// Placeholders in batch text and expectations: {T} the test directory with
// its "/", {C} without it (the prompt), {TU} {T} in upper case, {O} a
// directory with blanks and umlauts in it.
const Case kCases[] = {
    {.name = "EchoRules",
     .batch = "rem Kommentar\n"
              "\n"
              ":marke\n"
              "ECHO eins\n"
              "echo off\n"
              "ECHO zwei\n"
              "Echo.\n"
              "echo.drei\n"
              "ECHO\n"
              "ECHO   vier  fünf\n"
              "rem still\n"
              "@ECHO ON\n"
              "ECHO\n"
              "@echo sechs\n"
              "{T}args sieben\n",
     .params = {},
     .input = std::nullopt,
     .expected = "{C}>rem Kommentar\n"
                 "{C}>ECHO eins\n"
                 "eins\n"
                 "{C}>echo off\n"
                 "zwei\n"
                 "\n"
                 "drei\n"
                 "ECHO ist ausgeschaltet.\n"
                 "  vier  fünf\n"
                 "{C}>ECHO\n"
                 "ECHO ist eingeschaltet.\n"
                 "sechs\n"
                 "{C}>{T}args sieben\n"
                 "[sieben]\n"},
    {.name = "ChangeDirectory",
     .batch = "cd {O}\n"
              "{T}wo\n"
              "cd {T}fehlt\n"
              "{T}wo\n"
              "cd..\n"
              "cd {TU}ORDNER MIT BLANKS ÄÖÜ\n"
              "cd\n"
              "@ECHO OFF\n"
              "cd ..\n"
              "cd \"{O}\"\n"
              "{T}wo\n",
     .params = {},
     .input = std::nullopt,
     .expected = "{C}>cd {O}\n"
                 "{O}>{T}wo\n"
                 "{O}\n"
                 "{O}>cd {T}fehlt\n"
                 "Ungültiges Verzeichnis: {T}fehlt\n"
                 "{O}>{T}wo\n"
                 "{O}\n"
                 "{O}>cd..\n"
                 "{C}>cd {TU}ORDNER MIT BLANKS ÄÖÜ\n"
                 "{O}>cd\n"
                 "{O}\n"
                 "{O}\n"},
    {.name = "Redirect",
     .batch = "@ECHO OFF\n"
              "{T}args eins zwei >{T}aus.txt\n"
              "{T}args drei >> {T}aus.txt\n"
              "{T}args vier > \"{T}Datei mit Blank.txt\"   \n"
              "{T}args fünf >>{TU}AUS.TXT\n"
              "{T}mark >{T}fehlt/aus.txt\n"
              "{T}mark >\n"
              "ECHO weiter\n",
     .params = {},
     .input = std::nullopt,
     .expected = "Die Datei {T}fehlt/aus.txt kann nicht angelegt werden: Datei oder Verzeichnis nicht gefunden.\n"
                 "Syntaxfehler: Hinter \">\" fehlt der Dateiname.\n"
                 "weiter\n",
     .files = {{"aus.txt", "[eins]\n[zwei]\n[drei]\n[fünf]\n"}, {"Datei mit Blank.txt", "[vier]\n"}},
     .absent = {"lief.txt", "fehlt"}},
    {.name = "MissingOrNotExecutableProgram",
     .batch = "@ECHO OFF\n"
              "{T}gibtsnicht eins\n"
              "gibtsnicht_auch_nicht zwei\n"
              "{O}/fehlt.exe drei\n"
              "{T}noexec vier\n"
              "werkzeug fünf\n"
              "{T}noexec >{T}aus.txt\n"
              "ECHO weiter\n",
     .params = {},
     .input = std::nullopt,
     .expected = "Befehl oder Dateiname nicht gefunden: {T}gibtsnicht\n"
                 "Befehl oder Dateiname nicht gefunden: gibtsnicht_auch_nicht\n"
                 "Befehl oder Dateiname nicht gefunden: {O}/fehlt.exe\n"
                 "Das Programm {T}noexec ist nicht ausführbar (fehlende Ausführungsrechte).\n"
                 "[fünf]\n"
                 "Das Programm {T}noexec ist nicht ausführbar (fehlende Ausführungsrechte).\n"
                 "weiter\n",
     .files = {},
     .absent = {"aus.txt"}},
    {.name = "AtMostNineParameters",
     .batch = "@ECHO OFF\n"
              "ECHO %0 100%% %1\n"
              "{T}args %1 %2 %3 %4 %5 %6 %7 %8 %9\n",
     .params = {"eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn", "elf"},
     .input = std::nullopt,
     .expected = "{T}case.bat 100% eins\n"
                 "[eins]\n[zwei]\n[drei]\n[vier]\n[fünf]\n[sechs]\n[sieben]\n[acht]\n[neun]\n"},
    // A parameter is shown as a composed argument, and its quotes are its own.
    {.name = "ParametersWithBlanksStayOneWord",
     .batch = "{T}args %1 %2 %3 %4 \"x  y\"\n",
     .params = {"\"a b\"", "c d", "e"},
     .input = std::nullopt,
     .expected = "{C}>{T}args \"\"\"a b\"\"\" \"c d\" e  \"x  y\"\n"
                 "[\"a b\"]\n[c d]\n[e]\n[x  y]\n"},
    {.name = "ParameterIsOneWordWhateverItHolds",
     .batch = "@ECHO OFF\n"
              "{T}args %1\n"
              "{T}args %2 %3 \"in %3 quotes\" %3.pgp >{T}%3.key\n"
              "{T}args %4 %5 ende\n"
              "{T}args sechs >%6\n",
     .params = {"my\" -w -o out \"file.txt", "a>b", "my \"ring", "\"", "", ">x.txt"},
     .input = std::nullopt,
     .expected = "[my\" -w -o out \"file.txt]\n"
                 "[\"]\n[ende]\n",
     .files = {{"my \"ring.key", "[a>b]\n[my \"ring]\n[in my \"ring quotes]\n[my \"ring.pgp]\n"},
               {">x.txt", "[sechs]\n"}},
     .absent = {"b", "x.txt"}},
    // Spelled as neither entry, or upper-cased as the batch files write it
    // with no "cd" into one of them: nothing runs, nothing is written, and the
    // console ends with a failure.
    {.name = "AmbiguousNamesAreRefused",
     .batch = "@ECHO OFF\n"
              "{TU}PGP/PGP.EXE eins\n"
              "{T}Pgp/pgp.exe zwei\n"
              "DOPPELT drei\n"
              "cd {T}Pgp\n"
              "{T}args vier >{TU}PGP/AUS.TXT\n"
              "ECHO weiter\n",
     .params = {},
     .input = std::nullopt,
     .expected = "Der Pfad {TU}PGP/PGP.EXE ist mehrdeutig: {T}PGP, {T}pgp\n"
                 "Der Pfad {T}Pgp/pgp.exe ist mehrdeutig: {T}PGP, {T}pgp\n"
                 "Der Pfad {T}bin/DOPPELT ist mehrdeutig: {T}bin/Doppelt, {T}bin/doppelt\n"
                 "Der Pfad {T}Pgp ist mehrdeutig: {T}PGP, {T}pgp\n"
                 "Der Pfad {TU}PGP/AUS.TXT ist mehrdeutig: {T}PGP, {T}pgp\n"
                 "weiter\n",
     .files = {},
     .absent = {"pgp/lief.txt", "PGP/lief.txt", "bin/lief.txt", "pgp/aus.txt", "PGP/aus.txt", "PGP/AUS.TXT"},
     .exitCode = 1},
    // The spelling the line gives wins over its case variant: a path typed
    // exactly as it exists, a name on PATH as written, and after "cd" the
    // directory gone to, for the upper-cased names as the batch files write them.
    {.name = "TheSpellingTheLineGivesWins",
     .batch = "@ECHO OFF\n"
              "{T}PGP/pgp.exe eins\n"
              "doppelt zwei\n"
              "cd {T}pgp\n"
              "{TU}PGP/PGP.EXE drei\n"
              "{T}args vier >{TU}PGP/AUS.TXT\n",
     .params = {},
     .input = std::nullopt,
     .expected = "",
     .files = {{"PGP/lief.txt", "lief\n"},
               {"bin/lief.txt", "lief\n"},
               {"pgp/lief.txt", "lief\n"},
               {"pgp/AUS.TXT", "[vier]\n"}},
     .absent = {"PGP/AUS.TXT"}},
    // Only the line's own words can name the program: a parameter that, joined
    // to them, names a file ("args zwei") stays an argument.
    {.name = "AParameterIsNeverPartOfTheProgramsName",
     .batch = "@ECHO OFF\n"
              "{T}args %1 drei\n"
              "{T}args zwei drei\n"
              "%2 vier\n",
     .params = {"zwei", "{T}args"},
     .input = std::nullopt,
     .expected = "[zwei]\n[drei]\nfalsch drei\n[vier]\n"},
    {.name = "ShellMetacharactersStayLiteral",
     .batch = "@ECHO OFF\n"
              "{T}args %1 %2 %3 %4 %5 %6 $(touch v) *\n",
     .params = {"$(touch x);rm", "*", ";", "a|b&c", "`touch y`", ">w"},
     .input = std::nullopt,
     .expected = "[$(touch x);rm]\n[*]\n[;]\n[a|b&c]\n[`touch y`]\n[>w]\n[$(touch]\n[v)]\n[*]\n",
     .files = {},
     .absent = {"x", "y", "v", "w"}},
    {.name = "ProgramPathWithOtherCaseAndBlanks",
     .batch = "@ECHO OFF\n"
              "{TU}ARGS eins\n"
              "{TU}ORDNER MIT BLANKS ÄÖÜ/PROG.EXE zwei\n",
     .params = {},
     .input = std::nullopt,
     .expected = "[eins]\n[zwei]\n"},
    {.name = "PauseAtEndOfInput",
     .batch = "@ECHO OFF\n"
              "pause\n"
              "ECHO danach\n",
     .params = {},
     .input = std::nullopt,
     .expected = "Eine beliebige Taste drücken . . .\ndanach\n"},
    {.name = "PauseTakesOneKey",
     .batch = "@ECHO OFF\n"
              "pause\n"
              "{T}rest\n",
     .params = {},
     .input = "xyz",
     .expected = "Eine beliebige Taste drücken . . .\nyz"},
    {.name = "CrLfLines",
     .batch = "@ECHO OFF\r\n"
              "cd {O}\r\n"
              "{T}args eins\r\n"
              "\r\n"
              "{T}wo\r\n",
     .params = {},
     .input = std::nullopt,
     .expected = "[eins]\n{O}\n"},
};

// Lets GoogleTest show a failing case by its name, where it would otherwise print the bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleCase : public testing::TestWithParam<Case> {};

// Builds the same set of programs for each case, runs the case's batch file in the test directory
// and compares output, exit code and files. A new TempDir each time keeps one case's files out of
// the next one's checks.
TEST_P(ConsoleCase, RunsBatchFile)
{
    const Case& c = GetParam();
    TempDir dir("zifran-console");
    const std::string folder = dir.mkdir("Ordner mit Blanks äöü");
    writeProgram(dir, "args", kPrintArgs);
    writeProgram(dir, "Ordner mit Blanks äöü/prog.exe", kPrintArgs);
    // Exists but lacks the execute bits, so the console must report it differently from a name it
    // cannot find.
    writeProgram(dir, "noexec", kPrintArgs, 0644);
    // Lies in the directory that is put in front of PATH, so "werkzeug" is found without any path
    // in the batch line.
    writeProgram(dir, "bin/werkzeug", kPrintArgs);
    // pwd -P asks the system for the directory, so this shows where a started program really runs,
    // apart from what the console's prompt claims.
    writeProgram(dir, "wo", "pwd -P\n");
    // The name holds a blank and begins like "args". The line "args zwei drei" has to start this
    // one and print "falsch drei", while "args %1 drei" with the parameter "zwei" has to start
    // "args" and print [zwei] and [drei].
    writeProgram(dir, "args zwei", "echo falsch \"$@\"\n");
    // Prints whatever the console left unread on stdin. With the input "xyz" the pause takes the
    // "x", and "yz" must still be there for this program.
    writeProgram(dir, "rest", "exec cat\n");
    // Leaves its trace in its own directory and prints nothing, so lief.txt tells which of two
    // programs with names differing only in case has run. It appends, so a second run would show
    // as a second line.
    const char* const mark = "echo lief >> \"$(dirname \"$0\")/lief.txt\"\n";
    writeProgram(dir, "mark", mark);
    writeProgram(dir, "pgp/pgp.exe", mark);
    writeProgram(dir, "PGP/pgp.exe", mark);
    // Two names on PATH that differ only in case: "doppelt" matches one exactly and must run,
    // "DOPPELT" matches neither and must be refused.
    writeProgram(dir, "bin/doppelt", mark);
    writeProgram(dir, "bin/Doppelt", mark);
    // PATH names "bin" as the system has it: a sibling in other case does not
    // make its programs ambiguous.
    dir.mkdir("BIN");

    const std::string t = dir.path();
    auto expand = [&](std::string s) {
        // `folder` ends in "/", which the prompt and pwd do not show, so its last character is
        // dropped here and likewise for {C}.
        s = replaceAll(s, "{O}", folder.substr(0, folder.size() - 1));
        s = replaceAll(s, "{TU}", text::toUpper(t));
        s = replaceAll(s, "{T}", t);
        return replaceAll(s, "{C}", t.substr(0, t.size() - 1));
    };
    // The file's name is part of the expectations, since %0 gives the batch file's path:
    // {T}case.bat.
    const std::string batch = dir.write("case.bat", expand(c.batch));
    std::vector<std::string> args{batch};
    for (const std::string& p : c.params)
        args.push_back(expand(p));

    // The test directory is the working directory too, so the first prompt is {C}. `t + "bin"`
    // makes werkzeug, doppelt and Doppelt reachable by name alone.
    const ConsoleRun run = runConsole(args, t, c.input, t + "bin");
    EXPECT_EQ(run.output, expand(c.expected));
    EXPECT_EQ(run.exitCode, c.exitCode);
    for (const auto& [name, content] : c.files)
        EXPECT_EQ(test::readBytes(t + name), content) << name;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(test::fileExists(t + name)) << name;
}

// The case's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Console, ConsoleCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// The batch files as the program writes them, with a PGP directory that holds
// a blank: the stand-in PGP reports where it ran and what it got.
class WrittenBatchFiles : public testing::Test {
protected:
    // Runs anew for each test with a fresh fixture and directory. When the batch files cannot be
    // written, the fatal ASSERT here keeps the test body from running.
    void SetUp() override
    {
        m_pgpDir = m_dir.mkdir("Mail Pgp äö");
        m_programDir = m_dir.mkdir("Zifran Dateien");
        // The first line of output gives the directory PGP was started in, the following ones its
        // arguments, so one comparison covers both.
        writeProgram(m_dir, "Mail Pgp äö/pgp.exe", "echo \"cwd=$(pwd -P)\"\n" + std::string(kPrintArgs));
        ASSERT_TRUE(WriteBatchFiles(m_pgpDir, m_programDir));
    }

    // mkdir's path ends in "/", but the prompt and pwd show the directory without it.
    std::string pgpDirWithoutSlash() const { return m_pgpDir.substr(0, m_pgpDir.size() - 1); }

    TempDir m_dir{"zifran-console"};
    std::string m_pgpDir;
    std::string m_programDir;
};

TEST_F(WrittenBatchFiles, DospgpShowsCommandRunsPgpInItsDirectoryAndPauses)
{
    // The prompt already shows the PGP directory, because the batch file has changed to it before
    // this line. The program appears in upper case as the batch file writes it, although the file
    // on disk is pgp.exe.
    const std::string prompt = pgpDirWithoutSlash() + ">" + text::toUpper(m_pgpDir) + "PGP.EXE ";
    const std::string tail = "\nEine beliebige Taste drücken . . .\n";

    // Named in other case, as a user might type it.
    ConsoleRun run = runConsole(
        {m_programDir + "DOSPGP.BAT", "-ea", "Brief an Greta.txt", "Greta", "4", "5", "6", "7", "8", "9", "10"},
        m_dir.path(), std::nullopt, "/nonexistent");
    // Ten parameters are given and nine arrive: "10" has no place among %1 to %9. The one with
    // blanks is quoted in the shown line, yet reaches PGP as a single word without quotes.
    EXPECT_EQ(run.output, prompt + "-ea \"Brief an Greta.txt\" Greta 4 5 6 7 8 9\n" + "cwd=" + pgpDirWithoutSlash() +
                              "\n" + "[-ea]\n[Brief an Greta.txt]\n[Greta]\n[4]\n[5]\n[6]\n[7]\n[8]\n[9]\n" + tail);
    EXPECT_EQ(run.exitCode, 0);

    run = runConsole({m_programDir + "dospgp.bat", "-kg"}, m_dir.path(), std::nullopt, "/nonexistent");
    // The eight unused parameters %2 to %9 leave just their separating blanks in the shown line.
    // PGP gets no empty words for them, only [-kg].
    EXPECT_EQ(run.output, prompt + "-kg        \ncwd=" + pgpDirWithoutSlash() + "\n[-kg]\n" + tail);
}

// Directories with several blanks in a row: the program's path is joined as
// the batch file writes it, and each parameter reaches PGP as it was given.
TEST(WrittenBatchFilesWithBlanksInARow, RunPgpAndWriteTheListing)
{
    // Two and three blanks in a row would shrink to one if a path or parameter were split into
    // words and joined again, and the directory would then not be found.
    TempDir dir("zifran-console");
    const std::string pgpDir = dir.mkdir("Mail  Pgp   äö");
    const std::string programDir = dir.mkdir("Zifran  Dateien");
    writeProgram(dir, "Mail  Pgp   äö/pgp.exe", "echo \"cwd=$(pwd -P)\"\n" + std::string(kPrintArgs));
    ASSERT_TRUE(WriteBatchFiles(pgpDir, programDir));
    const std::string cwd = "cwd=" + pgpDir.substr(0, pgpDir.size() - 1) + "\n";

    const ConsoleRun run = runConsole({programDir + "dospgp.bat", "-ea", "Brief  an Greta.txt", " Greta "}, dir.path(),
                                      std::nullopt, "/nonexistent");
    EXPECT_EQ(run.exitCode, 0);
    // Only the part PGP printed is looked for, not the shown command line before it. " Greta "
    // must keep its blanks at both ends.
    EXPECT_NE(run.output.find(cwd + "[-ea]\n[Brief  an Greta.txt]\n[ Greta ]\n"), std::string::npos) << run.output;

    EXPECT_EQ(runConsole({programDir + "keyliste.bat", "pub  ring"}, dir.path(), std::nullopt, "/nonexistent").exitCode,
              0);
    // The parameter is used twice: with ".key" it names the listing in the program directory, with
    // ".pgp" it is the key ring PGP is asked to list.
    EXPECT_EQ(test::readBytes(programDir + "pub  ring.key"), cwd + "[-kv]\n[pub  ring.pgp]\n");
}

TEST_F(WrittenBatchFiles, KeylisteReplacesListingInProgramDirectory)
{
    const std::string listing = m_programDir + "pubring.key";
    // The old text would turn up in the comparison below if the redirect appended to the listing.
    m_dir.write("Zifran Dateien/pubring.key", "alte Liste mit mehr Zeilen\n\n\n");

    const ConsoleRun run =
        runConsole({m_programDir + "keyliste.bat", "pubring"}, m_dir.path(), std::nullopt, "/nonexistent");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(test::readBytes(listing), "cwd=" + pgpDirWithoutSlash() + "\n[-kv]\n[pubring.pgp]\n");

    // A listing the redirect creates is its owner's alone, whatever the umask.
    std::filesystem::remove(listing);
    // The child inherits the umask. With 0 nothing is masked out, so the 0600 checked below can
    // only come from the console itself. The old value is restored before the checks, as ASSERT_EQ
    // may leave the test early.
    const mode_t old = ::umask(0);
    const ConsoleRun fresh =
        runConsole({m_programDir + "keyliste.bat", "pubring"}, m_dir.path(), std::nullopt, "/nonexistent");
    ::umask(old);
    EXPECT_EQ(fresh.exitCode, 0);
    struct stat st;
    ASSERT_EQ(::stat(listing.c_str(), &st), 0);
    // 07777 cuts the file type out of st_mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Reads from a pty master until `until` has been seen or the slave side is
// closed; false when nothing more comes within five seconds.
bool readTerminal(int master, std::string& seen, const std::string& until)
{
    char buf[256];
    // `seen` is kept between calls, so text that came with an earlier read counts at once. An
    // empty `until` means reading to the end.
    while (until.empty() || seen.find(until) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        // The five seconds count anew for each wait, so steady output can go on for longer in
        // total.
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::read(master, buf, sizeof buf);
        // A pipe reports its end as 0, a pty as an error. The end is what was wanted when `until`
        // is empty; otherwise the awaited text never came.
        if (n <= 0)
            return until.empty(); // EIO: the console has ended
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

TEST(ConsolePause, OnTerminalOneKeyWithoutEnterContinuesUnechoed)
{
    TempDir dir("zifran-console");
    const std::string batch = dir.write("p.bat", "@ECHO OFF\npause\nECHO weiter\n");
    const std::string console = std::string(ZIFRAN_BIN_DIR) + "/zifran-console";
    int master = -1;
    // forkpty gives the child a new terminal as its controlling one and as stdin, stdout and
    // stderr, so the console finds a real terminal to wait for a key on.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(console.c_str(), console.c_str(), batch.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string prompt = "Eine beliebige Taste drücken . . .";
    std::string seen;
    // The key is sent only after the prompt has come. Sent earlier, it could be echoed by the
    // terminal before the console has turned echo off.
    const bool prompted = readTerminal(master, seen, prompt);
    EXPECT_TRUE(prompted) << seen;
    (void)!::write(master, "x", 1);
    // Without a prompt there is no use in waiting another five seconds for the end.
    const bool ended = prompted && readTerminal(master, seen, {});
    EXPECT_TRUE(ended) << seen;
    // The terminal turns each "\n" into "\r\n" on output. An echoed key would stand as "x" behind
    // the prompt, so this comparison also proves that nothing was echoed.
    EXPECT_EQ(seen, prompt + "\r\nweiter\r\n");
    // A console still waiting for its key would otherwise leave waitpid hanging.
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
}

TEST(ConsoleStart, MissingBatchFileIsReportedWithExitCodeOne)
{
    TempDir dir("zifran-console");
    ConsoleRun run = runConsole({dir.file("fehlt.bat"), "-kg"}, dir.path(), std::nullopt, "/nonexistent");
    EXPECT_EQ(run.output, "Batchdatei nicht gefunden: " + dir.file("fehlt.bat") + "\n");
    EXPECT_EQ(run.exitCode, 1);

    // Without any argument there is no batch file to name, so the usage line comes instead, with
    // the same exit code.
    run = runConsole({}, dir.path(), std::nullopt, "/nonexistent");
    EXPECT_EQ(run.output, "Aufruf: zifran-console [--utf8] [--status DATEI] BATCHDATEI [PARAMETER...]\n");
    EXPECT_EQ(run.exitCode, 1);
}

// The end status is the last program line's, as ERRORLEVEL, written whole;
// after a name refused as ambiguous it is a failure however the rest went.
TEST(ConsoleStart, StatusFileGetsTheLastProgramsEndStatus)
{
    TempDir dir("zifran-console");
    dir.mkdir("Amb");
    dir.mkdir("amb");
    // "AMB" is spelt like neither "Amb" nor "amb", so the cd is refused, while /bin/true after it
    // still runs and ends with 0.
    const std::string ambiguousCd = "cd " + dir.path() + "AMB\r\n/bin/true\r\n";
    // Echo and pause leave the status of the program before them, a missing program counts as 1,
    // and without a program line it is 0. A program ended by a signal gives 128 plus its number:
    // SIGTERM is 15, so 143. After a refused name, a last status of 0 becomes 1, but 3 stays 3;
    // the console's own exit code is 1 in both cases.
    struct StatusCase {
        std::string lines;
        const char* status;
        int exitCode = 0;
    } cases[] = {
        {"@ECHO OFF\r\n/bin/sh -c \"exit 3\"\r\nEcho.\r\npause\r\n", "3\n"},
        {"/bin/sh -c \"exit 3\"\r\n/bin/true\r\n", "0\n"},
        {"/bin/true\r\nfehlt-ganz -kg\r\n", "1\n"},
        {"/bin/sh -c \"kill -TERM $$\"\r\n", "143\n"},
        {"Echo.\r\n", "0\n"},
        {ambiguousCd, "1\n", 1},
        {ambiguousCd + "/bin/sh -c \"exit 3\"\r\n", "3\n", 1},
    };
    for (const StatusCase& c : cases) {
        const std::string batch = dir.write("lauf.bat", c.lines);
        const std::string status = dir.file("status");
        // The file of the round before must go, or its status could pass for the result of this
        // one.
        std::filesystem::remove(status);
        const ConsoleRun run = runConsole({"--status", status, batch}, dir.path(), std::nullopt, "/nonexistent");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.lines;
        EXPECT_EQ(test::readBytes(status), c.status) << c.lines << run.output;
        // No working file may be left beside the finished status file.
        EXPECT_FALSE(test::fileExists(status + ".tmp"));
    }
    // A batch file that cannot be found still produces a status, so whoever waits for the file
    // learns of the failure.
    const std::string status = dir.file("status");
    runConsole({"--status", status, dir.file("fehlt.bat")}, dir.path(), std::nullopt, "/nonexistent");
    EXPECT_EQ(test::readBytes(status), "1\n");
}

// Starts the console on a terminal of its own; the slave side stays open here
// too, so its modes can be read after the console has ended.
struct TerminalConsole {
    // Stays -1 when no terminal could be opened, and is -1 when fork fails, so the caller needs to
    // check just this field.
    pid_t pid = -1;
    int master = -1;
    int slave = -1;
};

TerminalConsole startOnTerminal(const std::string& batch)
{
    TerminalConsole t;
    // openpty is used and not forkpty because the caller needs the slave side as well, to read the
    // terminal's modes.
    if (::openpty(&t.master, &t.slave, nullptr, nullptr, nullptr) != 0)
        return t;
    const std::string console = std::string(ZIFRAN_BIN_DIR) + "/zifran-console";
    t.pid = ::fork();
    if (t.pid == 0) {
        ::close(t.master);
        // login_tty starts a new session with the slave as its controlling terminal and puts it on
        // stdin, stdout and stderr.
        if (::login_tty(t.slave) == 0)
            ::execl(console.c_str(), console.c_str(), batch.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return t;
}

class ConsoleEndingSignal : public testing::TestWithParam<int> {};

// Ends the console with the given signal while it waits for a key, and compares the terminal's
// modes before and after. Otherwise the user's shell would be left on a terminal without echo.
TEST_P(ConsoleEndingSignal, AtPauseGivesTheTerminalItsModesBack)
{
    const int sig = GetParam();
    TempDir dir("zifran-console");
    const TerminalConsole t = startOnTerminal(dir.write("p.bat", "@ECHO OFF\npause\nECHO weiter\n"));
    ASSERT_GE(t.pid, 0);
    std::string seen;
    // The modes are read as soon as the prompt is there, so the console has to switch them before
    // it writes the prompt.
    EXPECT_TRUE(readTerminal(t.master, seen, "drücken . . .")) << seen;
    // Line-wise input, echo and the signal keys: all three are off during the pause and must be on
    // again after it.
    const tcflag_t modes = ICANON | ECHO | ISIG;
    termios during{};
    ::tcgetattr(t.slave, &during);
    EXPECT_EQ(during.c_lflag & modes, 0u);

    ::kill(t.pid, sig);
    int status = 0;
    ::waitpid(t.pid, &status, 0);
    // The console must die of the signal itself and not turn it into an exit code, so that its
    // parent can see what ended it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    termios after{};
    ::tcgetattr(t.slave, &after);
    EXPECT_EQ(after.c_lflag & modes, modes);
    ::close(t.master);
    ::close(t.slave);
}

// sigabbrev_np gives the signal's name without "SIG", so the tests are named TERM and HUP.
INSTANTIATE_TEST_SUITE_P(Console, ConsoleEndingSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& row) { return std::string(sigabbrev_np(row.param)); });

TEST(ConsoleEndingSignal, TermDuringAProgramReachesItAndTheConsoleWaitsForIt)
{
    TempDir dir("zifran-console");
    const std::string t = dir.path();
    // The trap sleeps before it writes beendet.txt, so a console that did not wait would be gone
    // before the file exists. pid.txt is written and the trap set before "bereit" appears, which
    // makes that word the moment to send the signal. The short sleeps matter because the shell
    // runs a trap only once the current command has ended.
    writeProgram(dir, "langsam",
                 "trap 'sleep 0.3; echo beendet > \"$(dirname \"$0\")/beendet.txt\"; exit 0' TERM\n"
                 "echo $$ > \"$(dirname \"$0\")/pid.txt\"\n"
                 "echo bereit\n"
                 "while :; do sleep 0.05; done\n");
    // Stands on the line after the slow program; its lief.txt would show that the batch file went
    // on after the signal.
    writeProgram(dir, "mark", "echo lief >> \"$(dirname \"$0\")/lief.txt\"\n");
    const std::string batch = dir.write("t.bat", "@ECHO OFF\n" + t + "langsam\n" + t + "mark\n");
    const std::string console = std::string(ZIFRAN_BIN_DIR) + "/zifran-console";

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(out[1], 1);
        ::execl(console.c_str(), console.c_str(), batch.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    // readTerminal works on this pipe as well, since it needs only poll and read.
    EXPECT_TRUE(readTerminal(out[0], seen, "bereit\n")) << seen;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    // The signal goes to the console alone, so beendet.txt proves that it was passed on to the
    // program and that the console waited for it before dying of the same signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(test::readBytes(t + "beendet.txt"), "beendet\n");
    EXPECT_FALSE(test::fileExists(t + "lief.txt"));
    // atoi gives 0 for an empty or missing number, and kill with 0 would address the test's whole
    // process group; the check below stops the test first.
    const pid_t program = static_cast<pid_t>(std::atoi(test::readBytes(t + "pid.txt").c_str()));
    ASSERT_GT(program, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    const bool runsOn = ::kill(program, 0) == 0;
    EXPECT_FALSE(runsOn);
    // The script loops until it is stopped, so a survivor would outlast the test.
    if (runsOn)
        ::kill(program, SIGKILL);
}

using test::kUnderAddressSanitizer;

// Size does not matter: a 40 KB line of 20,000 words (program found and
// missing), and 50 MB of empty lines read with far less memory than holding
// the file as lines took.
TEST(ConsoleSize, LongLineAndBigFileRunThrough)
{
    TempDir dir("zifran-console");
    const std::string t = dir.path();
    writeProgram(dir, "args", kPrintArgs);
    std::string words;
    std::string printed;
    // Each word adds two bytes to the line and four to the output: 40,000 bytes go in and 80,000
    // come back.
    for (int i = 0; i < 20000; ++i) {
        words += " w";
        printed += "[w]\n";
    }
    const std::string longLine =
        dir.write("lang.bat", "@ECHO OFF\r\n" + t + "args" + words + "\r\n" + t + "fehlt" + words + "\r\n");
    ConsoleRun run = runConsole({longLine}, t, std::nullopt, "/nonexistent");
    // A plain comparison instead of EXPECT_EQ keeps a failure readable: it prints the size and the
    // first 200 bytes, not the whole output.
    EXPECT_TRUE(run.output == printed + "Befehl oder Dateiname nicht gefunden: " + t + "fehlt\n")
        << run.output.size() << " bytes: " << run.output.substr(0, 200);
    EXPECT_EQ(run.exitCode, 0);

    std::string empty;
    empty.reserve(50u << 20);
    // 50 MiB in lines of two bytes makes 26,214,400 lines. At 32 bytes for a string object each,
    // keeping them all would take 800 MiB, more than the 512 MiB the console is allowed below.
    while (empty.size() < (50u << 20))
        empty += "\r\n";
    const std::string big = dir.write("leer.bat", empty + "ECHO fertig\r\n");
    empty.clear();
    // AddressSanitizer reserves terabytes of address space for its shadow, so
    // the limit only applies to the normal build.
    run = runConsole({big}, t, std::nullopt, "/nonexistent", {},
                     kUnderAddressSanitizer ? RLIM_INFINITY : rlim_t{512} << 20);
    // Echo is on in this file, so the last line is shown with its prompt, while the millions of
    // empty lines must print nothing.
    EXPECT_EQ(run.output, t.substr(0, t.size() - 1) + ">ECHO fertig\nfertig\n");
    EXPECT_EQ(run.exitCode, 0);
}

// German texts under the C locale: spelt without umlauts, unless the console
// is told that its terminal shows UTF-8.
TEST(ConsoleCharset, TextsFollowTheLocaleUnlessTheTerminalIsUtf8)
{
    TempDir dir("zifran-console");
    const std::string t = dir.path();
    // The three lines cover the console's own text, text from the batch file and an error message
    // that contains a path.
    const std::string batch = dir.write("c.bat", "@ECHO OFF\r\npause\r\nECHO Grüße aus Köln\r\n" + t + "fehlt.exe\r\n");
    // Pure ASCII as long as the temporary directory's path is, so the same text is expected in
    // both runs.
    const std::string missing = "Befehl oder Dateiname nicht gefunden: " + t + "fehlt.exe\n";
    ConsoleRun run = runConsole({batch}, t, std::nullopt, "/nonexistent", {"LC_ALL=C"});
    EXPECT_EQ(run.output, "Eine beliebige Taste druecken . . .\nGruesse aus Koeln\n" + missing);
    // The locale is still C here, so the umlauts can only come from --utf8.
    run = runConsole({"--utf8", batch}, t, std::nullopt, "/nonexistent", {"LC_ALL=C"});
    EXPECT_EQ(run.output, "Eine beliebige Taste drücken . . .\nGrüße aus Köln\n" + missing);
}

TEST(ConsoleCharset, ConversionFromUtf8)
{
    // UTF-8 text stays as it is, and in plain ASCII umlauts are spelt out. The euro sign becomes
    // "?" in ISO-8859-1, which lacks it, but "\xa4" in ISO-8859-15. The byte "\xe9" alone is not
    // valid UTF-8 and passes unchanged, while the "ü" behind it is still converted. Some literals
    // are split because a hex escape would swallow a following "c" or "d" as another digit.
    struct CharsetCase {
        const char* text;
        const char* codeset;
        const char* expected;
    } cases[] = {
        {"drücken", "UTF-8", "drücken"},
        {"Grüße ÄÖÜ äöü", "ANSI_X3.4-1968", "Gruesse AeOeUe aeoeue"},
        {"drücken € x", "ISO-8859-1",
         "dr\xfc"
         "cken ? x"},
        {"€ ß", "ISO-8859-15", "\xa4 \xdf"},
        {"/opt/\xe9"
         "diteur ü",
         "ISO-8859-1",
         "/opt/\xe9"
         "diteur \xfc"},
    };
    for (const CharsetCase& c : cases)
        EXPECT_EQ(console::toCharset(c.text, c.codeset), c.expected) << c.text << " " << c.codeset;
}

} // namespace
} // namespace zifran
