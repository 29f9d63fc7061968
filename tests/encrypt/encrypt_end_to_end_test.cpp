// From the window's choices to a real encrypted file: the composed command
// runs through dospgp.bat in the console, the stand-in does the work with
// gpg1, and gpg1 and GnuPG 2 read the result.
#include "encrypt/compose_encrypt.h"
#include "launch/clipboard_bridge.h"
#include "pgp/batch_files.h"
#include "platform/process.h"
#include "support/scripted_desktop.h"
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
using test::readBytes;
using test::TempDir;

using test::kConsole;
// Bytes that a text conversion would spoil.
const std::string kOriginal = std::string("Grüße an Anna und Bernd.\r\nZeile zwei\n\0\xff\x01 Ende", 39);

// Each test goes through two steps: encrypt() records a command on the scripted desktop, then
// runStarted() really runs it. PGP's key directory, the working directory and the program
// directory are all temporary.
class EncryptEndToEnd : public testing::Test {
protected:
    // The list is on for all tests here. It still takes two recipients to use it; a single one
    // stays on the command line.
    EncryptEndToEnd() { settings.writeSetting("Einstellungen", "Empfängerliste", "-1"); }

    // What the runner was asked to start, run the way the terminal would run
    // it: the console with the batch file and its words, nothing in between.
    Outcome runStarted(const RunOptions& extra = {})
    {
        // Expects exactly one recorded start and clears it afterwards, so encrypt() and
        // runStarted() have to alternate.
        EXPECT_EQ(desktop.started.size(), 1u);
        const std::vector<std::string> console = test::ConsolePart(desktop.commands.back());
        desktop.started.clear();
        // The guard comes first because front() on an empty vector is undefined.
        EXPECT_EQ(console.empty() ? "" : console.front(), kConsole);
        // The caller's options are copied before the fixed ones are set, so the working directory,
        // PGPPATH and PGPPASS below win over anything in extra.
        RunOptions options = extra;
        options.cwd = home.path();
        options.env["PGPPATH"] = pgp.path();
        options.env["PGPPASS"] = std::nullopt;
        return RunProgram(console, options);
    }
    EncryptChoices choices(int method, const std::string& file, const std::string& recipients)
    {
        EncryptChoices c;
        c.method = method;
        c.fileName = file;
        c.recipients = recipients;
        c.recipientsEnabled = method != 1;
        // Clear-signed text needs both boxes; in the window this method sets and locks them.
        c.sign = c.armor = method == 2;
        return c;
    }
    EncryptionOutcome encrypt(const EncryptChoices& c)
    {
        return RunEncryption(desktop, settings, handover, programDir, c, HandoverMode::Run);
    }
    static std::string id(const char* name) { return "0x" + Keys::get().shortId(name); }

    PgpDir pgp;
    TempDir home{"zifran-heim"};
    std::string programDir = test::InstallStandIn(home, pgp.path());
    Settings settings{home.path() + "Zifran Programm/zifran.ini"};
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, home.path() + "Zifran Programm/"};
};

TEST_F(EncryptEndToEnd, BothRecipientsOfTheListDecryptWithGpg1AndGnuPG2)
{
    const std::string source = home.write("Grüße an Anna und Bernd.txt", kOriginal);
    // As the key picker delivers them: each id followed by a blank.
    ASSERT_EQ(encrypt(choices(0, source, id("anna") + " " + id("bernd") + " ")), EncryptionOutcome::HandedOver);
    // Two recipients, two lines: the trailing blank of the picker's text makes no third one.
    EXPECT_EQ(readBytes(programDir + "empfang.lst"), id("anna") + "\r\n" + id("bernd") + "\r\n");
    const Outcome run = runStarted();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Without armour the result lies beside the source, with .pgp in place of .txt.
    const std::string encrypted = home.file("Grüße an Anna und Bernd.pgp");
    ASSERT_TRUE(test::fileExists(encrypted)) << run.out << run.err;
    // No wipe was asked for, so the source has to be untouched.
    EXPECT_EQ(readBytes(source), kOriginal);

    RunOptions annaPass;
    annaPass.stdinText = "anna\n";
    // The pass phrase comes on descriptor 0, which is the stdinText set above. The status lines go
    // to descriptor 2, so the recipients' key ids can be looked up in err.
    const Outcome byGpg1 = Gpg1(pgp.path(),
                                {"--batch", "--passphrase-fd", "0", "--status-fd", "2", "--output",
                                 home.file("von gpg1"), "--decrypt", encrypted},
                                annaPass);
    ASSERT_EQ(byGpg1.exitCode, 0) << byGpg1.err;
    EXPECT_EQ(readBytes(home.file("von gpg1")), kOriginal);
    // Both keys are recipients.
    for (const char* name : {"anna", "bernd"})
        EXPECT_THAT(byGpg1.err, testing::HasSubstr(Keys::get().key(name).keyId.substr(8))) << name;

    // Bernd reads it with GnuPG 2, his secret key moved into a home of its own.
    const standin::test::GnupgHome gnupgHome("zifran-gpg2-heim");
    // Only Bernd's secret key is exported, so the second home cannot decrypt with Anna's by
    // mistake.
    const Outcome secret = Gpg1(pgp.path(), {"--armor", "--export-secret-keys", id("bernd")});
    ASSERT_EQ(secret.exitCode, 0) << secret.err;
    RunOptions gpg2;
    gpg2.env["GNUPGHOME"] = gnupgHome.path();
    // Shared by import and decryption. Loopback mode makes GnuPG 2 take the pass phrase from
    // descriptor 0 instead of opening a dialog for it.
    const std::vector<std::string> batch = {"gpg",      "--batch",         "--no-tty", "--pinentry-mode",
                                            "loopback", "--passphrase-fd", "0"};
    std::vector<std::string> import = batch;
    import.insert(import.end(), {"--import", gnupgHome.dir().write("bernd.asc", secret.out)});
    RunOptions importing = gpg2;
    importing.stdinText = "bernd\n";
    const Outcome imported = RunProgram(import, importing);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    std::vector<std::string> decrypt = batch;
    // Written to a name of its own, so this compares what GnuPG 2 produced and not the file left
    // by gpg1.
    decrypt.insert(decrypt.end(), {"--output", home.file("von gpg2"), "--decrypt", encrypted});
    RunOptions decrypting = gpg2;
    decrypting.stdinText = "bernd\n";
    const Outcome byGpg2 = RunProgram(decrypt, decrypting);
    ASSERT_EQ(byGpg2.exitCode, 0) << byGpg2.err;
    EXPECT_EQ(readBytes(home.file("von gpg2")), kOriginal);
}

