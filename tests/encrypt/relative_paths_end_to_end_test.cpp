// A relative name means the file beside Zifran, not the one of that name in
// the PGP directory where dospgp.bat runs PGP: through the real console and
// stand-in, with a decoy of the same name in the PGP directory.
#include "launch/clipboard_bridge.h"
#include "encrypt/compose_encrypt.h"
#include "keys/key_commands.h"
#include "pgp/batch_files.h"
#include "platform/process.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/pgp_install.h"
#include "tools/pgp/standin_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace zifran {
namespace {

using standin::test::Gpg1;
using standin::test::Keys;
using standin::test::Outcome;
using standin::test::PgpDir;
using standin::test::RunOptions;
using standin::test::RunProgram;
using test::fileExists;
using test::readBytes;
using test::TempDir;
using testing::HasSubstr;
using testing::Not;

const std::string kDecoy = "Köder im PGP-Verzeichnis\r\n";

// The 0x prefix makes PGP take the name as a key ID instead of searching user IDs for it.
std::string id(const char* name)
{
    return "0x" + Keys::get().shortId(name);
}

// Keeps two directories apart: here is the current directory of both the test process and the
// started console, while pgp is where PGPPATH points. A name resolved against the wrong one
// therefore lands on a different file.
class RelativePaths : public testing::Test {
protected:
    RelativePaths()
    {
        settings.writeSetting("Einstellungen", "Empfängerliste", "-1");
        state.pgpDir = pgp.path();
        state.programDir = programDir;
        m_cwd = std::filesystem::current_path();
        std::filesystem::current_path(here.path());
    }
    // The destructor body runs before the members are destroyed, so the process has already left
    // here when that TempDir goes away. The current directory is process-wide and would otherwise
    // leak into later tests.
    ~RelativePaths() override { std::filesystem::current_path(m_cwd); }

    // What the runner was asked to start, run by the console as the terminal would.
    Outcome runStarted(const RunOptions& extra = {})
    {
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value; the early return below stands in for it.
        EXPECT_EQ(desktop.started.size(), 1u);
        if (desktop.started.empty())
            return {};
        const std::vector<std::string> console = test::ConsolePart(desktop.commands.back());
        // Emptied so that the next row's call again finds exactly one start.
        desktop.started.clear();
        RunOptions options = extra;
        // Set after copying extra, so these three values win over whatever the caller passed for
        // them.
        options.cwd = here.path();
        options.env["PGPPATH"] = pgp.path();
        options.env["PGPPASS"] = std::nullopt;
        return RunProgram(console, options);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on to runStarted.
    void encrypt(const std::string& file, const std::string& recipients, const std::string& programDirUsed)
    {
        EncryptChoices c;
        c.fileName = file;
        c.recipients = recipients;
        c.wipe = true;
        ASSERT_EQ(RunEncryption(desktop, settings, handover, programDirUsed, c, HandoverMode::Run),
                  EncryptionOutcome::HandedOver);
    }
    // Looks at dir itself, not its subdirectories, and ignores the case of the extension. A
    // missing directory gives an empty list, and the order of the names is unspecified.
    static std::vector<std::string> pgpFilesIn(const std::string& dir)
    {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(dir))
            for (const auto& e : std::filesystem::directory_iterator(dir))
                if (text::toUpper(e.path().extension().string()) == ".PGP")
                    names.push_back(e.path().filename().string());
        return names;
    }

    // Declaration order matters from here on: programDir is initialised from home and pgp, and
    // handover from desktop and home, so those must be constructed first.
    PgpDir pgp;
    TempDir home{"zifran-heim"};
    TempDir here{"zifran-hier"}; // Zifran's current directory
    std::string programDir = test::InstallStandIn(home, pgp.path());
    Settings settings{home.path() + "Zifran Programm/zifran.ini"};
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, home.path() + "Zifran Programm/"};
    AppState state;
    std::filesystem::path m_cwd;
};

