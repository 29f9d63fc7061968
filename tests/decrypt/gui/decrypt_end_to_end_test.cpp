// The decryption window's command, run as the runner runs it: the console
// with dospgp.bat and the PGP stand-in on a demo key. Pass phrases reach the
// stand-in through PGPPASSFD only.
#include "decrypt/gui/decrypt_window.h"
#include "pgp/batch_files.h"
#include "platform/process.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zifran {
namespace {

using test::namesIn;
using test::TempDir;
using testing::HasSubstr;
using testing::Not;

// The exit code stays -1 if the program could not be started for lack of a pipe or was ended by a
// signal.
struct ProgramRun {
    int exitCode = -1;
    std::string output; // standard output and error as one stream
};

struct RunOptions {
    // Left empty, it keeps the directory of the test process.
    std::string cwd;
    std::string input;                     // standard input, then its end
    // Unset and empty differ: an empty phrase still opens descriptor 3 and sends an empty line, an
    // unset one leaves PGPPASSFD out altogether.
    std::optional<std::string> passPhrase; // on descriptor 3, named by PGPPASSFD
    std::string pgpDir;
};

// Puts `fd` at `target` in the child, without close-on-exec.
void placeAt(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the program
    // would lose the descriptor. A real copy starts with the flag cleared.
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// Runs a program without a shell and waits for it (at most a minute).
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    int in[2], out[2], pass[2] = {-1, -1};
    // Close-on-exec on all ends lets the new program keep just the ones put in place below. If it
    // inherited the writing end of its own input, it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        (options.passPhrase && ::pipe2(pass, O_CLOEXEC) != 0))
        return {};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string name = kv.substr(0, kv.find('='));
        // Drops the tester's own PGP and language settings, so the result depends on the options
        // alone and messages come in a known language.
        if (name != "PGPPATH" && name != "PGPPASSFD" && name != "PGPPASS" && name != "LANGUAGE" && name != "LC_ALL")
            env.push_back(kv);
    }
    env.push_back("LC_ALL=C.UTF-8");
    if (!options.pgpDir.empty())
        env.push_back("PGPPATH=" + options.pgpDir);
    if (options.passPhrase)
        env.push_back("PGPPASSFD=3");
    // These arrays point into argv and env, so neither may change from here on. Both are finished
    // before the fork and end with the null pointer that execve requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // A program that exits unread makes the writes below fail (EPIPE), not end this one.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // Descriptor 3 is filled last because in[0] or out[1] may itself have the number 3; by
        // then both have been copied to their places.
        placeAt(in[0], 0);
        placeAt(out[1], 1);
        placeAt(out[1], 2);
        if (options.passPhrase)
            placeAt(pass[0], 3);
        // The codes tell the failures apart: 126 for a directory that cannot be entered, 127 for a
        // program that cannot be started. _exit skips the exit handlers and buffers copied from
        // the test process.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (options.passPhrase) {
        ::close(pass[0]);
        // The phrase and the input are written in full before any output is read, so both must be
        // small enough to fit into the buffer of a pipe.
        const std::string line = *options.passPhrase + "\n";
        (void)!::write(pass[1], line.data(), line.size());
        ::close(pass[1]);
    }
    (void)!::write(in[1], options.input.data(), options.input.size());
    ::close(in[1]);

    ProgramRun run;
    // One deadline for the whole run: the time left is worked out anew before each poll, so a
    // program that keeps printing gains no extra time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            // The killed child is still reaped below, and its exit code becomes -1 because it did
            // not exit by itself.
            run.output += "\n[killed: no end within a minute]";
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // Zero comes once the last holder of the writing end is gone, including programs the child
        // started. That is why the parent closed its own copy of out[1] above.
        if (n <= 0)
            break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Shares one PGP directory with its demo key and one program directory across the suite, while the
