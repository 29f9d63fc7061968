// The launcher on the real desktop seam: the association comes from the
// desktop's default program (GIO), and the program really starts.
#include "launch/file_launcher.h"
#include "platform/gui/qt_desktop.h"
#include "support/desktop_dirs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran {
namespace {

using test::TempDir;

// The probe writes each argument it gets in brackets, one per line.
class DesktopStart : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir("zifran-desktop");
        // The output goes to a temporary name and is then renamed, so a reader polling for
        // probe.out finds it whole or not at all. Taking the directory from $0 puts it beside the
        // script whatever the current directory is.
        const std::string probe =
            s_dir->write("probe", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done "
                                  ">\"$(dirname \"$0\")/probe.out.tmp\"\n"
                                  "mv \"$(dirname \"$0\")/probe.out.tmp\" \"$(dirname \"$0\")/probe.out\"\n");
        ::chmod(probe.c_str(), 0755);
        s_dir->write("data/applications/zifran-probe.desktop", "[Desktop Entry]\nType=Application\nName=Probe\nExec=" +
                                                                   probe + " --zeile %f\nMimeType=text/plain;\n");
        // As Flatpak exports its programs: the files belong between the "@@".
        s_dir->write("data/applications/zifran-flatpak.desktop",
                     "[Desktop Entry]\nType=Application\nName=Flatpak\nExec=" + probe +
                         " run --file-forwarding org.example.Pdf @@ %F @@\nMimeType=application/pdf;\n");
        // These defaults tie each MIME type to one entry, so a .txt file leads to the --zeile
        // command and a .pdf file to the one with "@@".
        s_dir->write("config/mimeapps.list", "[Default Applications]\ntext/plain=zifran-probe.desktop\n"
                                             "application/pdf=zifran-flatpak.desktop\n");
        test::UseDesktopIn(*s_dir);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // What the probe was given, once it has finished.
    std::string probeOutput() { return test::TakeWhenWritten(s_dir->file("probe.out")); }

    // Static because the suite's setup runs before any fixture object exists; the tests share the
    // directory, so files one of them writes stay until teardown.
    static inline TempDir* s_dir = nullptr;
    QtDesktop desktop{{"zifran"}, ""};
};

TEST_F(DesktopStart, AssociationIsTheDefaultProgramWithoutFieldCodes)
{
    // The %f of the entry is gone and "^" with the extension stands in its place, in the letter
    // case the caller used, although one entry serves all three spellings.
    EXPECT_EQ(desktop.fileAssociation("txt"), s_dir->file("probe") + " --zeile ^.txt");
    EXPECT_EQ(desktop.fileAssociation("TXT"), s_dir->file("probe") + " --zeile ^.TXT");
    EXPECT_EQ(desktop.fileAssociation("Txt"), s_dir->file("probe") + " --zeile ^.Txt");
    EXPECT_EQ(desktop.fileAssociation("zifran-unbekannt"), "");
    EXPECT_EQ(desktop.fileAssociation(""), "");
}

TEST_F(DesktopStart, FileNamesReachTheProgramAsOneLiteralWordAndNoShell)
{
    const std::string cwd = std::filesystem::current_path();
    // A shell that ran one of the names below would create "pwned" relative to the current
    // directory, so the test moves to the temporary one and later looks both there and in the old
    // one.
    ASSERT_EQ(::chdir(s_dir->path().c_str()), 0);
    for (const char* name : {"a;touch pwned.txt", "$(touch pwned).txt", "`touch pwned` x.txt", "a|touch pwned&.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = s_dir->write(name, "x");
        StartFile(desktop, path);
        // The path holds spaces or shell characters, yet must come back inside a single pair of
        // brackets; splitting would give more lines, expansion a different text.
        EXPECT_EQ(probeOutput(), "[--zeile]\n[" + path + "]\n");
        ViewFile(desktop, path);
        EXPECT_EQ(probeOutput(), "[--zeile]\n[" + path + "]\n");
    }
    // The extension as written reaches the desktop, which finds its program.
    const std::string brief = s_dir->write("brief.Txt", "x");
    StartFile(desktop, brief);
    EXPECT_EQ(probeOutput(), "[--zeile]\n[" + brief + "]\n");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_FALSE(test::fileExists(s_dir->file("pwned")));
    EXPECT_FALSE(test::fileExists(cwd + "/pwned"));
}

TEST_F(DesktopStart, TheDefaultProgramGetsTheFileWhereItsEntryWantsIt)
{
    const std::string pdf = s_dir->write("Rechnung März.pdf", "%PDF");
    // In the association text %F vanishes and the placeholder lands after the second "@@", whereas
    // the start below must deliver the file between the two.
    EXPECT_EQ(desktop.fileAssociation("pdf"),
              s_dir->file("probe") + " run --file-forwarding org.example.Pdf @@ @@ ^.pdf");
    StartFile(desktop, pdf);
    EXPECT_EQ(probeOutput(), "[run]\n[--file-forwarding]\n[org.example.Pdf]\n[@@]\n[" + pdf + "]\n[@@]\n");

    // The editor, with no file.
    ViewFile(desktop, "");
    // With an empty name the text program is started and %f yields no argument at all, not an
    // empty "[]" line.
    EXPECT_EQ(probeOutput(), "[--zeile]\n");
}

} // namespace
} // namespace zifran
