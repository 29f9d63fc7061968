// Key ring commands through the built stand-in with real gpg1 rings.
#include "standin_harness.h"
#include "tools/pgp/key_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

// Builds the options for one run. Answers to questions go to standard input and the pass phrase to
// its own descriptor, so a test can give a right pass phrase together with a refusal, or the
// reverse.
RunOptions input(std::string text, std::optional<std::string> passPhrase = std::nullopt)
{
    RunOptions o;
    o.stdinText = std::move(text);
    // An empty string would still send a lone newline, that is, an empty pass phrase; nullopt
    // sends nothing.
    if (passPhrase)
        o.passFd = *passPhrase + "\n";
    return o;
}

// Builds the expected listing line of a harness key. substr(8) keeps the last 8 digits of a
// 16-digit key ID: 6671E92218874016 is listed as 18874016. The size is fixed, so this fits
// 1024-bit keys only.
std::string keyLine(const char* type, const std::string& name, const std::string& userId)
{
    const TestKey& k = Keys::get().key(name);
    return std::string(type) + "  1024/" + k.keyId.substr(8) + " " + k.date + " " + userId + "\n";
}

// Width of everything before the user ID: 3 for the type, 7 for "  1024/", 8 for the key ID, a
// space, 10 for the date and a space make 30. Further user IDs of a key line up under the first.
const std::string kIndent(30, ' ');