// mail directory, the scripted desktop and the window are new for each test. A test that puts a
// file into the PGP directory therefore has to remove it again.
class DecryptEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new TempDir("zifran-decrypt-e2e");
        // Blanks in both directories, as users have them.
        s_pgpDir = s_root->mkdir("PGP Verzeichnis");
        s_programDir = s_root->mkdir("Zifran Programm");
        // Runs without a pass phrase or a PGPPATH, as the directory is passed as an argument.
        const ProgramRun setup = runProgram({ZIFRAN_BIN_DIR "/setup-pgp-dir", s_pgpDir, "--demo"}, {});
        ASSERT_EQ(setup.exitCode, 0) << setup.output;
        ASSERT_TRUE(WriteBatchFiles(s_pgpDir, s_programDir));
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }

    QLineEdit* field(const char* name) { return window.findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // The index is part of the object name: decheck(0) switches on "-p", decheck(1) switches on
    // "-m".
    QCheckBox* decheck(int i) { return window.findChild<QCheckBox*>(QStringLiteral("decheck(%1)").arg(i)); }
    QPushButton* befehl(int i) { return window.findChild<QPushButton*>(QStringLiteral("befehl(%1)").arg(i)); }
    std::string zieltext() { return field("zieltext")->text().toStdString(); }

    // The stand-in encrypts (or clear-signs) a file and its plain text goes;
    // the result is the encrypted file's path.
    std::string encrypted(const std::string& name, const std::string& text)
    {
        const std::string plain = post.write(name, text);
        const ProgramRun r =
            runProgram({s_pgpDir + "pgp.exe", "-ea", plain, "Zifran Demo"}, {post.path(), "", {}, s_pgpDir});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // With the plain file gone, a file of that name found later can only come from decrypting.
        std::filesystem::remove(plain);
        // Swaps the extension, brief.txt for brief.asc, so the name passed in has to contain a
        // dot.
        return plain.substr(0, plain.rfind('.')) + ".asc";
    }

    // Presses "Entschlüsseln" and runs the command line that reached the
    // runner the way the runner starts it: the console part of its terminal command.
    ProgramRun pressDecrypt(const std::string& passPhrase = "demo", const std::string& answers = "\n")
    {
        // Comparing counts shows that this click started exactly one command, even in a test that
        // presses the button twice.
        const size_t before = desktop.started.size();
        QTest::mouseClick(befehl(1), Qt::LeftButton);
        EXPECT_EQ(desktop.started.size(), before + 1) << "no command reached the runner";
        if (desktop.started.size() != before + 1)
            return {};
        std::string refusal;
        const LaunchEnvironment env{"xterm", std::getenv("PATH"), ZIFRAN_BIN_DIR "/zifran-console"};
        std::vector<std::string> argv = planLaunch(desktop.commands.back(), env, &refusal);
        EXPECT_TRUE(refusal.empty()) << refusal;
        // What follows "-e" is the program the terminal would run. Started directly, it needs no
        // display and its output can be captured.
        const auto e = std::find(argv.begin(), argv.end(), "-e");
        EXPECT_NE(e, argv.end());
        if (e == argv.end())
            return {};
        // The current directory is read at this moment, so a test that changes it beforehand also
        // changes where the console starts.
        return runProgram(std::vector<std::string>(e + 1, argv.end()),
                          {CurrentDirectory(), answers, passPhrase, s_pgpDir});
    }

    void show()
    {
        window.showWindow();
        // A failed ASSERT leaves just this helper; the test that called it runs on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    static std::string CurrentDirectory() { return std::filesystem::current_path().string(); }

    static inline TempDir* s_root = nullptr;
    static inline std::string s_pgpDir;
    static inline std::string s_programDir;

    // The order of these members matters: the handover refers to the desktop, and the window uses
    // all the members above it, including the path of the mail directory for its settings. They
    // are built from top to bottom and destroyed in reverse.
    TempDir post{"zifran-decrypt-post"};
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, s_programDir};
    TaskWindows tasks;
    DecryptWindow window{desktop, handover, tasks, Settings(post.path() + "zifran.ini"), s_programDir};
};

TEST_F(DecryptEndToEnd, AnEncryptedFileDecryptsToThePrefilledTarget)
{
    const std::string text = "Liebe Anna,\r\nGrüße & $HOME; \"bis bald\" >x\r\n";
    // The name mixes umlauts, blanks and shell characters, and all of them have to pass through
    // the batch file and the console unharmed.
    const std::string source = encrypted("Grüße an Anna $x;&.txt", text);
    show();
    field("dattext")->setText(QString::fromStdString(source));
    const ProgramRun run = pressDecrypt();
    EXPECT_EQ(zieltext(), post.path() + "Grüße an Anna $x;&");
    ASSERT_TRUE(test::fileExists(zieltext())) << run.output;
    EXPECT_EQ(test::readBytes(zieltext()), text);
    EXPECT_THAT(run.output, HasSubstr("PGP.EXE"));
    // Leaves out the first letter to catch both "Error" and "error".
    EXPECT_THAT(run.output, Not(HasSubstr("rror")));
}

TEST_F(DecryptEndToEnd, TheTargetNamesTheOutput)
{
    const std::string source = encrypted("brief.txt", "Inhalt\r\n");
    const std::string target = post.mkdir("Aus gabe") + "klartext.txt";
    show();
    field("dattext")->setText(QString::fromStdString(source));
    field("zieltext")->setText(QString::fromStdString(target));
    const ProgramRun run = pressDecrypt();
    // The blank in "Aus gabe" forces quotes around the target in the command.
    EXPECT_THAT(desktop.started.back(), HasSubstr(" -o \"" + target + "\""));
    EXPECT_EQ(test::readBytes(target), "Inhalt\r\n") << run.output;
    // With a target given, no file under the base name may appear beside the source.
    EXPECT_FALSE(test::fileExists(post.path() + "brief"));
}

TEST_F(DecryptEndToEnd, RecoverFileNameRestoresTheStoredName)
{
    const std::string source = encrypted("original name.txt", "Urtext\r\n");
    const std::string renamed = post.path() + "umbenannt.asc";
    // After renaming, the name stored inside the file and the one derived from its path differ, so
    // the checks can tell which of them PGP used.
    std::filesystem::rename(source, renamed);
    show();
    field("dattext")->setText(QString::fromStdString(renamed));
    QTest::mouseClick(decheck(0), Qt::LeftButton);
    const ProgramRun run = pressDecrypt();
    EXPECT_THAT(desktop.started.back(), HasSubstr("dospgp.bat -p "));
    EXPECT_EQ(test::readBytes(post.path() + "original name.txt"), "Urtext\r\n") << run.output;
    EXPECT_FALSE(test::fileExists(post.path() + "umbenannt"));
}

