// The reader and the key commands against the real console, the PGP stand-in
// and gpg1, in a PGP directory and a program directory with blanks and umlauts.
#include "keys/key_commands.h"
#include "keys/key_reader.h"
#include "pgp/batch_files.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "platform/words.h"
#include "support/pgp_install.h"
#include "support/temp_dir.h"
#include "tools/pgp/standin_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace zifran {
namespace {

using standin::test::Keys;
using standin::test::Outcome;
using standin::test::RunOptions;
using standin::test::RunProgram;
using test::modeOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Starts each command line as the terminal would, but without one: the
// console runs the batch file and the test waits for it.
class ConsoleDesktop : public ScriptedDesktop {
public:
    explicit ConsoleDesktop(std::string pgpDir) : m_pgpDir(std::move(pgpDir)) {}

    // Records the command line through the base class, then runs the console and waits until it
    // has ended. So when readKeyRing returns, the listing is already written. A missing batch file
    // gives an error text and no console run; a console that fails still counts as started, and
    // its exit code is found in consoleRuns.
    std::string startProgram(const Command& command) override
    {
        ScriptedDesktop::startProgram(command);
        if (!fs::isRegularFile(command.program))
            return "Datei nicht gefunden";
        std::vector<std::string> argv{ZIFRAN_BIN_DIR "/zifran-console", command.program};
        argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
        RunOptions options;
        options.env["PGPPATH"] = m_pgpDir;
        consoleRuns.push_back(RunProgram(argv, options));
        return {};
    }

    // One outcome for each batch file that was run, in order. A start refused for a missing file
    // adds to started but not here, so the two can differ in length.
    std::vector<Outcome> consoleRuns;

private:
    std::string m_pgpDir;
};

class KeyRingEndToEnd : public testing::Test {
protected:
    KeyRingEndToEnd()
    {
        // The order matters: setup-pgp-dir prepares the directory, the test rings are copied into
        // it, and the program directory is then made for that path.
        state.pgpDir = dir.mkdir("Mail PGP/jürgen");
        const Outcome setup = RunProgram({ZIFRAN_BIN_DIR "/setup-pgp-dir", state.pgpDir});
        EXPECT_EQ(setup.exitCode, 0) << setup.err;
        Keys::get().copyRingsTo(state.pgpDir);
        state.programDir = test::MakeProgramDir(dir, state.pgpDir);
        state.iniFile = state.programDir + "zifran.ini";
    }

    // IDs in upper case, as the listing gives them. The names have to be in the ring's order,
    // because the tests compare whole lists.
    std::vector<std::string> shortIds(std::initializer_list<const char*> names) const
    {
        std::vector<std::string> ids;
        for (const char* n : names)
            ids.push_back(text::toUpper(Keys::get().shortId(n)));
        return ids;
    }
    // Overwrites config.txt in the PGP directory; the next console run picks up the language.
    void setLanguage(const std::string& language) const
    {
        dir.write("Mail PGP/jürgen/config.txt", "VERBOSE = 1\r\nLANGUAGE = " + language + "\r\n");
    }

