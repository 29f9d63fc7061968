/*
 * Checks the key commands at three levels: the argument text composed for a command number, the
 * table that gives each number its caption and option, and a whole run against a scripted desktop.
 * In a run the key and ring fields are checked first, then a key file is asked for where the
 * command needs one, and then the arguments are either started through dospgp.bat or handed to the
 * review callback. The desktop records boxes, dialogs and started programs, and most run tests
 * compare those records as a whole.
 */
#include "keys/key_commands.h"
#include "platform/file_system.h"
#include "support/scripted_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string kRing = "/home/anna/.pgp/PUBRING.PGP";
const std::string kFile = "/home/anna/schluessel.asc";

TEST(ComposeKeyArguments, TheWholeCommandTable)
{
    // An empty ring still leaves the blank that stands before it, so the expected text ends in a
    // blank: command 4 without a ring gives "-kr 0x12345678 ". Command 3 takes no ring at all, and
    // command 7 writes "" for the key even when one is given. Numbers outside 1 to 11 give an
    // empty text.
    struct Case {
        int index;
        std::string key, ring, file;
        std::string arguments;
    } cases[] = {
        {1, "", kRing, kFile, "-ka /home/anna/schluessel.asc /home/anna/.pgp/PUBRING.PGP"},
        {1, "", "", kFile, "-ka /home/anna/schluessel.asc "},
        {2, "0x12345678", kRing, kFile, "-kx 0x12345678 /home/anna/schluessel.asc /home/anna/.pgp/PUBRING.PGP"},
        {2, "0x12345678", "", kFile, "-kx 0x12345678 /home/anna/schluessel.asc "},
        {3, "0x12345678", kRing, "", "-ks 0x12345678"},
        {4, "0x12345678", kRing, "", "-kr 0x12345678 /home/anna/.pgp/PUBRING.PGP"},
        {4, "0x12345678", "", "", "-kr 0x12345678 "},
        {4, "", kRing, "", "-kr  /home/anna/.pgp/PUBRING.PGP"},
        {5, "0x12345678", kRing, "", "-kvc 0x12345678 /home/anna/.pgp/PUBRING.PGP"},
        {5, "Anna", "", "", "-kvc Anna "},
        {6, "0x12345678", kRing, "", "-krs 0x12345678 /home/anna/.pgp/PUBRING.PGP"},
        {6, "0x12345678", "", "", "-krs 0x12345678 "},
        {7, "0x12345678", kRing, "", "-kvv \"\" /home/anna/.pgp/PUBRING.PGP"},
        {8, "", kRing, "", "-kc \"\" /home/anna/.pgp/PUBRING.PGP"},
        {9, "0x12345678", kRing, kFile, "-h"},
        {10, "", "", "", "-kg"},
        {11, "0x12345678", kRing, "", "-ke 0x12345678 /home/anna/.pgp/PUBRING.PGP"},
        {11, "0x12345678", "", "", "-ke 0x12345678 "},
        // Blanks inside a path or a user ID keep it one word.
        {4, "Anna \xc3\x84pfel", "/home/anna/Mail PGP/pubring.pgp", "",
         "-kr \"Anna \xc3\x84pfel\" \"/home/anna/Mail PGP/pubring.pgp\""},
        {1, "", "/home/anna/Mail PGP/ring.pgp", "/home/anna/Meine Schlüssel/neu.asc",
         "-ka \"/home/anna/Meine Schlüssel/neu.asc\" \"/home/anna/Mail PGP/ring.pgp\""},
        {8, "", "\"/a b/ring.pgp\"", "", "-kc \"\" \"/a b/ring.pgp\""},
        {0, "x", kRing, "", ""},
        {12, "x", kRing, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeKeyArguments(c.index, c.key, c.ring, c.file), c.arguments) << c.index << " " << c.arguments;
}

TEST(KeyCommandTable, ButtonsInFrameOrderWithTheirOptions)
{
    // The table is in display order, which is not the order of the numbers: its second entry is
    // command 4. A command therefore has to be looked up with FindKeyCommand and not by its
    // position.
    std::vector<int> order;
    for (const KeyCommand& c : kKeyCommands)
        order.push_back(c.index);
    EXPECT_THAT(order, ElementsAre(1, 4, 2, 5, 3, 6, 7, 8, 9, 10, 11));
    EXPECT_STREQ(FindKeyCommand(11)->caption, "User ID / Mantra editieren");
    EXPECT_STREQ(FindKeyCommand(8)->option, "-kc");
    // A number without an entry gives a null pointer, so the result needs a check wherever the
    // number may be out of range.
    EXPECT_EQ(FindKeyCommand(0), nullptr);
}

// GoogleTest builds a new fixture for each test, so the desktop's records and the shown list start
// out fresh. The desktop and the state are declared above the dialogs and the handover because
// members are initialised in that order and the later two are built from the earlier ones.
class RunKeyCommandTest : public testing::Test {
protected:
    RunKeyCommandTest()
    {
        // The folder is set so that the dialog test can show it is not proposed: initialDir stays
        // empty there all the same.
        state.pgpDir = "/home/anna/Mail PGP/";
        state.programDir = "/opt/zifran/";
    }
    // Running directly is the default; passing false sends the arguments to the review callback
    // instead of starting a program.
    void run(int index, std::string idText, std::string keytext, bool runDirectly = true)
    {
        RunKeyCommand(index, {std::move(idText), std::move(keytext), runDirectly}, desktop, dialogs, handover);
    }

    AppState state;
    ScriptedDesktop desktop;
    KeyFileDialogs dialogs{desktop, state};
    std::vector<std::string> shown;
    // The callback stands for the review window and only collects the arguments, so a test can
    // tell a command that was shown from one that was started.
    CommandHandover handover{desktop, "/opt/zifran/", [this](const std::string& a) { shown.push_back(a); }};
};

TEST_F(RunKeyCommandTest, PickedKeyLosesItsTrailingBlankAndRunsThroughDospgp)
{
    // The blank after the key ID is what KeyList::references() leaves behind each key. It has to
    // go before the arguments are composed, or the key would count as a word with a blank in it
    // and be quoted.
    run(4, "0x12345678 ", kRing);
    run(3, "0x12345678 ", kRing);
    run(7, "", kRing);
    run(9, "", "");
    run(10, "", "");
    EXPECT_THAT(desktop.started, ElementsAre("/opt/zifran/dospgp.bat -kr 0x12345678 /home/anna/.pgp/PUBRING.PGP",
                                             "/opt/zifran/dospgp.bat -ks 0x12345678",
                                             "/opt/zifran/dospgp.bat -kvv \"\" /home/anna/.pgp/PUBRING.PGP",
                                             "/opt/zifran/dospgp.bat -h", "/opt/zifran/dospgp.bat -kg"));
    // Commands 9 and 10 run with both fields empty, so neither may ask for a key or a ring.
    EXPECT_THAT(desktop.boxes, IsEmpty());
}

TEST_F(RunKeyCommandTest, ATypedTildeIsTheHomeDirectory)
{
    desktop.setEnvironment("HOME", "/home/anna");
    run(7, "", "~/.pgp/PUBRING.PGP");
    // Only a tilde directly followed by a slash is replaced by HOME. "~anna/" is taken as an
    // ordinary relative path, and its expected value is computed here because it depends on the
    // working directory.
    run(7, "", "~anna/PUBRING.PGP");
    EXPECT_THAT(desktop.started, ElementsAre("/opt/zifran/dospgp.bat -kvv \"\" /home/anna/.pgp/PUBRING.PGP",
                                             "/opt/zifran/dospgp.bat -kvv \"\" " + fs::absolute("~anna/PUBRING.PGP")));
}

TEST_F(RunKeyCommandTest, ShowModeGoesToTheReviewWindowOnly)
{
    run(5, "0x12345678", kRing, false);
    EXPECT_THAT(shown, ElementsAre("-kvc 0x12345678 /home/anna/.pgp/PUBRING.PGP"));
    EXPECT_THAT(desktop.started, IsEmpty());
}

TEST_F(RunKeyCommandTest, EmptyFieldsStopWithTheirMessage)
{
    const std::string keyNeeded =
        "messageBox 48 Schlüssel: Bitte geben Sie zunächst einen Schlüssel ein oder wählen Sie einen aus der Liste.";
    const std::string ringNeeded =
        "messageBox 48 Schlüsselbund: Bitte öffnen Sie zunächst den gewünschten Schlüsselbund.";
    // These commands need a key, and the ring is filled in so that only the missing key can stop
    // them. The log is cleared before each run because ElementsAre compares all of it.
    for (int index : {2, 3, 4, 5, 6, 11}) {
        desktop.log.clear();
        run(index, "", kRing);
        EXPECT_THAT(desktop.log, ElementsAre(keyNeeded)) << index;
        // Blanks alone name no key: passed on, the ring would take the key's place.
        desktop.log.clear();
        run(index, "   ", kRing);
        EXPECT_THAT(desktop.log, ElementsAre(keyNeeded)) << index;
    }
    // These two work on the whole ring, so here the ring is the required field, and a key that is
    // given does not make up for it.
    for (int index : {7, 8}) {
        desktop.log.clear();
        run(index, "0x12345678", "  ");
        EXPECT_THAT(desktop.log, ElementsAre(ringNeeded)) << index;
    }
    EXPECT_THAT(desktop.started, IsEmpty());
    // Command 2 is among those tried above and would otherwise ask for a target file.
    EXPECT_THAT(desktop.dialogs, IsEmpty()) << "the check comes before the file dialog";
}

// Key files are chosen where the user's files are (no folder of ours: the
// desktop's rule); keys to add are offered as armoured files first.
TEST_F(RunKeyCommandTest, KeyFileDialogOpensWhereTheUsersFilesAreAndKeepsTheLastName)
{
    // One answer is queued before each run, and an empty optional stands for Cancel. The cancelled
    // run leaves its dialog in the log with no startProgram line after it.
    desktop.queueFileName("/home/anna/Downloads/bernd.asc");
    run(1, "", "");
    desktop.queueFileName(std::nullopt);
    run(2, "0x12345678", kRing);
    desktop.queueFileName("/tmp/export.pgp");
    run(2, "0x12345678", kRing);
    ASSERT_EQ(desktop.dialogs.size(), 3u);
    // The ring is empty in the first run, yet the started command has no blank at its end, unlike
    // the text ComposeKeyArguments gives for the same input.
    EXPECT_THAT(desktop.log, ElementsAre("openFileDialog Schlüsseldatei zum Hinzufügen auswählen",
                                         "startProgram /opt/zifran/dospgp.bat -ka /home/anna/Downloads/bernd.asc",
                                         "saveFileDialog Zieldatei für Extrahieren auswählen",
                                         "saveFileDialog Zieldatei für Extrahieren auswählen",
                                         "startProgram /opt/zifran/dospgp.bat -kx 0x12345678 /tmp/export.pgp "
                                         "/home/anna/.pgp/PUBRING.PGP"));
    const FileDialogRequest& first = desktop.dialogs[0];
    EXPECT_EQ(first.filter, "ASCII Dateien (*.asc)|*.asc|PGP Dateien (*.pgp)|*.pgp|"
                            "GnuPG Dateien (*.gpg)|*.gpg|Alle Dateien (*.*)|*.*");
    EXPECT_EQ(first.defaultExt, "pgp");
    EXPECT_EQ(first.initialName, "*.pgp");
    EXPECT_EQ(first.initialDir, "");
    EXPECT_EQ(desktop.dialogs[1].filter, "PGP Dateien (*.pgp)|*.pgp|Alle Dateien (*.*)|*.*|"
                                         "ASCII Dateien (*.asc)|*.asc|GnuPG Dateien (*.gpg)|*.gpg");
    EXPECT_EQ(desktop.dialogs[1].initialDir, "");
    EXPECT_EQ(first.helpContext, 51);
    EXPECT_FALSE(first.fileMustExist);
    // Only the file name is carried over, from the dialog for adding to the one for extracting;
    // the folder it was picked in is not, as the empty initialDir shows.
    EXPECT_EQ(desktop.dialogs[1].initialName, "bernd.asc");
    EXPECT_EQ(desktop.dialogs[2].initialName, "bernd.asc") << "Cancel keeps the proposal";
}

} // namespace
} // namespace zifran