// The rows share one fixture, so files stay behind between them. The ring row must follow the file
// row: its ring.pgp in here would otherwise be counted next to rel.pgp.
TEST_F(RelativePaths, PgpWorksOnTheFileZifranChecked)
{
    enum class Step { EncryptFile, EncryptClipboard, ListRing };
    const struct {
        const char* name;
        Step step;
        std::string relative; // the name Zifran checks, from its current directory
    } rows[] = {
        {"relative file, wiped after encryption", Step::EncryptFile, "rel.txt"},
        {"relative clipboard path and recipients list", Step::EncryptClipboard, "Programm/ablage.txt"},
        {"relative key ring argument", Step::ListRing, "ring.pgp"},
    };
    // Only Anna's key beside Zifran; the decoy ring in the PGP directory holds all three.
    const Outcome anna = Gpg1(pgp.path(), {"--export", id("anna")});
    ASSERT_EQ(anna.exitCode, 0) << anna.err;

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string decoy = pgp.path() + row.relative;
        std::filesystem::create_directories(std::filesystem::path(decoy).parent_path());
        // The decoy is a working ring, so listing the wrong file would succeed and show up through
        // the extra keys, not merely as an error.
        if (row.step == Step::ListRing)
            std::filesystem::copy_file(pgp.path() + "pubring.pgp", decoy);
        else
            pgp.write(row.relative, kDecoy);
        const std::string decoyBefore = readBytes(decoy);

        switch (row.step) {
        case Step::EncryptFile: {
            here.write(row.relative, "Klartext neben Zifran\r\n");
            encrypt(row.relative, id("anna"), programDir);
            const Outcome run = runStarted();
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_THAT(pgpFilesIn(here.path()), testing::ElementsAre("rel.pgp")) << run.out << run.err;
            EXPECT_FALSE(fileExists(here.file(row.relative))) << "the checked file is wiped";
            break;
        }
        case Step::EncryptClipboard: {
            // The program directory as a relative name, the window's upper-case file name.
            here.mkdir("Programm");
            desktop.setClipboardText("Aus der Zwischenablage");
            ASSERT_TRUE(ClipboardToFile(desktop, "Programm/").written());
            encrypt("Programm/ABLAGE.TXT", id("anna") + " " + id("bernd") + " ", "Programm/");
            const Outcome run = runStarted();
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            // Fatal, because element 0 of the same list is read below.
            ASSERT_EQ(pgpFilesIn(here.path() + "Programm").size(), 1u) << run.out << run.err;
            EXPECT_TRUE(fileExists(here.file("Programm/empfang.lst")));
            EXPECT_FALSE(fileExists(pgp.path() + "Programm/empfang.lst"));
            // Both recipients came from the list written here.
            const std::string encrypted = here.path() + "Programm/" + pgpFilesIn(here.path() + "Programm")[0];
            // The packet list names the key IDs a message is encrypted to. The check uses each ID
            // without its first eight characters and searches both output streams.
            const Outcome packets = Gpg1(pgp.path(), {"--list-packets", "--batch", encrypted});
            for (const char* name : {"anna", "bernd"})
                EXPECT_THAT(packets.out + packets.err, HasSubstr(Keys::get().key(name).keyId.substr(8))) << name;
            break;
        }
        case Step::ListRing: {
            here.write(row.relative, anna.out);
            KeyFileDialogs dialogs(desktop, state);
            RunKeyCommand(7, {"", row.relative, true}, desktop, dialogs, handover);
            const Outcome run = runStarted();
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            // Both sides are upper-cased so that the case of the hex digits doesn't matter.
            const std::string listing = text::toUpper(run.out);
            EXPECT_THAT(listing, HasSubstr(text::toUpper(Keys::get().shortId("anna"))));
            // Bernd's key is in the decoy ring but not in the exported one, so its absence shows
            // which file was listed.
            EXPECT_THAT(listing, Not(HasSubstr(text::toUpper(Keys::get().shortId("bernd")))));
            break;
        }
        }
        // Comparing the bytes catches a wiped decoy as well as an overwritten one.
        EXPECT_EQ(readBytes(decoy), decoyBefore) << "the decoy is untouched";
        // No output may appear beside the decoy either: "Programm/ablage.txt" is cut at its last
        // dot and gives "Programm/ablage.pgp". The ring row is left out because "ring.pgp" would
        // map to the decoy itself, which does exist.
        if (row.step != Step::ListRing) {
            EXPECT_FALSE(fileExists(pgp.path() + row.relative.substr(0, row.relative.rfind('.')) + ".pgp"));
        }
    }
}

} // namespace
} // namespace zifran
