/*
 * Tests the bar's logic without real windows: MainBar gets a ScriptedDesktop and callbacks that
 * write into the same log, so the order of hiding, showing, starting and quitting can be compared
 * as one list. The fixture registers a hide callback for each task window and hands the bar its
 * show callbacks and settings. Tests queue dialog answers or start errors, press a button through
 * click() or mouseDown(), then look at the log, the boxes and the stored program.
 */
#include "app/main_bar.h"
#include "app/word_processor.h"
#include "platform/process.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

class MainBarTest : public testing::Test {
protected:
    MainBarTest() : settings(dir.path() + "zifran.ini")
    {
        state.programDir = dir.path();
        // The position in this list is the TaskWindow value, so it has to follow that enum's
        // order; otherwise the log would name the wrong window.
        const char* names[] = {"decrypt", "encrypt", "review", "settings", "keylist", "keys"};
        for (int i = 0; i < TaskWindowCount; ++i)
            tasks.registerWindow(static_cast<TaskWindow>(i),
                                 [this, name = std::string(names[i])] { desktop.log.push_back("hide " + name); });
        BarWindows windows;
        windows.showEncrypt = note("show encrypt");
        windows.showDecrypt = note("show decrypt");
        windows.showReview = note("show review");
        windows.showKeys = note("show keys");
        windows.showSettings = note("show settings");
        windows.showAbout = note("show about");
        windows.stopTooltips = note("stop tooltips");
        // Looks at the directory at the moment of quitting, not afterwards, which proves that the
        // files are deleted before the quit callback runs.
        windows.quit = [this] {
            desktop.log.push_back("quit");
            filesAtQuit = test::fileExists(dir.file("empfang.lst")) || test::fileExists(dir.file("ablage.txt")) ||
                          test::fileExists(dir.file("ablage.asc"));
        };
        bar.setWindows(std::move(windows));
        bar.setSettings(settings);
    }

    // Takes the text by value because the returned callback outlives this call; this stays valid
    // since the fixture owns the bar that holds the callbacks.
    std::function<void()> note(std::string what)
    {
        return [this, what] { desktop.log.push_back(what); };
    }