TEST(ViewKeys, ListsTheRingAsTheOldProgram)
{
    PgpDir d;
    // As keyliste.bat runs it: in the PGP directory, output redirected. gpg1
    // puts the primary user ID (the one added last) first.
    const Outcome r = d.pgp({"-kv", "pubring.pgp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared, so blank lines and column widths count too. Anna's two user
    // IDs take two lines but are one key, hence 3 and not 4.
    EXPECT_EQ(r.out, "\nKey ring: 'pubring.pgp'\n"
                     "Type Bits/KeyID    Date       User ID\n" +
                         keyLine("pub", "anna", "Anna Arbeit <anna@work.example>") + kIndent +
                         "Anna Äpfel <anna@example.org>\n" + keyLine("pub", "bernd", "Bernd Brot <bernd@example.org>") +
                         keyLine("pub", "carl", "Carl Clever <carl@example.org>") + "3 matching keys found.\n");
}

TEST(ViewKeys, GermanWithoutRingLine)
{
    PgpDir d;
    // Setting names are matched without regard to case and lines may end in CR LF. VERBOSE = 0 is
    // what drops the "Key ring:" line expected in the test above.
    d.config("Language = de\r\nVERBOSE = 0\r\n");
    // The ring is named in capitals while the file is pubring.pgp; the name must be found all the
    // same.
    const Outcome r = d.pgp({"-kv", "PUBRING.PGP"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The type column is "öff" with ö as the single byte 0x94 of the DOS code pages, so it is
    // three bytes wide and kIndent still fits. The literal is split because f is a hex digit:
    // "\x94ff" would be read as one escape.
    EXPECT_EQ(r.out, "\nTyp  Bits/KeyID    Datum      Benutzer-ID\n" +
                         keyLine("\x94"
                                 "ff",
                                 "anna", "Anna Arbeit <anna@work.example>") +
                         kIndent + "Anna Äpfel <anna@example.org>\n" +
                         keyLine("\x94"
                                 "ff",
                                 "bernd", "Bernd Brot <bernd@example.org>") +
                         keyLine("\x94"
                                 "ff",
                                 "carl", "Carl Clever <carl@example.org>") +
                         "3 passende Schlüssel gefunden.\n");
    // The command line wins over config.txt.
    EXPECT_EQ(d.pgp({"-kv", "+language=en", "pubring.pgp"}).out.substr(0, 5), "\nType");
}

// One match gives 0, several give 1 and none gives 67. example.org stands in a user ID of all
// three keys, hence 1. An empty user ID lists the whole ring and counts as success. "äpfel" must
// find "Äpfel", so case folding has to reach beyond ASCII.
TEST(ViewKeys, ExitCodeTellsHowManyKeysMatched)
{
    PgpDir d;
    // In the last row the single argument is taken as a key ring because of its extension; read as
    // a user ID it would give 67 instead of 2.
    struct Row {
        std::vector<std::string> args;
        int exitCode;
    } rows[] = {
        {{"-kv", "äpfel"}, 0},
        {{"-kv", "0x" + Keys::get().shortId("bernd"), "pubring.pgp"}, 0},
        {{"-kv", "example.org"}, 1},
        {{"-kv", "niemand"}, 67},
        {{"-kvv", "", d.path() + "pubring.pgp"}, 0},
        {{"-kc", "", "pubring.pgp"}, 0},
        {{"-kv", "fehlt.pgp"}, 2},
    };
    // args[1] labels a failure, so each row needs at least two arguments.
    for (const Row& row : rows)
        EXPECT_EQ(d.pgp(row.args).exitCode, row.exitCode) << row.args[1];
}

TEST(ViewKeys, FingerprintAndSignatures)
{
    PgpDir d;
    const std::string fpr = Keys::get().key("bernd").fingerprint;
    std::string grouped;
    // Forty hex digits make ten groups of four, with a double space before the sixth, at i == 20.
    for (std::size_t i = 0; i < 40; i += 4)
        grouped += (i == 20 ? "  " : " ") + fpr.substr(i, 4);
    Outcome r = d.pgp({"-kvc", "bernd", "pubring.pgp"});
    EXPECT_NE(r.out.find(keyLine("pub", "bernd", "Bernd Brot <bernd@example.org>") +
                         "            Key fingerprint =" + grouped + "\n"),
              std::string::npos)
        << r.out;
    const std::string bernd = Keys::get().shortId("bernd");
    r = d.pgp({"-kc", "bernd"});
    // -kc checks signatures and marks a good one with "sig!"; the plain -kvv listing that
    // signaturesOn reads has a blank in that place.
    EXPECT_NE(
        r.out.find("sig!      " + bernd + " " + Keys::get().key("bernd").date + " Bernd Brot <bernd@example.org>\n"),
        std::string::npos)
        << r.out;
}

TEST(KeyCommands, ExtractAndAdd)
{
    PgpDir d;
    Outcome r = d.pgp({"-kx", "bernd", "bernd", "pubring.pgp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The output name was given without an extension: -kx adds .pgp, and -kxa below adds .asc.
    EXPECT_TRUE(fileExists(d.path() + "bernd.pgp"));
    // Key by short ID, target by absolute path and no ring named, so the default public ring is
    // used.
    r = d.pgp({"-kxa", "0x" + Keys::get().shortId("carl"), d.path() + "carl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // rfind with position 0 matches at the very start only, so nothing may stand before the armor
    // header.
    EXPECT_EQ(readBytes(d.path() + "carl.asc").rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);

    // Into a ring that does not exist yet: it is made in the PGP directory.
    for (const char* file : {"bernd.pgp", "carl.asc"}) {
        // The first round makes the ring from a binary file, the second adds an armored one. Both
        // names are looked for below, so a second import that replaced the ring would show.
        r = d.pgp({"-ka", file, "freunde.pgp"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    r = d.pgp({"-kv", "freunde.pgp"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Bernd Brot"), std::string::npos);
    EXPECT_NE(r.out.find("Carl Clever"), std::string::npos);
    // Anna is in pubring.pgp only; finding her here would mean that the wrong ring was listed or
    // copied.
    EXPECT_EQ(r.out.find("Anna"), std::string::npos);

    d.write("kein.asc", "kein Schlüssel\n");
    // Three failures are told apart: 12 for a file without a key, 2 for a missing file and 11 for
    // a user ID that matches nothing.
    EXPECT_EQ(d.pgp({"-ka", "kein.asc"}).exitCode, 12);
    EXPECT_EQ(d.pgp({"-ka", "fehlt.asc"}).exitCode, 2);
    EXPECT_EQ(d.pgp({"-kx", "niemand", "x"}).exitCode, 11);
    EXPECT_FALSE(fileExists(d.path() + "x.pgp"));
    // Checked after successes and failures alike: neither may leave work files behind.
    EXPECT_TRUE(d.workFiles().empty());
}

// Counts signer's signature lines in the -kvv listing of key, stepping one character past each
// hit. The blank after "sig" means that lines marked "sig!" are not counted. A listing that fails
// also gives 0, so 0 alone does not show that the key is there.
int signaturesOn(const PgpDir& d, const std::string& key, const std::string& signer)
{
    const std::string listing = d.pgp({"-kvv", key}).out;
    int n = 0;
    for (std::size_t at = listing.find("sig       " + Keys::get().shortId(signer)); at != std::string::npos;
         at = listing.find("sig       " + Keys::get().shortId(signer), at + 1))
        ++n;
    return n;
}

TEST(KeyCommands, SignAndRemoveSignature)
{
    PgpDir d;
    // The steps share one ring and build on each other, so their order matters: "already signed"
    // needs the signature made just before, and "nothing left" needs it removed. Exit code 18
    // stands for any signature not made, be it refused, unanswered, repeated or given a wrong pass
    // phrase. A declined removal is no error and gives 0.
    struct Step {
        const char* what;
        std::vector<std::string> args;
        RunOptions options;
        int exitCode;
        int annasSignaturesOnCarl;
    } steps[] = {
        {"declined", {"-ks", "carl"}, input("n\n", "anna"), 18, 0},
        {"no answer", {"-ks", "carl"}, input("", "anna"), 18, 0},
        {"wrong pass phrase", {"-ks", "carl", "-u", "anna"}, input("y\n", "falsch"), 18, 0},
        {"signed", {"-ks", "carl", "-u", "anna"}, input("y\n", "anna"), 0, 1},
        {"already signed", {"-ks", "carl", "-u", "anna"}, input("y\n", "anna"), 18, 1},
        {"removal declined", {"-krs", "carl", "pubring.pgp"}, input("n\n"), 0, 1},
        {"removed", {"-krs", "carl", "pubring.pgp"}, input("y\n"), 0, 0},
        {"nothing left", {"-krs", "carl"}, input(""), 0, 0},
        {"unknown key", {"-ks", "niemand"}, input("y\n", "anna"), 11, 0},
    };
    for (const Step& s : steps) {
        const Outcome r = d.pgp(s.args, s.options);
        EXPECT_EQ(r.exitCode, s.exitCode) << s.what << "\n" << r.err;
        // Counted after each step, so a refused command that changed the ring anyway is caught
        // even if its exit code is right.
        EXPECT_EQ(signaturesOn(d, "carl", "anna"), s.annasSignaturesOnCarl) << s.what;
    }
    // The self-signature is never offered and stays.
    EXPECT_EQ(signaturesOn(d, "carl", "carl"), 1);
}

// The fingerprint is shown before the question, to be compared with the owner's.
TEST(KeyCommands, SignShowsTheFingerprintFirst)
{
    PgpDir d;
    const std::string hex = Keys::get().key("carl").fingerprint;
    std::string groups;
    for (std::size_t i = 0; i < hex.size(); i += 4)
        groups += (i == 20 ? "  " : " ") + hex.substr(i, 4);
    for (const char* language : {"en", "de"}) {
        // The setting stands before the command here, and "n" must decline in German as well.
        const Outcome r = d.pgp({std::string("+language=") + language, "-ks", "carl"}, input("n\n", "anna"));
        EXPECT_EQ(r.exitCode, 18) << r.err;
        const std::size_t at = r.err.find(groups + "\n");
        ASSERT_NE(at, std::string::npos) << r.err;
        // Converting to std::string compares the text; two char pointers would be compared by
        // address.
        const std::size_t question = r.err.find(language == std::string("en") ? "(y/N)" : "(j/N)");
        ASSERT_NE(question, std::string::npos) << r.err;
        // Both positions are in the same error stream, so a smaller offset means printed earlier.
        // Shown after the question, the fingerprint would come too late to be compared.
        EXPECT_LT(at, question) << r.err;
    }
}

TEST(KeyCommands, RemoveAsksForThePublicAndTheSecretKey)
{
    PgpDir d;
    // The first answer is for the public key, the second for the secret one. With "y\nn\n" both
    // keys must stay, so nothing may be deleted before both answers are in. "j" counts as yes
    // though the language is not German. The last step relies on the removal before it and finds
    // no key, hence 11.
    struct Step {
        const char* what;
        std::vector<std::string> args;
        const char* answers;
        int exitCode;
        bool publicLeft;
        bool secretLeft;
    } steps[] = {
        {"no answer", {"-kr", "bernd"}, "", 16, true, true},
        {"declined", {"-kr", "bernd"}, "n\n", 16, true, true},
        {"secret key kept", {"-kr", "bernd", "pubring.pgp"}, "y\nn\n", 16, true, true},
        {"both removed", {"-kr", "bernd", "pubring.pgp"}, "y\nj\n", 0, false, false},
        {"gone", {"-kr", "bernd"}, "y\ny\n", 11, false, false},
    };
    for (const Step& s : steps) {
        const Outcome r = d.pgp(s.args, input(s.answers));
        EXPECT_EQ(r.exitCode, s.exitCode) << s.what << "\n" << r.err;
        EXPECT_EQ(d.pgp({"-kv", "bernd"}).exitCode == 0, s.publicLeft) << s.what;
        const Outcome secret = Gpg1(d.path(), {"--with-colons", "--list-secret-keys"});
        EXPECT_EQ(secret.out.find("Bernd Brot") != std::string::npos, s.secretLeft) << s.what;
    }
    EXPECT_EQ(d.pgp({"-kv", "anna"}).exitCode, 0);
}

// A public key without a secret one goes from the ring as gpg1 takes it out:
// the same bytes left, the ring's mode kept, an ownertrust cleared, and on a
// full disk the ring as it was.
TEST(KeyCommands, RemoveLeavesTheRingAsGpg1Would)
{
    const std::string bernd = Keys::get().key("bernd").fingerprint;
    PgpDir d, g;
    for (const PgpDir* dir : {&d, &g})
        dir->write("secring.pgp", "");
    ::chmod((d.path() + "pubring.pgp").c_str(), 0640);
    const Outcome byGpg = Gpg1(g.path(), {"--batch", "--yes", "--delete-key", bernd});
    ASSERT_EQ(byGpg.exitCode, 0) << byGpg.err;

    const std::string before = readBytes(d.path() + "pubring.pgp");
    RunOptions full = input("y\n");
    // Half the old size is too little for the ring without Bernd, so writing the new one fails
    // part way.
    full.fileSizeLimit = before.size() / 2;
    Outcome r = d.pgp({"-kr", "bernd"}, full);
    EXPECT_EQ(r.exitCode, 16) << r.err;
    EXPECT_NE(r.err.find("disk is full"), std::string::npos) << r.err;
    // EXPECT_TRUE on the comparison keeps two binary rings out of the failure message.
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == before);
    EXPECT_TRUE(d.workFiles().empty());

    // The same ring again without the limit, which also shows that the failed attempt left it
    // usable.
    r = d.pgp({"-kr", "bernd"}, input("y\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == readBytes(g.path() + "pubring.pgp"));
    struct stat st {};
    ASSERT_EQ(::stat((d.path() + "pubring.pgp").c_str(), &st), 0);
    // The mask drops the file type bits. A ring written as a new file and moved into place would
    // get a default mode unless the old one is carried over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(d.workFiles().empty());

    // gpg1 clears the ownertrust of a key it deletes.
    const std::string carl = Keys::get().key("carl").fingerprint;
    RunOptions trust;
    // The import format is the fingerprint, a trust value and a closing colon.
    trust.stdinText = carl + ":5:\n";
    ASSERT_EQ(Gpg1(d.path(), {"--import-ownertrust"}, trust).exitCode, 0);
    // Makes sure the ownertrust is really there; otherwise the check after the removal would pass
    // without proving anything.
    ASSERT_NE(Gpg1(d.path(), {"--export-ownertrust"}).out.find(carl), std::string::npos);
    r = d.pgp({"-kr", "carl"}, input("y\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(d.pgp({"-kv", "carl"}).exitCode, 0);
    EXPECT_EQ(Gpg1(d.path(), {"--export-ownertrust"}).out.find(carl), std::string::npos);
    EXPECT_EQ(d.pgp({"-kv", "anna"}).exitCode, 0);
}

// gpg1 adds a new key at the ring's end and merges into a known key where
// it stands. The stand-in gives gpg1 only the keys an import may merge with;
// the ring must end up with the very bytes gpg1 leaves on the whole ring,
// but the new keys in front, where PGP 2.6 adds them.
TEST(KeyCommands, AddLeavesTheRingAsGpg1Would)
{
    PgpDir made;
    ASSERT_EQ(made.pgp({"-ks", "bernd", "-u", "anna"}, input("y\n", "anna")).exitCode, 0);
    for (const char* name : {"anna", "bernd", "carl"})
        ASSERT_EQ(made.pgp({"-kx", name, name}).exitCode, 0) << name;
    const std::string anna = readBytes(made.path() + "anna.pgp");
    const std::string bernd = readBytes(made.path() + "bernd.pgp"); // with anna's certification
    const std::string carl = readBytes(made.path() + "carl.pgp");
    const struct {
        const char* what;
        std::string file;
        bool withoutCarl;
        bool changes;
    } rows[] = {
        {"a new key", carl, true, true},
        {"a known key, unchanged", anna, false, false},
        {"a certification of the key in the middle", bernd, false, true},
        {"a new key and a certification", carl + bernd, true, true},
    };
    for (const auto& row : rows) {
        PgpDir d, g;
        for (const PgpDir* dir : {&d, &g}) {
            dir->write("secring.pgp", "");
            const std::vector<std::string> removeCarl{"--batch", "--yes", "--delete-key",
                                                      Keys::get().key("carl").fingerprint};
            if (row.withoutCarl) {
                ASSERT_EQ(Gpg1(dir->path(), removeCarl).exitCode, 0);
            }
            dir->write("neu.pgp", row.file);
        }
        // As the stand-in runs gpg1.
        const Outcome byGpg =
            Gpg1(g.path(), {"--no-auto-check-trustdb", "--trust-model", "always", "--import", g.path() + "neu.pgp"});
        ASSERT_EQ(byGpg.exitCode, 0) << row.what << byGpg.err;
        const std::string before = readBytes(d.path() + "pubring.pgp");
        const Outcome r = d.pgp({"-ka", "neu.pgp"});
        ASSERT_EQ(r.exitCode, 0) << row.what << r.err;
        const std::string after = readBytes(d.path() + "pubring.pgp");
        // gpg1's ring with the keys it added moved to the front, where PGP 2.6 puts them.
        const std::string byGpg1 = readBytes(g.path() + "pubring.pgp");
        const std::vector<RingKey> gpgKeys = ParseKeyRing(byGpg1).keys;
        const std::size_t known = ParseKeyRing(before).keys.size();
        ASSERT_GE(gpgKeys.size(), known) << row.what;
        const std::size_t split = known == gpgKeys.size() ? byGpg1.size() : gpgKeys[known].offset;
        EXPECT_TRUE(after == byGpg1.substr(split) + byGpg1.substr(0, split)) << row.what;
        EXPECT_EQ(after != before, row.changes) << row.what;
        EXPECT_TRUE(d.workFiles().empty()) << row.what;
    }
}

// Karl names Rolf as his designated revoker, and Rolf has revoked Karl's
// key: both keys as first made, and Karl's key with the revocation.
struct DesignatedRevocation {
    std::string rolf, karl, karlRevoked;
};
// Plays the whole story in a home of its own and returns the exports. Rolf's key comes first
// because Karl's parameters name its fingerprint, and Karl is exported before the revocation is
// imported. Failures are reported with EXPECT, as ASSERT works only in functions returning void;
// the caller checks that the result is not empty.
DesignatedRevocation MakeDesignatedRevocation()
{
    zifran::test::TempDir home("zifran-revoker");
    const auto gpg1 = [&](std::vector<std::string> args, const std::string& input = "") {
        // The path ends in a slash, which substr cuts off for --homedir.
        std::vector<std::string> argv{"gpg1",         "--homedir", home.path().substr(0, home.path().size() - 1),
                                      "--no-options", "--no-tty",  "--quiet",
                                      "--yes"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.stdinText = input;
        return RunProgram(argv, o);
    };
    // more must come before %commit, as that line closes the key's parameters.
    const auto key = [](const std::string& name, const std::string& more) {
        return "Key-Type: RSA\nKey-Length: 1024\nName-Real: " + name + "\nPassphrase: geheim\n" + more + "%commit\n";
    };
    EXPECT_EQ(gpg1({"--batch", "--gen-key"}, key("Rolf Revoker", "")).exitCode, 0);
    const std::string listed = gpg1({"--with-colons", "--fingerprint", "Rolf"}).out;
    const std::size_t fpr = listed.find("\nfpr:::::::::");
    EXPECT_NE(fpr, std::string::npos) << listed;
    // 13 is the length of the text searched for: a newline, "fpr" and nine colons. The 40 hex
    // digits of the fingerprint follow.
    const std::string rolfFingerprint = listed.substr(fpr + 13, 40);
    EXPECT_EQ(gpg1({"--batch", "--gen-key"}, key("Karl Key", "Revoker: 1:" + rolfFingerprint + "\n")).exitCode, 0);
    DesignatedRevocation made;
    made.rolf = gpg1({"--export", "Rolf"}).out;
    made.karl = gpg1({"--export", "Karl"}).out;
    // Yes, no reason, no text, yes; then the revoker's pass phrase.
    const Outcome revocation =
        gpg1({"--passphrase", "geheim", "--command-fd", "0", "-u", "Rolf", "--desig-revoke", "Karl"}, "y\n0\n\ny\n");
    EXPECT_EQ(revocation.exitCode, 0) << revocation.err;
    // --desig-revoke only prints the certificate; Karl's key is not revoked in this ring until the
    // certificate is imported.
    EXPECT_EQ(gpg1({"--import"}, revocation.out).exitCode, 0);
    made.karlRevoked = gpg1({"--export", "Karl"}).out;
    return made;
}

// gpg1 checks a revocation by a designated revoker with the revoker's key,
// wherever it stands in the ring, and warns when it is missing: with the
// revoker's key in the ring, the stand-in's -ka must not warn either.
TEST(KeyCommands, AddChecksADesignatedRevocationWithTheWholeRing)
{
    const DesignatedRevocation made = MakeDesignatedRevocation();
    ASSERT_FALSE(made.karlRevoked.empty());
    PgpDir d, g;
    for (const PgpDir* dir : {&d, &g}) {
        // Rolf's key has to be in the ring beforehand, because widerruf.pgp holds Karl's key
        // alone. An import that gave gpg1 just the key to merge with would leave out Rolf's and
        // bring the warning.
        dir->write("beide.pgp", made.rolf + made.karl);
        ASSERT_EQ(Gpg1(dir->path(), {"--batch", "--import", dir->path() + "beide.pgp"}).exitCode, 0);
        dir->write("widerruf.pgp", made.karlRevoked);
    }
    const Outcome byGpg =
        Gpg1(g.path(), {"--no-auto-check-trustdb", "--trust-model", "always", "--import", g.path() + "widerruf.pgp"});
    ASSERT_EQ(byGpg.exitCode, 0) << byGpg.err;
    ASSERT_NE(byGpg.err.find("revocation certificate added"), std::string::npos) << byGpg.err;
    ASSERT_EQ(byGpg.err.find("may be revoked"), std::string::npos) << byGpg.err;
    const Outcome r = d.pgp({"-ka", "widerruf.pgp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("may be revoked"), std::string::npos) << r.err;
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == readBytes(g.path() + "pubring.pgp"));
}

TEST(KeyCommands, InteractiveCommandsRefuseWithoutTerminal)
{
    PgpDir d;
    Outcome r = d.pgp({"-kg"});
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
    // Even with a command waiting on standard input, -ke must refuse: a pipe is not a terminal.
    // The code is 14 here and 10 for -kg.
    r = d.pgp({"-ke", "anna", "pubring.pgp"}, input("adduid\n"));
    EXPECT_EQ(r.exitCode, 14);
    r = d.pgp({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("pgp -kv"), std::string::npos);
}

// A PGP 2.6 key block (unsigned) whose key ID ends in `lowId`: the modulus
// is chosen, as anyone can choose it, so that it shares a short key ID.
std::string version3KeyWithId(std::uint64_t lowId, const std::string& userId, int idBytes = 4)
{
    std::string n(128, '\x5a');
    n[0] = '\xc3';
    for (int i = 0; i < idBytes; ++i)
        n[128 - idBytes + i] = static_cast<char>(lowId >> (8 * (idBytes - 1 - i)));
    const std::string body =
        std::string("\x03\x2f\xdf\x78\x00\x00\x00\x01\x04\x00", 10) + n + std::string("\x00\x05\x11", 3);
    return std::string("\x99") + static_cast<char>(body.size() >> 8) + static_cast<char>(body.size() & 0xff) + body +
           "\xb4" + static_cast<char>(userId.size()) + userId;
}

// "0x" and hex digits name keys by their key IDs, never by user ID text; a
// short ID that two keys share names neither.
TEST(KeyIds, NameOneKeyByItsIdsOnly)
{
    const std::string anna = Keys::get().shortId("anna");
    const std::string annaLong = Keys::get().key("anna").keyId;
    PgpDir d;
    d.write("brief.txt", "Hallo Anna\n");
    // First in the ring: a key whose user ID holds Anna's key ID.
    const std::string ring = readBytes(d.path() + "pubring.pgp");
    d.write("pubring.pgp", version3KeyWithId(0x01020304, "Mallory 0x" + anna) + ring);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* said; // on standard error, or nullptr
    } named[] = {
        {{"-kv", "0x" + anna}, 0, nullptr},
        {{"-kv", "mallory 0x"}, 0, nullptr}, // as text, still a user ID
        {{"-kxa", "0x" + anna, "anna.asc"}, 0, nullptr},
    };
    for (const auto& row : named) {
        const Outcome r = d.pgp(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.args[1] << r.err;
    }
    EXPECT_NE(d.pgp({"-kv", "0x" + anna}).out.find("Anna"), std::string::npos);
    EXPECT_EQ(d.pgp({"-kv", "0x" + anna}).out.find("Mallory"), std::string::npos);
    EXPECT_NE(Gpg1(d.path(), {"--list-packets", d.path() + "anna.asc"}).out.find("Anna"), std::string::npos);

    // A second key made to share Anna's short ID: the short ID names no key.
    d.write("pubring.pgp", version3KeyWithId(std::stoul(anna, nullptr, 16), "Falsche Anna") + ring);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* output; // must not be written
    } ambiguous[] = {
        {{"-e", "brief.txt", "0x" + anna}, 21, "brief.pgp"},
        {{"-kxa", "0x" + anna, "zwei.asc"}, 13, "zwei.asc"},
    };
    for (const auto& row : ambiguous) {
        const Outcome r = d.pgp(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.args[0] << r.err;
        EXPECT_NE(r.err.find("'0x" + anna + "' is the key ID of more than one key"), std::string::npos)
            << row.args[0] << r.err;
        EXPECT_FALSE(fileExists(d.path() + row.output)) << row.args[0];
    }
    // The whole key ID tells them apart.
    const Outcome whole = d.pgp({"-e", "brief.txt", "0x" + annaLong});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;

    // A key made to share her whole key ID keeps gpg1 from adding hers: said.
    PgpDir fresh;
    const std::string annaKey = Gpg1(fresh.path(), {"--armor", "--export", annaLong}).out;
    ASSERT_EQ(fresh.pgp({"-kr", "anna"}, input("y\ny\n")).exitCode, 0);
    fresh.write("pubring.pgp", version3KeyWithId(std::stoull(annaLong, nullptr, 16), "Falsche Anna", 8) +
                                   readBytes(fresh.path() + "pubring.pgp"));
    fresh.write("anna.asc", annaKey);
    const Outcome blocked = fresh.pgp({"-ka", "anna.asc"});
    EXPECT_EQ(blocked.exitCode, 12) << blocked.err;
    EXPECT_NE(blocked.err.find("The key ID " + annaLong + " of a key in the file is that of another key"),
              std::string::npos)
        << blocked.err;
    EXPECT_NE(blocked.err.find("Falsche Anna"), std::string::npos) << blocked.err;
}

// On a terminal, a user ID padded to the terminal's edge does not wrap into
// a key line of its own: the line is cut to the width.
TEST(ViewKeys, OnATerminalAUserIdStaysOnItsKeysLine)
{
    PgpDir d;
    const std::string forged = "pub  2048/EE2DEB7C 2020/01/01 Zifran Demo";
    d.write("pubring.pgp",
            version3KeyWithId(0x01020304, "Eve" + std::string(47, ' ') + forged) + readBytes(d.path() + "pubring.pgp"));
    const TerminalRun r = RunOnTerminal(d, {"-kv"}, {});
    EXPECT_EQ(r.exitCode, 0) << r.seen;
    EXPECT_NE(r.seen.find("Eve "), std::string::npos) << r.seen;
    for (std::size_t at = 0; at < r.seen.size();) {
        const std::size_t end = std::min(r.seen.find('\n', at), r.seen.size());
        std::string line = r.seen.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("Eve") != std::string::npos) {
            EXPECT_LT(line.size(), 80u) << line;
        }
        EXPECT_NE(line.rfind("pub  2048/EE2DEB7C", 0), 0u) << line;
        at = end + 1;
    }
    // Into a file, the listing stays whole.
    EXPECT_NE(d.pgp({"-kv"}).out.find(forged), std::string::npos);
}

// A German listing on a terminal is in the terminal's character set, key
// type and messages alike; into a file it keeps the byte of code page 437
// ("\x94" "ff") that Zifran's key list reads, and the texts in UTF-8.
TEST(ViewKeys, OnATerminalInItsCharacterSet)
{
    PgpDir d;
    d.config("LANGUAGE = de\n");
    const struct {
        const char* locale;
        std::string keyType;
        std::string ring;
    } rows[] = {
        {"C.UTF-8",
         "\xc3\xb6"
         "ff  ",
         "Schl\xc3\xbcsselbund"},
        {"de_DE.ISO-8859-1",
         "\xf6"
         "ff  ",
         "Schl\xfcsselbund"},
    };
    const char* before = std::getenv("LC_ALL");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const auto& row : rows) {
        ::setenv("LC_ALL", row.locale, 1);
        const TerminalRun r = RunOnTerminal(d, {"-kv", "", "fehlt.pgp"}, {});
        const TerminalRun listed = RunOnTerminal(d, {"-kv"}, {});
        EXPECT_EQ(listed.exitCode, 0) << listed.seen;
        EXPECT_NE(listed.seen.find(row.keyType), std::string::npos) << row.locale << listed.seen;
        EXPECT_NE(listed.seen.find(row.ring), std::string::npos) << row.locale << listed.seen;
        EXPECT_EQ(listed.seen.find('\x94'), std::string::npos) << row.locale;
        EXPECT_NE(r.seen.find(row.ring), std::string::npos) << row.locale << r.seen;
    }
    if (saved)
        ::setenv("LC_ALL", saved->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    const Outcome file = d.pgp({"-kv"});
    EXPECT_NE(file.out.find("\n\x94"
                            "ff  "),
              std::string::npos);
    EXPECT_NE(file.out.find("Schl\xc3\xbcsselbund"), std::string::npos);
}

// A PGP directory beside a case variant of its name (~/.pgp and ~/.PGP):
// the spelling PGPPATH or the current directory gives is the directory; a
// name in neither spelling is refused, naming both.
TEST(PgpDirectory, ACaseVariantBesideItIsAnotherDirectory)
{
    PgpDir keys;
    zifran::test::TempDir home;
    const std::string lower = home.mkdir(".pgp"), upper = home.mkdir(".PGP");
    for (const char* ring : {"pubring.pgp", "secring.pgp"})
        std::filesystem::copy_file(keys.path() + ring, lower + ring);
    home.write(".PGP/pubring.pgp", "");
    home.write(".pgp/brief.txt", "Hallo\n");
    home.write(".PGP/brief.txt", "Anderes\n");
    const auto run = [&](const std::vector<std::string>& args, const std::optional<std::string>& pgpPath,
                         const std::string& cwd, const std::optional<std::string>& phrase = std::nullopt) {
        std::vector<std::string> argv{kStandIn};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.env["PGPPATH"] = pgpPath;
        o.cwd = cwd;
        o.passFd = phrase;
        return RunProgram(argv, o);
    };
    EXPECT_EQ(run({"-kv", "anna"}, lower, home.path()).exitCode, 0);
    EXPECT_EQ(run({"-kv", "anna"}, std::nullopt, lower).exitCode, 0);
    EXPECT_NE(run({"-kv", "anna"}, upper, home.path()).exitCode, 0);
    EXPECT_NE(run({"-kv", "anna"}, std::nullopt, upper).exitCode, 0);

    // Typed exactly as it exists, the other spelling is taken; typed as
    // neither, with the PGP directory elsewhere, it is refused.
    const Outcome typed = run({"-c", ".PGP/brief.txt"}, lower, home.path(), "geheim\n");
    EXPECT_EQ(typed.exitCode, 0) << typed.err;
    EXPECT_TRUE(fileExists(upper + "brief.pgp"));
    EXPECT_FALSE(fileExists(lower + "brief.pgp"));
    const Outcome neither = run({"-c", ".Pgp/brief.txt"}, keys.path(), home.path(), "geheim\n");
    EXPECT_EQ(neither.exitCode, 2) << neither.err;
    EXPECT_NE(neither.err.find("The name '.Pgp/brief.txt' is ambiguous: '.PGP', '.pgp'."), std::string::npos)
        << neither.err;
    // Where the typed spelling settles the directory, what is ambiguous is a name in it.
    home.write(".PGP/BRIEF.TXT", "Laut\n");
    const Outcome inside = run({"-c", ".PGP/Brief.txt"}, keys.path(), home.path(), "geheim\n");
    EXPECT_EQ(inside.exitCode, 2) << inside.err;
    EXPECT_NE(inside.err.find("The name '.PGP/Brief.txt' is ambiguous: '.PGP/BRIEF.TXT', '.PGP/brief.txt'."),
              std::string::npos)
        << inside.err;
}

// A ring named exactly as it exists is taken beside its case variant, in the
// PGP directory and elsewhere; a name written as neither is refused.
TEST(PgpDirectory, ARingNamedExactlyWinsOverItsCaseVariant)
{
    PgpDir d;
    zifran::test::TempDir other;
    const std::string ring = readBytes(d.path() + "pubring.pgp");
    d.write("PUBRING.PGP", "");
    other.write("ring.pgp", ring);
    other.write("RING.PGP", "");
    for (const std::string& name : {std::string("pubring.pgp"), d.path() + "pubring.pgp", other.path() + "ring.pgp"}) {
        const Outcome r = d.pgp({"-kv", "anna", name});
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
        EXPECT_NE(r.out.find("Anna"), std::string::npos) << name << "\n" << r.out;
    }
    const Outcome neither = d.pgp({"-kv", "anna", other.path() + "Ring.pgp"});
    EXPECT_NE(neither.exitCode, 0);
    EXPECT_EQ(neither.out.find("Anna"), std::string::npos) << neither.out;
}

TEST(PgpDirectory, FromPgpPathElseTheCurrentDirectory)
{
    PgpDir d;
    zifran::test::TempDir elsewhere;
    RunOptions fromCwd;
    // Unset and empty are two separate cases, and both must fall back to the current directory.
    fromCwd.env["PGPPATH"] = std::nullopt;
    EXPECT_EQ(d.pgp({"-kv", "anna"}, fromCwd).exitCode, 0);
    RunOptions empty;
    empty.env["PGPPATH"] = "";
    EXPECT_EQ(d.pgp({"-kv", "anna"}, empty).exitCode, 0);
    // PGPPATH wins over the current directory, and names match without regard to case.
    RunOptions other;
    // Only the working directory is changed; the key can be found only if PGPPATH is followed.
    other.cwd = elsewhere.path();
    EXPECT_EQ(d.pgp({"-kv", "anna"}, other).exitCode, 0);
    RunOptions missing;
    missing.env["PGPPATH"] = elsewhere.path() + "fehlt";
    const Outcome r = d.pgp({"-kv"}, missing);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("PGP directory '" + elsewhere.path() + "fehlt' does not exist."), std::string::npos);
    // Nothing of the user's own GnuPG home is used or made.
    RunOptions home;
    // HOME points to a temporary directory, so a GnuPG home made by mistake would appear there as
    // .gnupg.
    home.env["HOME"] = elsewhere.path();
    EXPECT_EQ(d.pgp({"-kv", "anna"}, home).exitCode, 0);
    EXPECT_FALSE(fileExists(elsewhere.path() + ".gnupg"));
}

TEST(PgpDirectory, MissingGpg1IsToldAndNothingWritten)
{
    PgpDir d;
    d.write("brief.txt", "x");
    RunOptions o;
    // No directory of that name is made, so the search for gpg1 finds nothing.
    o.env["PATH"] = d.path() + "leer";
    const Outcome r = d.pgp({"-e", "brief.txt", "bernd"}, o);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Cannot start gpg1: No such file or directory"), std::string::npos) << r.err;
    // An output file opened before gpg1 was known to start would be left here.
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
    EXPECT_TRUE(d.workFiles().empty());
}

TEST(PassPhrases, NeverFromTheEnvironment)
{
    PgpDir d;
    d.write("brief.txt", "x");
    RunOptions o;
    // This is Anna's right pass phrase, so the command would succeed if the variable were used.
    // The expected 5 means it is refused openly, not just ignored.
    o.env["PGPPASS"] = "anna";
    const Outcome r = d.pgp({"-es", "brief.txt", "bernd"}, o);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("PGPPASS is not supported"), std::string::npos);
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
    RunOptions badFd;
    badFd.env["PGPPASSFD"] = "drei";
    // -kv needs no pass phrase, yet a descriptor that is no number is still reported.
    EXPECT_EQ(d.pgp({"-kv"}, badFd).exitCode, 5);
}

TEST(Messages, GermanWhenConfigSaysSo)
{
    PgpDir d;
    // config.txt must be read before the command line is judged, since errors in the arguments
    // themselves are expected in German too.
    d.config("LANGUAGE = de\n");
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* text;
    } rows[] = {
        {{"-ex", "a"}, 5, "'-ex' ist kein PGP-Befehl"},
        {{"fehlt.pgp"}, 2, "Die Datei 'fehlt.pgp' existiert nicht."},
        {{"-kr", "niemand"}, 11, "Kein Schlüssel zur Benutzer-ID 'niemand'"},
        {{"-kv", "+verbose=laut"}, 5, "Ungültiger Wert für die Einstellung '+verbose'."},
        {{"-kv", "+pager"}, 5, "Unbekannte Einstellung '+pager'."},
    };
    for (const Row& row : rows) {
        const Outcome r = d.pgp(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.text;
        // Looks for the text anywhere in the error output, so other lines may surround it.
        EXPECT_NE(r.err.find(row.text), std::string::npos) << r.err;
    }
}

// PGP's own 1990s key file: most of its keys have no self-signature or one
// gpg1 finds bad, and PGP 2.6 adds them all. So does the stand-in, as it
// does, without gpg's lines; adding the file again adds nothing.
TEST(OldKeys, EveryKeyOfPgpsKeyFileIsAdded)
{
    PgpDir d;
    const auto keysInRing = [&] {
        const std::string out = d.pgp({"-kv"}).out;
        const std::size_t end = out.find(" matching key");
        const std::size_t start = out.rfind('\n', end);
        return end == std::string::npos ? -1 : std::stoi(out.substr(start + 1, end - start - 1));
    };
    const int before = keysInRing();
    std::filesystem::copy_file(ZIFRAN_TEST_DATA "/pgp263/keys.asc", d.path() + "keys.asc");
    const Outcome added = d.pgp({"-ka", "keys.asc"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find("Keyfile contains:\n  20 new key(s)\n"), std::string::npos) << added.out;
    EXPECT_EQ((added.out + added.err).find("gpg:"), std::string::npos) << added.err;
    EXPECT_EQ(added.err.find("failed"), std::string::npos) << added.err;
    // Without a self-signature (set in before gpg1 runs), and with one gpg1
    // refuses (set in after it).
    for (const char* id : {"0x8DE722D9", "0x32DD98D9"}) {
        const Outcome listed = d.pgp({"-kv", id});
        EXPECT_EQ(listed.exitCode, 0) << id << listed.err;
        EXPECT_NE(listed.out.find("1 matching key found"), std::string::npos) << id << listed.out;
    }
    EXPECT_EQ(keysInRing(), before + 20);
    const Outcome again = d.pgp({"-ka", "keys.asc"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("No new keys or signatures in keyfile."), std::string::npos) << again.out;
    EXPECT_EQ(keysInRing(), before + 20);
    EXPECT_TRUE(d.workFiles().empty());
}

// PGP 2.6's ring of that file lists as PGP 2.6 lists it: its keys without a
// self-signature, or with version 2 key packets, are no unusable keys.
TEST(OldKeys, PgpsRingOfThemListsAsPgpListsIt)
{
    PgpDir d;
    std::filesystem::copy_file(ZIFRAN_TEST_DATA "/pgp263/keys.pgp", d.path() + "keys.pgp");
    const Outcome listed = d.pgp({"-kv", "", "keys.pgp"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, readBytes(ZIFRAN_TEST_DATA "/pgp263/keys.kv"));
}

} // namespace
} // namespace zifran::standin::test
