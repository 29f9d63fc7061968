/*
 * Checks the text of the two batch files, how they are written to disk, and how argument strings
 * reach dospgp.bat. The line builders are compared first, then WriteBatchFiles is held to the
 * exact bytes with CR LF ends. The Runner tests follow an argument string through CommandHandover,
 * which either starts the batch file or passes the string on for review.
 */
#include "pgp/batch_files.h"
#include "pgp/runner.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zifran;
using zifran::test::TempDir;

TEST(BatchFiles, LinesForEachKindOfDirectory)
{
    struct Case {
        const char* name;
        std::string pgpDir, programDir;
        std::string dospgp2, dospgp4, keyliste3;
    } cases[] = {
        {"worked example", "c:\\mail\\pgp\\", "C:\\ZIFRAN\\", "cd c:\\mail\\pgp",
         "C:\\MAIL\\PGP\\PGP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9", "C:\\MAIL\\PGP\\PGP.EXE -kv %1.pgp >C:\\ZIFRAN\\%1.key"},
        {"root directory", "C:\\", "C:\\ZIFRAN\\", "cd C:", "C:\\PGP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9",
         "C:\\PGP.EXE -kv %1.pgp >C:\\ZIFRAN\\%1.key"},
        {"lower-case program dir stays", "c:\\pgp\\", "c:\\zifran\\", "cd c:\\pgp",
         "C:\\PGP\\PGP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9", "C:\\PGP\\PGP.EXE -kv %1.pgp >c:\\zifran\\%1.key"},
        {"linux path with blank and umlauts", "/home/u/Mail Pgp/Jürgen/", "/home/u/zifran bin/",
         "cd /home/u/Mail Pgp/Jürgen", "/HOME/U/MAIL PGP/JÜRGEN/PGP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9",
         "/HOME/U/MAIL PGP/JÜRGEN/PGP.EXE -kv %1.pgp >/home/u/zifran bin/%1.key"},
        {"dot directory", "/home/u/.pgp/", "/home/u/.local/share/zifran/", "cd /home/u/.pgp",
         "/HOME/U/.PGP/PGP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9",
         "/HOME/U/.PGP/PGP.EXE -kv %1.pgp >/home/u/.local/share/zifran/%1.key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DospgpBatLines(c.pgpDir), (std::vector<std::string>{"@ECHO OFF", c.dospgp2, "@ECHO ON", c.dospgp4,
                                                                      "@ECHO OFF", "Echo.", "pause"}))
            << c.name;
        EXPECT_EQ(KeylisteBatLines(c.pgpDir, c.programDir),
                  (std::vector<std::string>{"@ECHO OFF", c.dospgp2, c.keyliste3}))
            << c.name;
    }
}

TEST(BatchFiles, WrittenByteForByteAndRewrittenWhole)
{
    TempDir dir;
    // The old file is far longer than the new one, so bytes left over from it would show in the
    // comparison.
    dir.write("dospgp.bat", std::string(5000, 'x') + "\r\nold\r\n");
    dir.write("keyliste.bat", "old\r\nold\r\nold\r\nold\r\nold\r\n");
    ASSERT_TRUE(WriteBatchFiles("/home/u/Mail Pgp/", dir.path()));
    EXPECT_EQ(test::readBytes(dir.file("dospgp.bat")),
              "@ECHO OFF\r\ncd /home/u/Mail Pgp\r\n@ECHO ON\r\n/HOME/U/MAIL PGP/PGP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n"
              "@ECHO OFF\r\nEcho.\r\npause\r\n");
    EXPECT_EQ(test::readBytes(dir.file("keyliste.bat")),
              "@ECHO OFF\r\ncd /home/u/Mail Pgp\r\n/HOME/U/MAIL PGP/PGP.EXE -kv %1.pgp >" + dir.path() + "%1.key\r\n");
}

TEST(BatchFiles, ReadOnlyProgramDirectoryFailsQuietly)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555);
    // Root could write despite mode 0555, so the call runs unprivileged and must return false. The
    // mode is restored before the check that no file was left.
    EXPECT_TRUE(test::runUnprivileged([&] { return !WriteBatchFiles("/pgp/", dir.path()); }));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(test::fileExists(dir.file("dospgp.bat")));
}

TEST(Runner, HandOverModes)
{
    ScriptedDesktop desktop;
    std::vector<std::string> reviewed;
    // Show hands the string to this callback untouched and starts nothing, while Run starts the
    // batch file without calling it.
    CommandHandover handover(desktop, "C:\\ZIFRAN\\", [&](const std::string& a) { reviewed.push_back(a); });
    handover.handOver(HandoverMode::Run, "-ea BRIEF.TXT Greta");
    handover.handOver(HandoverMode::Show, "-kv pubring.pgp");
    EXPECT_EQ(desktop.started, std::vector<std::string>{"C:\\ZIFRAN\\dospgp.bat -ea BRIEF.TXT Greta"});
    EXPECT_EQ(reviewed, std::vector<std::string>{"-kv pubring.pgp"});

    // The argument string is cut into the batch file's parameters once, here:
    // a quoted name keeps its blanks, the blanks between words go.
    handover.handOver(HandoverMode::Run, "-ea  \"Brief  an Greta.txt\" Greta ");
    const Command expected{"C:\\ZIFRAN\\dospgp.bat", {"-ea", "Brief  an Greta.txt", "Greta"}, RunIn::Console};
    // The parsed words are compared here, because the blanks inside the quoted name must survive
    // while the double and final blanks outside it produce no empty parameters.
    EXPECT_EQ(desktop.commands.back(), expected);
}

TEST(Runner, StartFailureShowsTheSystemErrorText)
{
    ScriptedDesktop desktop;
    desktop.queueStartError("Datei oder Verzeichnis nicht gefunden");
    RunCommandLine(desktop, DospgpCommand("/nowhere/", "-h"));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Datei oder Verzeichnis nicht gefunden");
    EXPECT_EQ(desktop.boxes[0].style.value(), 0);
    EXPECT_EQ(desktop.boxes[0].title, "");
    // The queued error was used up by the first start, so this one succeeds and the number of
    // boxes stays at one.
    RunCommandLine(desktop, DospgpCommand("/ok/", "-h"));
    EXPECT_EQ(desktop.boxes.size(), 1u);
}