    // The script needs its execute bits, as the bar refuses a chosen file that cannot run.
    std::string program(const std::string& name)
    {
        const std::string path = dir.write(name, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string stored() const { return settings.readStringSetting("Zifran", "Textverarbeitung"); }

    // Declaration order counts: settings is built from dir, and bar refers to state, desktop and
    // tasks, so it comes after them and is destroyed before them.
    test::TempDir dir{"zifran-bar"};
    AppState state;
    ScriptedDesktop desktop;
    TaskWindows tasks;
    Settings settings;
    MainBar bar{state, desktop, tasks, {}};
    // Starts as true, so that the quit test fails if the callback is never called.
    bool filesAtQuit = true;
};

struct DispatchCase {
    int index;
    std::vector<std::string> log;
};

// Buttons 0 to 4 first hide the task windows whose flag is on, in enum order, then show their own;
// buttons 5 to 9 hide nothing. The show callbacks here just log, so the flags also tell that
// click() hides windows but does not mark the new one as open.
TEST_F(MainBarTest, EachButtonHidesTheFlaggedTaskWindowsAndOpensItsOwn)
{
    const std::string writer = program("schreiber");
    settings.writeSetting("Zifran", "Textverarbeitung", writer);
    const std::vector<std::string> hides = {"hide decrypt", "hide encrypt", "hide keys"};
    auto with = [&hides](std::vector<std::string> tail) {
        std::vector<std::string> all = hides;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const DispatchCase cases[] = {
        {0, with({"show encrypt"})},     {1, with({"show decrypt"})},  {2, with({"show review"})},
        {3, with({"show keys"})},        {4, with({"show settings"})}, {5, {"editTextFile "}},
        {6, {"startProgram " + writer}}, {7, {"showHelp 3 0"}},        {8, {"show about"}},
        {9, {"stop tooltips", "quit"}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.index));
        desktop.log.clear();
        // Review and key list flags are off: those windows are never hidden.
        tasks.setOpen(TaskWindow::Encrypt, true);
        tasks.setOpen(TaskWindow::Decrypt, true);
        tasks.setOpen(TaskWindow::KeyManagement, true);
        bar.click(BarButtonAt(c.index));
        EXPECT_THAT(desktop.log, ElementsAreArray(c.log));
        // Derived from the expected log. Button 9 has two entries as well, so the length alone
        // would not do; its first entry is not a hide.
        const bool hid = c.log.size() > 1 && c.log.front() == "hide decrypt";
        EXPECT_EQ(tasks.isOpen(TaskWindow::Encrypt), !hid);
        EXPECT_EQ(tasks.isOpen(TaskWindow::KeyManagement), !hid);
        // After buttons 5 to 9 the flags are still on. Clearing them logs more hides, which the
        // next round wipes before it clicks.
        tasks.hideTaskWindows();
    }
    EXPECT_EQ(desktop.helps.front().helpFile, dir.file("zifran.hlp"));
}

// Hiding also clears the flag, so the second click finds nothing open and logs its show alone. A
// window without a callback must not fail either.
TEST_F(MainBarTest, HidingTwiceHidesNothingMoreAndUnregisteredWindowsOnlyLoseTheirFlag)
{
    TaskWindows bare;
    bare.setOpen(TaskWindow::Settings, true);
    bare.hideTaskWindows();
    EXPECT_FALSE(bare.isOpen(TaskWindow::Settings));

    tasks.setOpen(TaskWindow::Review, true);
    bar.click(BarButton::Decrypt);
    bar.click(BarButton::Encrypt);
    EXPECT_THAT(desktop.log, ElementsAre("hide review", "show decrypt", "show encrypt"));
}

// The part from the caret on stands for the file and is dropped: "gedit ^.txt" starts as "gedit ".
// With an association set, the desktop's own editing call is not used.
TEST_F(MainBarTest, TextEditorIsTheProgramAssociatedWithTxt)
{
    desktop.setAssociation("txt", "gedit ^.txt");
    bar.click(BarButton::TextEditor);
    EXPECT_THAT(desktop.started, ElementsAre("gedit "));
    EXPECT_THAT(desktop.edited, IsEmpty());
}

TEST_F(MainBarTest, TextEditorFailureShowsTheSystemTextWithHourglassAround)
{
    desktop.queueStartError("Datei oder Verzeichnis nicht gefunden");
    bar.click(BarButton::TextEditor);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Datei oder Verzeichnis nicht gefunden");
    EXPECT_EQ(desktop.boxes[0].style, box::Plain);
    // The pointer must return to normal although the start failed.
    EXPECT_THAT(desktop.pointers, ElementsAre(PointerHourglass, PointerDefault));
}

// The first click stores the choice without starting it; the second starts it without asking. The
// filter is a list of pairs, label and pattern separated by bars, here three of them.
TEST_F(MainBarTest, WordProcessorIsChosenOnFirstClickAndStartsOnTheNext)
{
    const std::string writer = program("schreiber");
    const std::string home = dir.mkdir("home");
    desktop.setEnvironment("HOME", home);
    desktop.queueFileName(writer);
    bar.click(BarButton::WordProcessor);
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_EQ(stored(), writer);

    ASSERT_EQ(desktop.dialogs.size(), 1u);
    const FileDialogRequest& r = desktop.dialogs[0];
    EXPECT_EQ(r.title, "Bevorzugte Textverarbeitung angeben");
    EXPECT_EQ(r.filter, "Programme|*|AppImages (*.AppImage)|*.AppImage|Shell-Skripte (*.sh)|*.sh|");
    EXPECT_EQ(r.initialName, "*");
    EXPECT_EQ(r.initialDir, home) << "where the user's own things are, not among the system's programs";
    EXPECT_EQ(r.defaultExt, "");
    EXPECT_EQ(r.helpContext, 80);
    EXPECT_TRUE(r.fileMustExist);

    bar.click(BarButton::WordProcessor);
    EXPECT_THAT(desktop.started, ElementsAre(writer));
    EXPECT_EQ(desktop.dialogs.size(), 1u);
}

// The steps change one condition at a time: no Applications folder gives the home directory,
// creating it gives that folder, and a stored program or an unknown home gives an empty directory.
TEST(WordProcessorDialogTest, StartsInTheUsersProgramFolderOnlyWhileNoneIsStored)
{
    test::TempDir home{"zifran-home"};
    EXPECT_EQ(WordProcessorDialog("", home.path()).initialDir, home.path());
    const std::string applications = home.mkdir("Applications");
    EXPECT_EQ(WordProcessorDialog("", home.path()).initialDir, applications);
    EXPECT_EQ(WordProcessorDialog("/usr/bin/schreiber", home.path()).initialDir, "") << "the stored program's own";
    EXPECT_EQ(WordProcessorDialog("", "").initialDir, "");
}

// The ö must become Ö, so upper-casing has to handle more than ASCII. The cancelled second answer
// is what ends the loop of message and dialog, and nothing is stored.
TEST_F(MainBarTest, MissingProgramIsReportedInUpperCaseAndTheDialogReopensUntilCancel)
{
    desktop.queueFileName("/nicht/da/Schöne Schrift.exe");
    desktop.queueFileName(std::nullopt);
    bar.click(BarButton::WordProcessor);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text,
              "Das Programm /NICHT/DA/SCHÖNE SCHRIFT.EXE wurde nicht gefunden.\r\nBitte korrigieren.");
    EXPECT_EQ(desktop.boxes[0].style.value(), 48);
    EXPECT_EQ(desktop.boxes[0].title, "Textverarbeitung");
    EXPECT_EQ(desktop.dialogs.size(), 2u);
    EXPECT_EQ(stored(), "");
    EXPECT_THAT(desktop.started, IsEmpty());
}

// Mouse button 2 is the right one, 1 the left. Choosing replaces the stored program but does not
// start it: the list of started programs holds just the one from the later click.
TEST_F(MainBarTest, RightClickAlwaysChoosesAndCancelKeepsTheStoredProgram)
{
    const std::string writer = program("schreiber");
    settings.writeSetting("Zifran", "Textverarbeitung", writer);
    desktop.queueFileName(std::nullopt);
    bar.mouseDown(BarButton::WordProcessor, 2);
    EXPECT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(stored(), writer);

    // Other buttons and mouse buttons do not choose.
    bar.mouseDown(BarButton::WordProcessor, 1);
    bar.mouseDown(BarButton::TextEditor, 2);
    EXPECT_EQ(desktop.dialogs.size(), 1u);

    const std::string other = program("anderer");
    desktop.queueFileName(other);
    bar.mouseDown(BarButton::WordProcessor, 2);
    EXPECT_EQ(stored(), other);
    bar.click(BarButton::WordProcessor);
    EXPECT_THAT(desktop.started, ElementsAre(other));
}

TEST_F(MainBarTest, AFileThatCannotRunIsRefusedAndNotStored)
{
    const std::string writer = program("schreiber");
    settings.writeSetting("Zifran", "Textverarbeitung", writer);
    // Written without execute bits, so the file exists but cannot run. That gives a different
    // message from a missing one, and the dialog opens again.
    const std::string letter = dir.write("brief.txt", "Hallo");
    desktop.queueFileName(letter);
    desktop.queueFileName(std::nullopt);
    bar.mouseDown(BarButton::WordProcessor, 2);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text,
              "Die Datei " + letter + " ist kein ausführbares Programm.\r\nBitte ein Programm wählen.");
    EXPECT_EQ(stored(), writer);
    ASSERT_EQ(desktop.dialogs.size(), 2u);
    EXPECT_EQ(desktop.dialogs[1].initialDir, "") << "a stored program's own directory is kept";
}

