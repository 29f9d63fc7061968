/*
 * Checks how a file name turns into a started program. LaunchExtension cuts the extension from the
 * path and FileMatches decides whether an ordinary file is there. StartFile builds on such
 * answers: it runs program files directly, looks other extensions up in the association table, and
 * asks before falling back to the text editor. ViewFile skips the file's own extension and goes
 * straight to the txt program or the desktop's editor. The scripted desktop records commands,
 * lookups, pointers and boxes, so the tests can compare their order and number.
 */
#include "launch/file_launcher.h"
#include "platform/file_system.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace zifran {
namespace {

using test::TempDir;
using testing::ElementsAre;
using testing::IsEmpty;

const char* const kNoExtension = "Für Dateien ohne Erweiterung gibt es keine Verknüpfungen.\r\n"
                                 "Soll die Datei ihren Texteditor geladen werden?";
const char* const kPgpFile = "PGP - Dateien sollten mit dem Zifran bearbeitet werden.\r\n"
                             "Soll die Datei trotzdem ihren Texteditor geladen werden?";

// Both slash and backslash end a directory part. Within the last component the first dot counts,
// not the last one, so ARCHIV.TAR.PGP gives TAR.PGP. A leading dot is skipped before the search,
// so .config.txt gives txt.
TEST(LaunchExtension, IsTheTextAfterTheFirstDotOfTheLastComponent)
{
    // An empty extension and nullopt differ: "brief." has a dot with nothing after it, while
    // LIESMICH has no dot.
    const struct {
        const char* path;
        std::optional<std::string> extension;
    } rows[] = {
        {"BRIEF.TXT", "TXT"},
        {"ARCHIV.TAR.PGP", "TAR.PGP"},
        {"C:\\TEXT\\KEY.Pgp", "Pgp"},
        {"brief.", ""},
        {"LIESMICH", std::nullopt},
        // Dots in directories are everyday here and never start the extension.
        {"C:\\PGP.DIR\\LIESMICH", std::nullopt},
        {"/home/anna/.pgp/brief.txt", "txt"},
        // A hidden file's leading dot is part of its name.
        {"/home/anna/.profile", std::nullopt},
        {"/home/anna/.config.txt", "txt"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LaunchExtension(row.path), row.extension) << row.path;
}

TEST(FileMatches, FindsOrdinaryFilesByNameOrPatternWithoutRegardToCase)
{
    TempDir dir("zifran-launch");
    dir.write("Brief.txt", "x");
    // Directories whose names look like files must not count. Ordner.txt is asked for by its exact
    // name, and nur.d is the one entry that the pattern nur.* fits, so both questions end in
    // false.
    dir.mkdir("Ordner.txt");
    dir.mkdir("nur.d");
    EXPECT_TRUE(FileMatches(dir.file("Brief.txt")));
    EXPECT_TRUE(FileMatches(dir.file("BRIEF.TXT")));
    EXPECT_TRUE(FileMatches(dir.file("b*.TXT")));
    EXPECT_TRUE(FileMatches(dir.file("?rief.txt")));
    EXPECT_FALSE(FileMatches(dir.file("Ordner.txt")));
    EXPECT_FALSE(FileMatches(dir.file("nur.*")));
    EXPECT_FALSE(FileMatches(dir.file("fehlt.txt")));
    EXPECT_FALSE(FileMatches(dir.file("*.pgp")));
    EXPECT_FALSE(FileMatches(""));
    EXPECT_FALSE(FileMatches(dir.path()));
}

class Launcher : public testing::Test {
protected:
    std::string file(const std::string& name) { return dir.write(name, "Hallo\r\n"); }
    const std::vector<MessageBoxCall>& boxes() const { return desktop.boxes; }

    TempDir dir{"zifran-launch"};
    ScriptedDesktop desktop;
};

TEST_F(Launcher, StartsTheAssociatedProgramWithTheFullPathUnderTheHourglass)
{
    // The part ^.txt in the association is replaced by the full path of the file. The entry is
    // stored as txt and asked for as TXT, so finding it relies on a table that ignores letter
    // case.
    desktop.setAssociation("txt", "notepad.exe ^.txt");
    const std::string brief = file("BRIEF.TXT");
    StartFile(desktop, brief);
    EXPECT_THAT(desktop.started, ElementsAre("notepad.exe " + brief));
    EXPECT_THAT(desktop.associationLookups, ElementsAre("TXT"));
    EXPECT_THAT(desktop.pointers, ElementsAre(PointerHourglass, PointerDefault));
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(Launcher, LooksTheExtensionUpAsWritten)
{
    // The table decides how it compares; the launcher changes no letter.
    const std::string brief = file("brief.Txt");
    // The queued No answers the question that follows the failed lookup, so this first call starts
    // nothing and leaves the later list of started programs with one entry.
    desktop.queueAnswer(box::No);
    StartFile(desktop, brief);
    EXPECT_THAT(desktop.associationLookups, ElementsAre("Txt"));
    ASSERT_THAT(boxes(), testing::SizeIs(1));
    EXPECT_EQ(boxes()[0].text, "Für die Erweiterung Txt wurde keine Verknüpfung gefunden.\r\n"
                               "Soll die Datei ihren Texteditor geladen werden?");

    desktop.associationLookups.clear();
    desktop.setAssociation("Txt", "edit ^.Txt");
    StartFile(desktop, brief);
    EXPECT_THAT(desktop.associationLookups, ElementsAre("Txt"));
    EXPECT_THAT(desktop.started, ElementsAre("edit " + brief));
}

TEST_F(Launcher, HandsTheProgramTheNameAsItIsOnDiskAsOneWord)
{
    desktop.setAssociation("txt", "gedit ^.txt");
    const std::string spaced = file("Grüße an Kurt.txt");
    file("klein.txt");
    // The name with blanks must reach the program as a single word, which shows as quotes in the
    // recorded line. The second call asks for KLEIN.TXT but hands over klein.txt, the spelling
    // found on disk.
    StartFile(desktop, spaced);
    StartFile(desktop, dir.file("KLEIN.TXT"));
    EXPECT_THAT(desktop.started, ElementsAre("gedit \"" + spaced + "\"", "gedit " + dir.file("klein.txt")));

    // A relative name that starts with "-" is no option of the program.
    const std::string cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is set back before the results are
    // compared. A relative name starting with a dash gets "./" in front, from StartFile and
    // ViewFile alike.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    file("-n.txt");
    StartFile(desktop, "-n.txt");
    ViewFile(desktop, "-n.txt");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_EQ(desktop.started[2], "gedit ./-n.txt");
    EXPECT_EQ(desktop.started[3], "gedit ./-n.txt");
}

TEST_F(Launcher, ProgramFilesStartThemselvesWithoutLookupOrHourglass)
{
    // EXE, COM, BAT and PIF are recognised in either letter case, as klein.exe shows. The path
    // itself is the command, so no association is asked for and the pointer does not change.
    for (const char* name : {"PROG.EXE", "TOOL.COM", "RUN.BAT", "APP.PIF", "klein.exe"})
        StartFile(desktop, file(name));
    EXPECT_THAT(desktop.started, ElementsAre(dir.file("PROG.EXE"), dir.file("TOOL.COM"), dir.file("RUN.BAT"),
                                             dir.file("APP.PIF"), dir.file("klein.exe")));
    EXPECT_THAT(desktop.associationLookups, IsEmpty());
    EXPECT_THAT(desktop.pointers, IsEmpty());
    EXPECT_THAT(boxes(), IsEmpty());
    // A batch file runs in the console; a name without a directory is the
    // file here, not a program of that name on PATH.
    EXPECT_EQ(desktop.commands[2].runIn, RunIn::Console);
    EXPECT_EQ(desktop.commands[0].runIn, RunIn::OwnWindow);
    const std::string cwd = fs::currentDirectory();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    StartFile(desktop, "klein.exe");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    // The bare name has been completed with the directory that was current at the time of the
    // call, so the command still fits after the change back.
    EXPECT_EQ(desktop.commands.back(), Command{dir.file("klein.exe")});

    // A program file that cannot start says why.
    desktop.queueStartError("Keine Berechtigung");
    // A program file's start error is shown to the user, unlike that of an associated program,
    // which stays silent.
    StartFile(desktop, dir.file("PROG.EXE"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Keine Berechtigung");
    EXPECT_EQ(boxes()[0].style, box::Plain);
}

TEST_F(Launcher, QuestionsOfferTheEditorAndNoStartsNothing)
{
    desktop.setAssociation("txt", "edit ^.txt");
    dir.mkdir("PGP.DIR");
    // The whole extension decides the question. KEY.PGP in any of the three spellings gets the
    // warning about its file kind, while TAR.PGP is a different extension and gets the ordinary
    // question about a missing association. A dot in the directory PGP.DIR does not give LIESMICH
    // an extension.
    const struct {
        std::string name;
        std::string question;
    } rows[] = {
        {"LIESMICH", kNoExtension},
        {"PGP.DIR/LIESMICH", kNoExtension},
        {"KEY.PGP", kPgpFile},
        {"key.pgp", kPgpFile},
        {"Key.Pgp", kPgpFile},
        {"ARCHIV.TAR.PGP",
         "Für die Erweiterung TAR.PGP wurde keine Verknüpfung gefunden.\r\nSoll die Datei ihren Texteditor geladen "
         "werden?"},
        {"bild.xyz", "Für die Erweiterung xyz wurde keine Verknüpfung gefunden.\r\nSoll die Datei ihren Texteditor "
                     "geladen werden?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Names that differ only in letter case would be ambiguous side by side.
        const std::string path = file(row.name);
        // A fresh desktop drops the boxes, lookups and started programs of the previous row, so
        // the counts below start from zero. It also loses its associations, which is why txt is
        // set again.
        desktop = ScriptedDesktop();
        desktop.setAssociation("txt", "edit ^.txt");
        desktop.queueAnswer(box::No);
        StartFile(desktop, path);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, row.question);
        EXPECT_EQ(boxes()[0].style.value(), 36);
        EXPECT_EQ(boxes()[0].title, "Datei starten");
        EXPECT_THAT(desktop.started, IsEmpty());
        EXPECT_THAT(desktop.pointers, IsEmpty());

        // Yes opens the file with the txt program whatever its own extension is. The second box is
        // this second question, so no further message came up. The file is then removed because
        // the next row may differ from it in letter case alone.
        desktop.queueAnswer(box::Yes);
        StartFile(desktop, path);
        EXPECT_THAT(desktop.started, ElementsAre("edit " + path));
        EXPECT_EQ(boxes().size(), 2u);
        ::unlink(path.c_str());
    }
}

TEST_F(Launcher, MissingFilesAreNamedAndNothingStarts)
{
    // A directory with a fitting name is reported in the same words as a file that does not exist.
    dir.mkdir("ordner.txt");
    for (const std::string& path : {dir.file("fehlt.txt"), dir.file("ordner.txt")}) {
        desktop = ScriptedDesktop();
        StartFile(desktop, path);
        ViewFile(desktop, path);
        ASSERT_EQ(boxes().size(), 2u);
        EXPECT_EQ(boxes()[0].text, "Datei " + path + " nicht gefunden.");
        EXPECT_EQ(boxes()[0].style, box::Exclamation);
        EXPECT_EQ(boxes()[0].title, "Datei starten");
        EXPECT_EQ(boxes()[1].text, "Datei " + path + " nicht gefunden.");
        EXPECT_EQ(boxes()[1].title, "Datei ansehen");
        EXPECT_THAT(desktop.started, IsEmpty());
        EXPECT_THAT(desktop.edited, IsEmpty());
    }
}

// The attempt is recorded and the hourglass is taken back even though the start fails, but no box
// appears.
TEST_F(Launcher, AssociatedProgramThatCannotStartStaysSilent)
{
    desktop.setAssociation("doc", "textmaker ^.doc");
    desktop.queueStartError("Datei oder Verzeichnis nicht gefunden");
    StartFile(desktop, file("brief.doc"));
    EXPECT_THAT(desktop.started, ElementsAre("textmaker " + dir.file("brief.doc")));
    EXPECT_THAT(desktop.pointers, ElementsAre(PointerHourglass, PointerDefault));
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(Launcher, ViewUsesTheTxtProgramForAnyFile)
{
    desktop.setAssociation("txt", "gedit ^.txt");
    desktop.setAssociation("asc", "kleopatra ^.asc");
    ViewFile(desktop, file("brief.asc"));
    // An empty name is allowed here: the placeholder is replaced by nothing, so the editor opens
    // without a file and the blank before it stays. The lookup asks for txt both times, although
    // asc has a program of its own.
    ViewFile(desktop, "");
    EXPECT_THAT(desktop.started, ElementsAre("gedit " + dir.file("brief.asc"), "gedit "));
    EXPECT_THAT(desktop.associationLookups, ElementsAre("txt", "txt"));
    EXPECT_THAT(desktop.pointers, ElementsAre(PointerHourglass, PointerDefault, PointerHourglass, PointerDefault));
}

TEST_F(Launcher, ViewWithoutTxtProgramFallsBackToTheDesktopsEditor)
{
    // With no txt association set, both calls go to the desktop's editor, the empty name included,
    // and no question is asked first.
    ViewFile(desktop, file("brief.txt"));
    ViewFile(desktop, "");
    EXPECT_THAT(desktop.edited, ElementsAre(dir.file("brief.txt"), ""));
    EXPECT_THAT(desktop.started, IsEmpty());

    desktop.queueStartError("Keine Berechtigung");
    // The fallback also passes on the name as it is spelled on disk. Its start error is shown, and
    // the pointer must be back to the default afterwards.
    ViewFile(desktop, dir.file("BRIEF.TXT"));
    EXPECT_EQ(desktop.edited.back(), dir.file("brief.txt"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Keine Berechtigung");
    EXPECT_EQ(boxes()[0].style, box::Plain);
    EXPECT_EQ(boxes()[0].title, "");
    EXPECT_EQ(desktop.pointers.back(), PointerDefault);
}

} // namespace
} // namespace zifran