    test::TempDir dir{"zifran-keys-e2e"};
    AppState state;
    // The path is written out because state.pgpDir gets its value only in the constructor body,
    // after this member has been built. dir is declared first, so its path is available.
    ConsoleDesktop desktop{dir.path() + "Mail PGP/jürgen/"};
    KeyReader reader{state, desktop};
    KeyListView view;
};

TEST_F(KeyRingEndToEnd, FirstReadListsTheRingThroughTheConsoleTheSecondShowsItsKeys)
{
    reader.readKeyRing(view, "");
    ASSERT_EQ(desktop.started.size(), 1u);
    EXPECT_EQ(desktop.started[0], state.programDir + "keyliste.bat PUBRING");
    // The console has already finished and the listing is on disk, yet the lists stay empty: the
    // read that starts a listing does not go on to show it.
    EXPECT_THAT(view.liste, IsEmpty());
    ASSERT_EQ(desktop.consoleRuns.size(), 1u);
    EXPECT_EQ(desktop.consoleRuns[0].exitCode, 0) << desktop.consoleRuns[0].out << desktop.consoleRuns[0].err;

    reader.readKeyRing(view, view.keytext);
    EXPECT_EQ(desktop.started.size(), 1u) << "the fresh listing needs no second run";
    EXPECT_EQ(view.liste2, shortIds({"anna", "bernd", "carl"}));
    ASSERT_EQ(view.liste.size(), 3u);
    // Cuts off the date, ten characters such as 1996/01/18, since the test does not fix when the
    // keys were made.
    EXPECT_EQ(view.liste[0].substr(0, view.liste[0].size() - 10),
              "Anna Arbeit <anna@work.example>  1024/" + view.liste2[0] + " ");
    // Anna's other user ID stands on a line of its own and adds nothing.
    EXPECT_THAT(test::readBytes(state.programDir + "PUBRING.key"),
                HasSubstr("      Anna \xc3\x84pfel <anna@example.org>\n"));
    EXPECT_EQ(view.keyCount, "3");
    EXPECT_THAT(desktop.boxes, IsEmpty());

    // The listing is private, also one an older run left readable.
    const std::string listing = state.programDir + "PUBRING.key";
    EXPECT_EQ(modeOf(listing), 0600u);
    ::chmod(listing.c_str(), 0644);
    // Reading an existing listing also has to narrow its mode back to 0600; the listing is still
    // fresh, so no console run does it.
    reader.readKeyRing(view, view.keytext);
    EXPECT_EQ(modeOf(listing), 0600u);
}

TEST_F(KeyRingEndToEnd, ListingOfTheRingIsMadeAnewOnceTheSetUpHasRenewedPgpExe)
{
    reader.readKeyRing(view, "");
    reader.readKeyRing(view, "");
    ASSERT_EQ(desktop.started.size(), 1u);
    ASSERT_EQ(view.liste2.size(), 3u);

    // A second run of the set-up replaces pgp.exe but not the ring, so the recorded program no
    // longer matches.
    const Outcome setup = RunProgram({ZIFRAN_BIN_DIR "/setup-pgp-dir", state.pgpDir});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    reader.readKeyRing(view, "");
    EXPECT_EQ(desktop.started.size(), 2u) << "the ring is unchanged, but its PGP program is not";
    EXPECT_THAT(view.liste, IsEmpty());
    reader.readKeyRing(view, "");
    EXPECT_EQ(desktop.started.size(), 2u) << "the new program's listing is fresh";
    EXPECT_EQ(view.liste2, shortIds({"anna", "bernd", "carl"}));
}

TEST_F(KeyRingEndToEnd, GermanListingGivesTheSameEntries)
{
    setLanguage("de");
    reader.readKeyRing(view, "");
    reader.readKeyRing(view, "");
    const std::string listing = test::readBytes(state.programDir + "PUBRING.key");
    // German key lines begin with byte 0x94 and "ff" in place of "pub". The literal is split
    // because both f would otherwise be read as hex digits.
    EXPECT_THAT(listing, HasSubstr("\n\x94"
                                   "ff  1024/"));
    EXPECT_EQ(view.liste2, shortIds({"anna", "bernd", "carl"}));
    EXPECT_THAT(view.liste[2], HasSubstr("Carl Clever <carl@example.org>  1024/"));
}

TEST_F(KeyRingEndToEnd, ChangedRingIsListedAnewAndAKeyMovesToAnotherRing)
{
    reader.readKeyRing(view, "");
    reader.readKeyRing(view, "");
    ASSERT_EQ(view.liste2.size(), 3u);
    KeyFileDialogs dialogs(desktop, state);
    CommandHandover handover(desktop, state.programDir);

    // Extract Bernd from the ring shown into a key file, then add it to another ring.
    const std::string bernd = "0x" + view.liste2[1] + " ";
    const std::string keyFile = dir.mkdir("Ablage mit Blank") + "bernd.asc";
    desktop.queueFileName(keyFile);
    RunKeyCommand(2, {bernd, state.ringPath, true}, desktop, dialogs, handover);
    ASSERT_TRUE(test::fileExists(keyFile)) << desktop.consoleRuns.back().out << desktop.consoleRuns.back().err;

    const std::string other = state.pgpDir + "freunde.pgp";
    // Creates an empty ring for the add command to fill.
    std::fclose(std::fopen(other.c_str(), "wb"));
    desktop.queueFileName(keyFile);
    RunKeyCommand(1, {"", other, true}, desktop, dialogs, handover);
    EXPECT_THAT(desktop.started.back(), HasSubstr("dospgp.bat -ka \"" + keyFile + "\" \"" + other + "\""));

    reader.readKeyRing(view, other);
    EXPECT_THAT(desktop.started.back(), testing::EndsWith("keyliste.bat freunde"));
    reader.readKeyRing(view, other);
    EXPECT_EQ(view.liste2, shortIds({"bernd"})) << desktop.consoleRuns.back().out;
    EXPECT_THAT(view.liste[0], HasSubstr("Bernd Brot"));
    EXPECT_EQ(state.ringPath, text::toUpper(other));

    // Removing a key makes the public ring newer than its listing.
    const size_t runs = desktop.started.size();
    // Called directly, past the reader and its desktop, so started does not grow; the two y lines
    // answer the program's questions.
    Outcome removed =
        RunProgram({ZIFRAN_BIN_DIR "/zifran-pgp", "-kr", "0x" + view.liste2[0], other},
                   {.cwd = state.pgpDir, .stdinText = "y\ny\n", .passFd = {}, .env = {{"PGPPATH", state.pgpDir}}});
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    const std::string listing = state.programDir + "freunde.key";
    // Dates the listing to second 1000, because the ring may have changed within the same second
    // in which its listing was written.
    const timespec older[2] = {{0, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, listing.c_str(), older, 0);
    reader.readKeyRing(view, other);
    EXPECT_EQ(desktop.started.size(), runs + 1);
    // The new listing has no key line, so this read shows the message and deletes the file.
    reader.readKeyRing(view, other);
    EXPECT_THAT(view.liste, IsEmpty()) << "the ring is empty now";
    ASSERT_FALSE(desktop.boxes.empty());
    EXPECT_THAT(desktop.boxes.back().text, HasSubstr("enthält entweder keine öffentlichen Schlüssel"));
    EXPECT_FALSE(test::fileExists(listing));
}

} // namespace
} // namespace zifran