// An answer with a wildcard is no program name, so the stored one stands in for it and is saved
// again without its leading blanks. No message appears, and one queued answer is enough.
TEST_F(MainBarTest, WildcardAnswerKeepsTheStoredCandidate)
{
    const std::string writer = program("schreiber");
    settings.writeSetting("Zifran", "Textverarbeitung", "  " + writer);
    desktop.queueFileName("*.exe");
    bar.mouseDown(BarButton::WordProcessor, 2);
    EXPECT_THAT(desktop.boxes, IsEmpty());
    EXPECT_EQ(stored(), writer);
}

TEST_F(MainBarTest, ProgramPathWithBlanksStartsAsOneProgramAndFailuresAreSilent)
{
    dir.mkdir("Meine  Programme");
    const std::string writer = program("Meine  Programme/schreib prog");
    settings.writeSetting("Zifran", "Textverarbeitung", writer);
    bar.click(BarButton::WordProcessor);
    ASSERT_EQ(desktop.started.size(), 1u);
    // Plans the launch of the recorded command to see what would run. The path has two blanks in a
    // row and another in the file name; splitting at blanks would give several arguments instead
    // of one.
    const std::vector<std::string> argv = planLaunch(desktop.commands[0], {{}, "/usr/bin", "/console", {}});
    EXPECT_THAT(argv, ElementsAre(writer));

    // A stored command line with arguments runs as written.
    settings.writeSetting("Zifran", "Textverarbeitung", "nicht-da --neu");
    desktop.queueStartError("Datei oder Verzeichnis nicht gefunden");
    bar.click(BarButton::WordProcessor);
    EXPECT_EQ(desktop.started.back(), "nicht-da --neu");
    EXPECT_THAT(desktop.boxes, IsEmpty());
}

// Sets up files of both kinds: those that quitting must delete and those that it must keep. The
// callback's check leaves out ablage.txt.tmp, so that one is looked for separately.
TEST_F(MainBarTest, QuitStopsTooltipsThenDeletesTheTransferFilesAndKeepsBatchFilesAndListings)
{
    // ablage.asc: clear-signed, the plain text itself. ablage.pgp is binary ciphertext, the only form of its result.
    for (const char* name : {"empfang.lst", "ablage.txt", "ablage.txt.tmp", "ablage.asc", "ablage.pgp", "dospgp.bat",
                             "keyliste.bat", "pubring.key", "ring2.key"})
        dir.write(name, "x\r\n");
    bar.click(BarButton::Quit);
    EXPECT_THAT(desktop.log, ElementsAre("stop tooltips", "quit"));
    EXPECT_FALSE(filesAtQuit);
    EXPECT_FALSE(test::fileExists(dir.file("ablage.txt.tmp"))) << "a killed write's plain text";
    for (const char* kept : {"ablage.pgp", "dospgp.bat", "keyliste.bat", "pubring.key", "ring2.key"})
        EXPECT_TRUE(test::fileExists(dir.file(kept))) << kept;

    // Nothing to delete is no error.
    bar.quitProgram();
    EXPECT_THAT(desktop.log, ElementsAre("stop tooltips", "quit", "stop tooltips", "quit"));
}

} // namespace
} // namespace zifran