TEST_F(DecryptEndToEnd, ForEyesOnlyShowsTheTextAndWritesNoFile)
{
    const std::string source = encrypted("geheim.txt", "Nur für Annas Augen\r\n");
    // Taken after encrypting, so the .asc file is already in the list and any further file would
    // show up as a difference.
    const std::vector<std::string> before = namesIn(post.path());
    show();
    field("dattext")->setText(QString::fromStdString(source));
    QTest::mouseClick(decheck(1), Qt::LeftButton);
    const ProgramRun run = pressDecrypt("demo", "n\n\n");
    EXPECT_THAT(desktop.started.back(), HasSubstr("dospgp.bat -m "));
    EXPECT_THAT(run.output, HasSubstr("Plaintext message follows"));
    EXPECT_THAT(run.output, HasSubstr("Nur für Annas Augen"));
    EXPECT_EQ(namesIn(post.path()), before);
}

TEST_F(DecryptEndToEnd, AClearSignedFileVerifies)
{
    const std::string plain = post.write("notiz.txt", "Unterschrieben\r\n");
    const ProgramRun sign = runProgram({s_pgpDir + "pgp.exe", "-sta", plain}, {post.path(), "", "demo", s_pgpDir});
    ASSERT_EQ(sign.exitCode, 0) << sign.output;
    std::filesystem::remove(plain);
    show();
    field("dattext")->setText(QString::fromStdString(post.path() + "notiz.asc"));
    // Signing above needed the phrase, but checking a signature uses the public key alone, so an
    // empty one has to do.
    const ProgramRun run = pressDecrypt("");
    EXPECT_THAT(run.output, HasSubstr("Good signature from user \"Zifran Demo <demo@zifran.example>\"."));
    EXPECT_EQ(zieltext(), post.path() + "notiz");
    EXPECT_THAT(test::readBytes(post.path() + "notiz"), HasSubstr("Unterschrieben"));
}

TEST_F(DecryptEndToEnd, AWrongPassPhraseLeavesNoOutputBehind)
{
    const std::string source = encrypted("konto.txt", "PIN 1234\r\n");
    const std::vector<std::string> before = namesIn(post.path());
    show();
    field("dattext")->setText(QString::fromStdString(source));
    const ProgramRun run = pressDecrypt("falsch");
    EXPECT_THAT(run.output, HasSubstr("bad pass phrase"));
    EXPECT_EQ(namesIn(post.path()), before) << "no partial or work file";
    // The field may already name a pre-filled target although decrypting failed, since the window
    // fills it without waiting for the result.
    EXPECT_FALSE(test::fileExists(zieltext()));
    EXPECT_THAT(run.output, Not(HasSubstr("PIN 1234")));
}

TEST_F(DecryptEndToEnd, NotAPgpFileIsSaidInTheConsoleAndTheWindowStaysUsable)
{
    post.write("liesmich.txt", "kein PGP\r\n");
    const std::string source = encrypted("echt.txt", "echt\r\n");
    show();
    field("dattext")->setText(QString::fromStdString(post.path() + "liesmich.txt"));
    ProgramRun run = pressDecrypt();
    EXPECT_THAT(run.output, HasSubstr("is not a PGP file"));
    EXPECT_FALSE(test::fileExists(zieltext()));

    // Empties the target, so the second run has to derive its own from echt.asc.
    field("zieltext")->clear();
    field("dattext")->setText(QString::fromStdString(source));
    run = pressDecrypt();
    EXPECT_EQ(test::readBytes(post.path() + "echt"), "echt\r\n") << run.output;
}

TEST_F(DecryptEndToEnd, ARelativeNameIsTheFileBesideZifranNotInThePgpDirectory)
{
    const std::string source = encrypted("relativ.txt", "hier\r\n");
    // A file of the same name in the PGP directory, where the console changes to.
    const std::string decoy = s_pgpDir + "relativ.asc";
    // If the bare name were passed on, the console would find this copy and write its output
    // beside it, which the last check would catch.
    std::filesystem::copy_file(source, decoy);
    const std::string cwd = CurrentDirectory();
    std::filesystem::current_path(post.path());
    show();
    field("dattext")->setText(QStringLiteral("relativ.asc"));
    const ProgramRun run = pressDecrypt();
    // The current directory belongs to the whole process, so it is put back right after the run,
    // before the mail directory is removed with the fixture.
    std::filesystem::current_path(cwd);
    std::filesystem::remove(decoy);
    // The field keeps the relative form the user typed, although the command was given the full
    // path.
    EXPECT_EQ(zieltext(), "relativ");
    EXPECT_EQ(test::readBytes(post.path() + "relativ"), "hier\r\n") << run.output;
    EXPECT_FALSE(test::fileExists(s_pgpDir + "relativ"));
}

} // namespace
} // namespace zifran
