// Programs whose desktop entry says Terminal=true start inside the terminal
// the console uses, on the real desktop seam (GIO reads a scripted home).
#include "launch/file_launcher.h"
#include "platform/gui/qt_desktop.h"
#include "support/desktop_dirs.h"
#include "support/temp_dir.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace zifran {
namespace {

using test::TempDir;

class DesktopTerminal : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir("zifran-terminal");
        // The fake terminal writes each argument it gets in brackets; its
        // directory holds a blank, as ZIFRAN_TERMINAL may.
        const std::string terminal =
            s_dir->write("term bin/fake-term", "#!/bin/sh\nout=\"$(dirname \"$0\")/../term.out\"\n"
                                               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >\"$out.tmp\"\n"
                                               "mv \"$out.tmp\" \"$out\"\n");
        ::chmod(terminal.c_str(), 0755);
        // GIO skips entries whose program does not exist; it never runs here.
        s_dir->write("bin/zifran-vi", "#!/bin/sh\nexit 1\n");
        ::chmod(s_dir->file("bin/zifran-vi").c_str(), 0755);
        s_dir->write("data/applications/zifran-vi.desktop",
                     "[Desktop Entry]\nType=Application\nName=Vi\nExec=" + s_dir->file("bin/zifran-vi") +
                         " --neu %F\nTerminal=true\n"
                         "MimeType=text/plain;\n");
        s_dir->write("config/mimeapps.list", "[Default Applications]\ntext/plain=zifran-vi.desktop\n");
        test::UseDesktopIn(*s_dir);
        ::setenv("ZIFRAN_TERMINAL", ("\"" + terminal + "\"").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // What the terminal was given, once it has finished.
    std::string terminalArguments() { return test::TakeWhenWritten(s_dir->file("term.out")); }

    static inline TempDir* s_dir = nullptr;
    QtDesktop desktop{{"zifran"}, ""};
};

TEST_F(DesktopTerminal, EditorStartsInTheConsolesTerminal)
{
    const std::string letter = s_dir->write("brief mit leer.txt", "Hallo\n");
    const std::string profile = s_dir->path() + ".profile";
    const std::string editor = "[-e]\n[" + s_dir->file("bin/zifran-vi") + "]\n[--neu]\n";
    struct Case {
        const char* what;
        std::function<void()> start;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {"Ansehen", [&] { ViewFile(desktop, letter); }, editor + "[" + letter + "]\n"},
        {"Starten", [&] { StartFile(desktop, letter); }, editor + "[" + letter + "]\n"},
        {"text editor button", [&] { ViewFile(desktop, ""); }, editor},
        // The login profile need not exist yet.
        {"login profile", [&] { EXPECT_EQ(desktop.editTextFile(profile), ""); }, editor + "[" + profile + "]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        EXPECT_EQ(terminalArguments(), c.arguments);
    }
}

// A batch file through the real seam: the terminal (here one without a
// window) runs the console, the console the batch file, and its end comes back.
class DesktopConsole : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir("zifran-console-seam");
        const std::string terminal = s_dir->write("bin/run-term", "#!/bin/sh\n"
                                                                  "while [ \"$1\" != -e ]; do shift; done\n"
                                                                  "shift\n"
                                                                  "exec \"$@\" </dev/null >/dev/null 2>&1\n");
        ::chmod(terminal.c_str(), 0755);
        const std::string program =
            s_dir->write("bin/args", "#!/bin/sh\n"
                                     "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >\"$0.out\"\n"
                                     "exit 3\n");
        ::chmod(program.c_str(), 0755);
        ::setenv("ZIFRAN_TERMINAL", terminal.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static inline TempDir* s_dir = nullptr;
    QtDesktop desktop{{"zifran"}, ZIFRAN_BIN_DIR "/zifran-console"};
};

TEST_F(DesktopConsole, AWatchedBatchFileGetsEachArgumentWholeAndTellsItsEnd)
{
    const std::string batch =
        s_dir->write("Zifran  Dateien/lauf.bat", "@ECHO OFF\r\n" + s_dir->file("bin/args") + " %1 %2 %3\r\n");
    std::optional<int> status;
    int endings = 0;
    const Command command{batch, {"Brief  an Greta.txt", "\"x\" >y", ""}, RunIn::Console};
    ASSERT_EQ(desktop.startWatchedProgram(command,
                                          [&](int s) {
                                              status = s;
                                              ++endings;
                                          }),
              "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 10000));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(test::readBytes(s_dir->file("bin/args.out")), "[Brief  an Greta.txt]\n[\"x\" >y]\n");

    // A missing batch file opens no terminal and says so; a program that is
    // no batch file has no end to tell.
    bool told = false;
    EXPECT_EQ(desktop.startWatchedProgram({s_dir->file("fehlt.bat"), {}, RunIn::Console}, [&](int) { told = true; }),
              std::strerror(ENOENT));
    EXPECT_EQ(desktop.startWatchedProgram({"/bin/true"}, [&](int) { told = true; }), "");
    QTest::qWait(500);
    EXPECT_FALSE(told);
    // Told once, though its directory changed more than once.
    EXPECT_EQ(endings, 1);
}

} // namespace
} // namespace zifran