TEST_F(EncryptEndToEnd, ClipboardTextClearSignedVerifies)
{
    desktop.setClipboardText("Gezeichnet von Anna.\r\nÄnderungen fallen auf.");
    // Has to come before encrypt(): it writes the transfer file that the next step looks up.
    ASSERT_TRUE(ClipboardToFile(desktop, programDir).written());
    // The window names the transfer file in upper case; the lookup finds it anyway.
    ASSERT_EQ(encrypt(choices(2, programDir + "ABLAGE.TXT", id("anna"))), EncryptionOutcome::HandedOver);
    RunOptions pass;
    // Signing needs Anna's pass phrase, and here it goes over a separate descriptor instead of
    // standard input.
    pass.passFd = "anna\n";
    const Outcome run = runStarted(pass);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Searches by extension, so the case of the rest of the name does not matter. The count of one
    // also shows that no second result was left in the directory.
    const std::vector<std::string> signedFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(programDir))
            if (e.path().extension() == ".asc")
                names.push_back(e.path().string());
        return names;
    }();
    ASSERT_EQ(signedFiles.size(), 1u) << run.out << run.err;
    const std::string clear = readBytes(signedFiles[0]);
    EXPECT_THAT(clear, testing::HasSubstr("-----BEGIN PGP SIGNED MESSAGE-----"));
    EXPECT_THAT(clear, testing::HasSubstr("Gezeichnet von Anna."));
    // With the status lines on descriptor 2, GOODSIG names the key that signed, which the exit
    // code alone would not tell.
    const Outcome verify = Gpg1(pgp.path(), {"--status-fd", "2", "--verify", signedFiles[0]});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_THAT(verify.err, testing::HasSubstr("[GNUPG:] GOODSIG " + Keys::get().key("anna").keyId));

    // A changed text no longer verifies.
    std::string forged = clear;
    // Both words have five characters, so the text keeps its length and only its content differs.
    forged.replace(forged.find("Anna."), 5, "Carl.");
    const std::string forgedFile = home.write("gefaelscht.asc", forged);
    EXPECT_NE(Gpg1(pgp.path(), {"--verify", forgedFile}).exitCode, 0);
}

TEST_F(EncryptEndToEnd, ShellCharactersInFileNamesAreJustCharacters)
{
    // If a shell read one of these names as code, it would create a file called pwned. The blank
    // in each also tests that the name stays one word on its way through the batch file.
    for (const std::string name : {"a;touch pwned", "$(touch pwned).txt", "`touch pwned`.txt", "x|touch pwned&.txt"}) {
        SCOPED_TRACE(name);
        const std::string source = home.write(name, kOriginal);
        ASSERT_EQ(encrypt(choices(0, source, id("carl"))), EncryptionOutcome::HandedOver);
        const Outcome run = runStarted();
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // A name without .txt is kept whole: "a;touch pwned" gives "a;touch pwned.pgp", while
        // "$(touch pwned).txt" gives "$(touch pwned).pgp".
        const std::string stem =
            name.substr(0, name.rfind(".txt") == std::string::npos ? name.size() : name.rfind('.'));
        EXPECT_TRUE(test::fileExists(home.file(stem + ".pgp"))) << run.out << run.err;
    }
    // Where pwned would land depends on which process ran it, so the run's working directory, the
    // key and program directories and the test's own directory are all searched.
    for (const std::string& dir : {home.path(), pgp.path(), programDir, std::filesystem::current_path().string() + "/"})
        EXPECT_FALSE(test::fileExists(dir + "pwned")) << dir;
}

} // namespace
} // namespace zifran
