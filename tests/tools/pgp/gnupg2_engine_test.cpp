// A PGP directory that works with GnuPG 2: elliptic-curve keys, the agent
// under the directory, and messages that plain gpg reads.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

// ZIFRAN_BIN_DIR has to be a string literal, because it is joined to the file name while
// compiling.
const std::string kSetup = ZIFRAN_BIN_DIR "/setup-pgp-dir";
// The umlauts and the closing newline let a byte-for-byte comparison show a changed character set
// or a lost line end.
const std::string kText = "Grüße an Eva, die Kurven mag.\n";

// Eva's home is made once and shared by the suite, so a test must leave it as it found it. The
// directory d is new for each test: SetUp turns it into a GnuPG 2 directory and puts Eva's
// exported keys there as eva.asc and eva-geheim.asc, without adding either to a ring. A test that
// needs a key in the ring adds it with -ka itself.
class GnuPG2Engine : public testing::Test {
protected:
    // Eva Ecc has an ed25519 key with a cv25519 subkey (pass phrase "eva"),
    // in a GnuPG 2 home of her own.
    static void SetUpTestSuite()
    {
        s_home = new GnupgHome("zifran-eva");
        // The outcome is kept rather than checked here. SetUp asserts it, so if the key could not
        // be made, each test fails with gpg's own message instead of some later, unrelated error.
        s_made = eva({"--gen-key"}, "Key-Type: EDDSA\nKey-Curve: ed25519\nSubkey-Type: ECDH\nSubkey-Curve: cv25519\n"
                                    "Name-Real: Eva Ecc\nName-Email: eva@example.org\n"
                                    "Passphrase: eva\nExpire-Date: 0\n%commit\n");
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_made.exitCode, 0) << s_made.err;
        // The engine has to be chosen while the directory has no keys; a directory with gpg1 rings
        // is refused, as ADirectoryWithKeysKeepsGpg1 shows.
        const Outcome setup = RunProgram({kSetup, d.path(), "--engine", "gnupg2"});
        ASSERT_EQ(setup.exitCode, 0) << setup.err;
        ASSERT_EQ(eva({"--armor", "--yes", "--output", d.path() + "eva.asc", "--export", "eva"}).exitCode, 0);
        // Exporting a secret key needs its pass phrase. It comes over standard input, which
        // --passphrase-fd 0 names, and the loopback mode set in eva() lets gpg take it from there
        // instead of opening a dialogue.
        ASSERT_EQ(eva({"--armor", "--yes", "--passphrase-fd", "0", "--output", d.path() + "eva-geheim.asc",
                       "--export-secret-keys", "eva"},
                      "eva\n")
                      .exitCode,
                  0);
    }
    // This runs after each test's body, so a test that leaves a process naming d's gnupg2 home
    // fails here even if its own checks passed. Directories a test makes besides d are not covered
    // and need their own check.
    void TearDown() override
    {
        // Every command stopped the agent it started.
        EXPECT_EQ(ProcessesNaming(d.path() + "gnupg2"), std::vector<std::string>{});
    }
    // Runs plain gpg in Eva's home, apart from the program under test, so it can act as the
    // independent other side: it makes files for the program to read and reads those the program
    // wrote.
    static Outcome eva(std::vector<std::string> args, std::string input = {})
    {
        // Status lines go to descriptor 2 so that standard output holds just the result: a
        // decrypted text can be compared whole, and "[GNUPG:]" lines are looked for in err. With
        // the trust model "always", gpg does not stop over keys nobody has certified.
        std::vector<std::string> argv{
            "gpg",      "--homedir",     s_home->path(), "--batch",     "--no-tty", "--pinentry-mode",
            "loopback", "--trust-model", "always",       "--status-fd", "2"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.stdinText = std::move(input);
        return RunProgram(argv, o);
    }
    // One newline is added after the phrase. For a command that asks twice, the caller puts the
    // first newline in: "geheim\ngeheim" becomes two full lines.
    static RunOptions pass(const std::string& phrase)
    {
        RunOptions o;
        o.passFd = phrase + "\n";
        return o;
    }
    // Reads the ID from gpg's colon listing, so that the program's own listings are compared with
    // a value it did not compute.
    std::string evaShortId() const
    {
        const Outcome listed = eva({"--with-colons", "--list-keys", "eva"});
        // The record is searched for because gpg may print a "tru:" record before it.
        const std::size_t pub = listed.out.find("pub:");
        std::size_t field = pub;
        // Each pass steps over one colon, so four passes reach the fifth field, the 16-digit key
        // ID. In "pub:u:255:22:0123456789ABCDEF:" the field starts at "0123", and skipping 8
        // digits gives "89ABCDEF", the short form the listings show.
        for (int i = 0; i < 4; ++i)
            field = listed.out.find(':', field) + 1;
        return listed.out.substr(field + 8, 8);
    }

    static inline GnupgHome* s_home = nullptr;
    static inline Outcome s_made;
    // With false the directory comes without the keys a default PgpDir has; set-up for gnupg2
    // would refuse one that has them.
    PgpDir d{false};
};

TEST_F(GnuPG2Engine, SetUpRecordsTheEngineAndKeepsKeysOutOfTheUsersHome)
{
    struct stat st;
    ASSERT_EQ(::stat((d.path() + "gnupg2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The home holds the secret keys, so nobody but its owner may enter or list it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), "");
    EXPECT_FALSE(fileExists(d.path() + "secring.pgp"));

    // The secret key goes to the agent under the directory; secring.pgp then
    // stands for it, with the public key only.
    ASSERT_EQ(d.pgp({"-ka", "eva-geheim.asc"}, pass("eva")).exitCode, 0);
    ASSERT_TRUE(fileExists(d.path() + "secring.pgp"));
    // The secret key must really have reached the agent's store; secring.pgp alone would not show
    // that.
    EXPECT_FALSE(std::filesystem::is_empty(d.path() + "gnupg2/private-keys-v1.d"));
    const Outcome packets = RunProgram({"gpg", "--list-packets", d.path() + "secring.pgp"});
    // Both checks are needed: if gpg printed nothing at all, the one for a missing secret key
    // packet would pass by itself.
    EXPECT_NE(packets.out.find(":public key packet:"), std::string::npos) << packets.out;
    EXPECT_EQ(packets.out.find("secret key packet"), std::string::npos) << packets.out;

    // Removing the key with its secret key leaves no secring.pgp behind.
    RunOptions yes;
    // Both answers are put on standard input beforehand, as there is no terminal here.
    yes.stdinText = "y\ny\n";
    const Outcome removed = d.pgp({"-kr", "eva"}, yes);
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_FALSE(fileExists(d.path() + "secring.pgp"));
    // Exit code 67 is that of a listing that finds no key, so the public half has gone as well.
    EXPECT_EQ(d.pgp({"-kv", "eva"}).exitCode, 67);
}

// Neither command may take its answers from a pipe: -kg gets none and stops with 10, while -ke is
// offered "adduid" on standard input and must still stop with 14.
TEST_F(GnuPG2Engine, InteractiveCommandsRefuseWithoutTerminalAsWithGpg1)
{
    ASSERT_EQ(d.pgp({"-ka", "eva.asc"}).exitCode, 0);
    // Taken after Eva's key was added, so the later comparison is with a ring that has something
    // to lose.
    const std::string ring = readBytes(d.path() + "pubring.pgp");
    Outcome r = d.pgp({"-kg"});
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
    RunOptions adduid;
    adduid.stdinText = "adduid\n";
    r = d.pgp({"-ke", "eva", "pubring.pgp"}, adduid);
    EXPECT_EQ(r.exitCode, 14) << r.err;
    // The rings as they were, and no secret key made.
    EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), ring);
    EXPECT_FALSE(fileExists(d.path() + "secring.pgp"));
    const std::string secretKeys = d.path() + "gnupg2/private-keys-v1.d";
    // The store may be absent or empty. The order of the two tests matters, since is_empty throws
    // for a path that does not exist.
    EXPECT_TRUE(!fileExists(secretKeys) || std::filesystem::is_empty(secretKeys));
}

// -kg asks its own questions (not gpg's expert menu), a user ID again that
// would not show as typed, the new pass phrase twice, and hands gpg the
// answers; the key then serves -e and -d.
TEST_F(GnuPG2Engine, GeneratesAKeyFromItsOwnQuestions)
{
    // Each answer is paired with the prompt it belongs to, in the order of the conversation. The
    // first row takes the default, has two user IDs refused (an empty one and one with a control
    // character) and mistypes the repeated phrase, so both phrase questions come again. The second
    // has menu choice 3 and size 1024 refused before 2 and 2048 are taken. A prompt that comes
    // twice is thus an answer that was turned down.
    const struct Row {
        bool german;
        std::vector<std::pair<std::string, std::string>> answers;
        std::string differ;     // shown after the mismatch, empty when none
        std::string algorithms; // of the key and its subkey, in gpg's listing
    } rows[] = {
        {false,
         {{"(Enter for 1): ", ""},
          {"public key: ", ""},
          {"public key: ", "Neu\xc2\x85Kurve"}, // a UTF-8 C1 control is asked again
          {"public key: ", "Neu Kurve <neu@example.org>"},
          {"Enter pass phrase: ", "neu-geheim"},
          {"again: ", "neu-geheln"},
          {"Enter pass phrase: ", "neu-geheim"},
          {"again: ", "neu-geheim"}},
         "pass phrases were different",
         "pub:ed25519|sub:cv25519"},
        {true,
         {{"(Eingabe für 1): ", "3"},
          {"(Eingabe für 1): ", "2"},
          {"(Eingabe für 3072): ", "1024"},
          {"(Eingabe für 3072): ", "2048"},
          {"Schlüssel: ", "Neu Rsa <neu@example.org>"},
          {"Mantra eingeben: ", "neu-geheim"},
          {"wiederholen: ", "neu-geheim"}},
         "",
         "pub:rsa2048|sub:rsa2048"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.algorithms);
        PgpDir g{false};
        ASSERT_EQ(RunProgram({kSetup, g.path(), "--engine", "gnupg2"}).exitCode, 0);
        if (row.german)
            std::ofstream(g.path() + "config.txt", std::ios::app) << "LANGUAGE = de\n";
        const TerminalRun r = RunOnTerminal(g, {"-kg"}, row.answers);
        ASSERT_EQ(r.exitCode, 0) << r.seen;
        // "Existing key" would come from gpg's own menu, which the user is not to see.
        EXPECT_EQ(r.seen.find("Existing key"), std::string::npos) << r.seen;
        if (!row.differ.empty()) {
            EXPECT_NE(r.seen.find(row.differ), std::string::npos) << r.seen;
        }

        // Plain gpg reads the new ring directly. Without --no-default-keyring it would add the
        // keys of its default ring to the listing.
        const Outcome listed = RunProgram({"gpg", "--homedir", g.path() + "gnupg2", "--no-default-keyring", "--keyring",
                                           g.path() + "pubring.pgp", "--with-colons", "--list-keys"});
        std::string algorithms;
        for (const std::string kind : {"pub:", "sub:"}) {
            // The leading newline ties the match to the start of a record, so "pub:" or "sub:"
            // inside another field does not count; at + 1 then steps over that newline.
            const std::size_t at = listed.out.find("\n" + kind);
            ASSERT_NE(at, std::string::npos) << listed.out;
            // Sixteen colons on is field 17, the curve's name, which is empty for RSA keys. Two
            // colons on is field 3, the size in bits.
            std::size_t field = at + 1;
            for (int i = 0; i < 16; ++i)
                field = listed.out.find(':', field) + 1;
            const std::string curve = listed.out.substr(field, listed.out.find(':', field) - field);
            std::size_t bits = at + 1;
            for (int i = 0; i < 2; ++i)
                bits = listed.out.find(':', bits) + 1;
            const std::string size = listed.out.substr(bits, listed.out.find(':', bits) - bits);
            // A key without a curve is written as "rsa" and its size, so a 2048-bit RSA pair gives
            // "pub:rsa2048|sub:rsa2048", and the curve pair gives "pub:ed25519|sub:cv25519".
            algorithms += (algorithms.empty() ? "" : "|") + kind + (curve.empty() ? "rsa" + size : curve);
        }
        EXPECT_EQ(algorithms, row.algorithms) << listed.out;

        g.write("brief.txt", kText);
        ASSERT_EQ(g.pgp({"-e", "brief.txt", "neu@example.org", "-o", "brief.pgp"}).exitCode, 0);
        // This is the phrase mistyped in the first row. It must not open the key, which shows that
        // the mismatch was thrown away and not stored.
        EXPECT_NE(g.pgp({"brief.pgp", "-o", "falsch.txt"}, pass("neu-geheln")).exitCode, 0);
        const Outcome dec = g.pgp({"brief.pgp", "-o", "zurueck.txt"}, pass("neu-geheim"));
        ASSERT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(readBytes(g.path() + "zurueck.txt"), kText);
        // TearDown looks at d alone, so each row's directory is checked here.
        EXPECT_EQ(ProcessesNaming(g.path() + "gnupg2"), std::vector<std::string>{});
    }
}

// Set-up must refuse to change the engine under existing keys, tell the user of --migrate, and
// leave no trace: no gnupg2 directory and an unchanged ring.
TEST_F(GnuPG2Engine, ADirectoryWithKeysKeepsGpg1)
{
    PgpDir old;
    const std::string ring = readBytes(old.path() + "pubring.pgp");
    const Outcome r = RunProgram({kSetup, old.path(), "--engine", "gnupg2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("already works with gpg1"), std::string::npos) << r.err;
    // path() ends in a slash, and the advice names the directory without it, so the last character
    // is cut off.
    EXPECT_NE(r.err.find("--migrate " + old.path().substr(0, old.path().size() - 1)), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(old.path() + "gnupg2"));
    EXPECT_EQ(readBytes(old.path() + "pubring.pgp"), ring);
}

// In a gpg1 directory a curve key is listed with its curve, and says why it
// cannot be used there; -kc says why its signatures go unchecked.
TEST_F(GnuPG2Engine, ACurveKeyInAGpg1DirectorySaysItNeedsGnuPG2)
{
    PgpDir old;
    // Exported in binary form straight into the gpg1 directory. The file is listed by name and
    // never added to a ring.
    ASSERT_EQ(eva({"--yes", "--output", old.path() + "kurve.pgp", "--export", "eva"}).exitCode, 0);
    const std::string id = evaShortId();
    const struct {
        const char* language;
        std::vector<std::string> args;
        // Ends in " 2", the first digit of the date, so the match does not depend on the day the
        // key was made. In the German row the literal is split after \x94 because the following
        // "ff" are hex digits too and would be read as part of the escape.
        std::string keyLine;
        std::string signature;
    } rows[] = {
        {"en", {"-kv", "kurve.pgp"}, "pub? ed25519/" + id + " 2", ""},
        {"en", {"-kc", "kurve.pgp"}, "pub? ed25519/" + id + " 2", "(key type GnuPG 1.4 cannot check; GnuPG 2 can)\n"},
        {"de",
         {"-kc", "kurve.pgp"},
         "\x94"
         "ff? ed25519/" +
             id + " 2",
         "(Schlüsselart, die GnuPG 1.4 nicht prüfen kann; GnuPG 2 kann es)\n"},
    };
    for (const auto& row : rows) {
        // The directory is shared by the rows, so each sets its own language before its command.
        old.config(std::string("LANGUAGE = ") + row.language + "\r\n");
        const Outcome r = old.pgp(row.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::size_t line = r.out.find(row.keyLine);
        ASSERT_NE(line, std::string::npos) << r.out;
        const std::string notice =
            std::string(row.language) == "de" ? "*** SCHLÜSSEL BRAUCHT GNUPG 2 ***\n" : "*** KEY NEEDS GNUPG 2 ***\n";
        // Ties the notice to the key's own line rather than just anywhere in the output. The
        // English key line is 5 + 8 + 8 + 2 = 23 characters long, so the notice has to begin 33
        // characters after the line's start.
        EXPECT_EQ(r.out.find(notice, line), line + row.keyLine.size() + 10) << r.out;
        EXPECT_NE(r.out.find("\n" + std::string(30, ' ') + "Eva Ecc <eva@example.org>\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("unknown pubkey algorithm"), std::string::npos) << r.out;
        // An empty signature marks the -kv row, which lists no signatures. The search below then
        // looks for an empty string, which is found in any output, so it asks nothing of that row.
        if (!row.signature.empty()) {
            EXPECT_NE(r.out.find("sig%      " + id + " "), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find(row.signature), std::string::npos) << r.out;
    }
}

TEST_F(GnuPG2Engine, ListsEllipticCurveKeysWithTheirCurvesName)
{
    ASSERT_EQ(d.pgp({"-ka", "eva.asc"}).exitCode, 0);
    const std::string id = evaShortId();
    const Outcome listed = d.pgp({"-kvc", "eva"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("pub  ed25519/" + id + " "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" Eva Ecc <eva@example.org>\n"), std::string::npos) << listed.out;
    // The fingerprint the packet reader works out is GnuPG 2's own.
    const Outcome colons = eva({"--with-colons", "--list-keys", "eva"});
    // The fingerprint is the tenth field, so nine colons stand before it. With the newline and
    // "fpr" that makes 13 characters to skip, and 40 hex digits follow.
    const std::size_t fpr = colons.out.find("\nfpr:::::::::");
    ASSERT_NE(fpr, std::string::npos) << colons.out;
    const std::string hex = colons.out.substr(fpr + 13, 40);
    std::string grouped;
    // Builds the form in which the program prints it: ten groups of four digits, one space between
    // them and two in the middle, before digit 20.
    for (std::size_t i = 0; i < hex.size(); i += 4)
        grouped += (i == 0 ? "" : i == 20 ? "  " : " ") + hex.substr(i, 4);
    EXPECT_NE(listed.out.find("Key fingerprint = " + grouped + "\n"), std::string::npos) << listed.out << grouped;

    d.config("LANGUAGE = de\r\n");
    const Outcome german = d.pgp({"-kv"});
    ASSERT_EQ(german.exitCode, 0) << german.err;
    // The two letters after \x94 are written as escapes as well, since a plain "f" would be taken
    // for another digit of the first one.
    EXPECT_NE(german.out.find("\x94\x66\x66  ed25519/" + id + " "), std::string::npos) << german.out;

    // -kx writes a key that plain gpg takes.
    ASSERT_EQ(d.pgp({"-kxa", "eva", "eva-wieder"}).exitCode, 0);
    // --show-keys reads the file without importing it, so no keyring is changed by the check.
    const Outcome shown = RunProgram({"gpg", "--with-colons", "--show-keys", d.path() + "eva-wieder.asc"});
    // Size 255 and algorithm 22, EdDSA, as they stand side by side in the colon record of an
    // ed25519 key.
    EXPECT_NE(shown.out.find(":255:22:"), std::string::npos) << shown.out;
}

TEST_F(GnuPG2Engine, EncryptsForPlainGpgAndReadsItsOwn)
{
    // Eva's public key alone is certified by nobody here: asked, and no answer writes nothing.
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-ka", "eva.asc"}).exitCode, 0);
    // No answer is supplied, and that has to count as a refusal: exit code 21 and no brief.pgp.
    const Outcome asked = d.pgp({"-e", "brief.txt", "eva"});
    EXPECT_EQ(asked.exitCode, 21) << asked.err;
    EXPECT_NE(asked.out.find("actually belongs to: \"Eva Ecc <eva@example.org>\"."), std::string::npos) << asked.out;
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
    // Her secret key makes it the user's own.
    ASSERT_EQ(d.pgp({"-ka", "eva-geheim.asc"}, pass("eva")).exitCode, 0);
    // With -s the message is signed as well, so the pass phrase is needed even though encrypting
    // alone would not use the secret key.
    const Outcome enc = d.pgp({"-esa", "brief.txt", "eva"}, pass("eva"));
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    // Eva's own home decrypts, not the directory that wrote the message, so the file has to be
    // sound for an independent gpg. Her home holds the key for the signature too, which is why
    // GOODSIG can be expected.
    const Outcome dec = eva(
        {"--passphrase-fd", "0", "--yes", "--output", d.path() + "von-gpg.txt", "--decrypt", d.path() + "brief.asc"},
        "eva\n");
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(readBytes(d.path() + "von-gpg.txt"), kText);
    EXPECT_NE(dec.err.find("[GNUPG:] GOODSIG "), std::string::npos) << dec.err;

    // The same exit codes as with gpg1: a wrong pass phrase, then the right one.
    std::filesystem::remove(d.path() + "brief.txt");
    EXPECT_EQ(d.pgp({"brief.asc"}, pass("falsch")).exitCode, 31);
    // A wrong pass phrase must not leave an output file, not even an empty one. The name is that
    // of the message without ".asc", as no -o is given.
    EXPECT_FALSE(fileExists(d.path() + "brief"));
    const Outcome own = d.pgp({"brief.asc"}, pass("eva"));
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(readBytes(d.path() + "brief"), kText);

    // Conventional encryption, a pass phrase given twice through the pipe.
    const Outcome conv = d.pgp({"-c", "brief", "-o", "brief.pgp"}, pass("geheim\ngeheim"));
    ASSERT_EQ(conv.exitCode, 0) << conv.err;
    const Outcome plain = eva({"--passphrase-fd", "0", "--decrypt", d.path() + "brief.pgp"}, "geheim\n");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, kText);
}

// Whether a command started an agent: its socket appeared while it ran
// (the agent goes again with the command that started it).
class AgentWatch {
public:
    // Has to be made before the command to be watched, since inotify reports just what happens
    // after the watch was added.
    explicit AgentWatch(const std::string& home)
    {
        // gpgconf is asked for the path because GnuPG may put the socket outside the home, for
        // instance under the user's runtime directory.
        const Outcome dirs = RunProgram({"gpgconf", "--homedir", home, "--list-dirs", "agent-socket"});
        const std::string socket = dirs.out.substr(0, dirs.out.find('\n'));
        // Events carry the bare file name, so the path is split at its last slash: the directory
        // is watched and the name is compared.
        m_name = socket.substr(socket.rfind('/') + 1);
        // Non-blocking, so that started() comes back when no event is waiting instead of hanging
        // in read.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The directory is watched because the socket does not exist yet. If the directory is
        // missing, the call gives -1, which ready() reports.
        m_watch = ::inotify_add_watch(m_fd, socket.substr(0, socket.rfind('/')).c_str(), IN_CREATE);
    }
    // Closing the descriptor also drops the watch that belongs to it.
    ~AgentWatch() { ::close(m_fd); }
    bool ready() const { return m_watch >= 0 && !m_name.empty(); }
    // True when the socket was made since the last call.
    bool started()
    {
        bool made = false;
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                made = made || (e->len > 0 && m_name == e->name);
                // Events vary in length: len counts the name with its padding. With a 16-byte
                // header and a len of 32, the next event starts 48 bytes on.
                p += sizeof(inotify_event) + e->len;
            }
        return made;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    std::string m_name;
};

TEST_F(GnuPG2Engine, OnlyCommandsThatUseASecretKeyStartAnAgent)
{
    // Made before the first command, so the add of eva.asc is watched as well.
    AgentWatch agent(d.path() + "gnupg2");
    ASSERT_TRUE(agent.ready());
    d.write("brief.txt", kText);
    struct Row {
        std::vector<std::string> args;
        bool secret;
        const char* what;
    };
    // The rows build on one another and must stay in this order. Eva's public key has to be there
    // before it is listed, extracted or used, and while it is nobody's own, +force stands in for
    // the answer about it. Her secret key then makes the next encryption pass without +force, and
    // the last row decrypts what that one wrote.
    const std::vector<Row> rows{
        {{"-ka", "eva.asc"}, false, "public key added"},
        {{"-kv"}, false, "view"},
        {{"-kxa", "eva", "raus"}, false, "extract"},
        {{"-e", "brief.txt", "eva", "+force"}, false, "encrypt to a key of somebody else"},
        {{"-ka", "eva-geheim.asc"}, true, "secret key added"},
        // Eva's key is the user's own now: not asked about, known without the agent.
        {{"-e", "brief.txt", "eva", "-o", "eigen.pgp"}, false, "encrypt to an own key"},
        {{"eigen.pgp", "-o", "gelesen.txt"}, true, "decrypt"},
    };
    for (const Row& row : rows) {
        const Outcome r = d.pgp(row.args, pass("eva"));
        EXPECT_EQ(r.exitCode, 0) << row.what << "\n" << r.out << r.err;
        // started() is called once after each command, which also empties the queue for the next
        // row.
        EXPECT_EQ(agent.started(), row.secret) << row.what;
        EXPECT_EQ(r.err.find("gpg-agent"), std::string::npos) << row.what << "\n" << r.err;
    }
    EXPECT_EQ(readBytes(d.path() + "gelesen.txt"), kText);
    EXPECT_NE(readBytes(d.path() + "raus.asc").find("BEGIN PGP PUBLIC KEY BLOCK"), std::string::npos);

    // A key the agent holds that secring.pgp does not show: gpg is asked.
    d.write("gnupg2/private-keys-v1.d/0000000000000000000000000000000000000000.key", "");
    // The same kind of command ran above without an agent. What differs is the extra key file,
    // whose name alone is enough, as it is empty.
    const Outcome r = d.pgp({"-e", "brief.txt", "eva", "-o", "wieder.pgp"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(agent.started()) << "the agent was asked for the own keys";
}

// The curve keys are found without gpg1's packet listing, which loops for
// ever on some crafted key files: a gpg1 here that would hang there fails
// instead, and leaves a note.
TEST_F(GnuPG2Engine, Gpg1DirectoryNamesTheMoveForAnEllipticCurveKey)
{
    // The gpg1 directory is the one under test; d serves merely as the source of Eva's key file.
    PgpDir old;
    old.write("eva.asc", readBytes(d.path() + "eva.asc"));
    const std::string ring = readBytes(old.path() + "pubring.pgp");
    zifran::test::TempDir bin("zifran-gpg1-loops");
    const std::string listed = bin.path() + "gelistet";
    // The wrapper looks through all its arguments: --list-packets anywhere makes the note and
    // exits with 2, and everything else goes to the real gpg1 by its full path, so the wrapper
    // cannot call itself.
    const std::string wrapper = bin.write("gpg1", "#!/bin/bash\nfor a in \"$@\"; do [ \"$a\" = --list-packets ] && "
                                                  "{ touch '" +
                                                      listed + "'; exit 2; }; done\nexec /usr/bin/gpg1 \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    RunOptions o;
    // The wrapper's directory comes first in the search, and the old PATH after it keeps the other
    // programs within reach.
    o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
    for (const bool german : {false, true}) {
        old.config(german ? "LANGUAGE = de\r\n" : "LANGUAGE = en\r\n");
        const Outcome r = old.pgp({"-ka", "eva.asc"}, o);
        EXPECT_EQ(r.exitCode, 12);
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find(german ? "elliptischen Kurven" : "elliptic-curve"), std::string::npos) << said;
        EXPECT_NE(said.find("--engine gnupg2"), std::string::npos) << said;
        // Checked in both languages: the refused key must not have changed the ring.
        EXPECT_EQ(readBytes(old.path() + "pubring.pgp"), ring);
        EXPECT_FALSE(fileExists(listed));
    }
}

TEST_F(GnuPG2Engine, AfterTheMoveOldRsaMessagesStillDecrypt)
{
    PgpDir old;
    old.write("brief.txt", kText);
    // Encrypted by the gpg1 directory before anything is moved, so it is a message from before the
    // change.
    ASSERT_EQ(old.pgp({"-e", "brief.txt", "anna"}).exitCode, 0);
    // The move: every public key with -kx, the secret key as gpg1 exports it.
    ASSERT_EQ(old.pgp({"-kx", "", "alle"}).exitCode, 0);
    const Outcome secret = Gpg1(old.path(), {"--export-secret-keys", Keys::get().key("anna").fingerprint});
    ASSERT_EQ(secret.exitCode, 0) << secret.err;
    // gpg can end with 0 although it exported nothing, so the output is checked as well.
    ASSERT_FALSE(secret.out.empty());
    d.write("anna-geheim.pgp", secret.out);
    ASSERT_EQ(d.pgp({"-ka", old.path() + "alle.pgp"}).exitCode, 0);
    const Outcome imported = d.pgp({"-ka", "anna-geheim.pgp"}, pass("anna"));
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    ASSERT_EQ(d.pgp({"-ka", "eva.asc"}).exitCode, 0);

    // RSA and elliptic-curve keys side by side, in the same line form.
    const Outcome listed = d.pgp({"-kv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("pub  1024/" + Keys::get().shortId("anna") + " "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("pub  ed25519/" + evaShortId() + " "), std::string::npos) << listed.out;
    // Four are the three keys of a default PgpDir, anna, bernd and carl, and Eva's.
    EXPECT_NE(listed.out.find("4 matching keys found."), std::string::npos) << listed.out;

    std::filesystem::copy_file(old.path() + "brief.pgp", d.path() + "brief.pgp");
    const Outcome dec = d.pgp({"brief.pgp", "-o", "gelesen.txt"}, pass("anna"));
    ASSERT_EQ(dec.exitCode, 0) << dec.out << dec.err;
    EXPECT_EQ(readBytes(d.path() + "gelesen.txt"), kText);
}

TEST_F(GnuPG2Engine, SetUpTakesAGpg1DirectorysKeysOver)
{
    PgpDir old;
    const std::string ring = readBytes(old.path() + "pubring.pgp");
    const std::string secret = readBytes(old.path() + "secring.pgp");
    zifran::test::TempDir t;
    // Only named here, not made: set-up has to create it, since keys are taken into a new
    // directory.
    const std::string dir = t.path() + "neu";
    // Secret keys need their pass phrases typed: without a terminal the
    // public keys come over and the failure is said.
    Outcome r = RunProgram({kSetup, dir, "--engine", "gnupg2", "--migrate", old.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not every secret key"), std::string::npos) << r.err;
    // The source is only read, so both its rings have to be the same after the failure.
    EXPECT_EQ(readBytes(old.path() + "pubring.pgp"), ring);
    EXPECT_EQ(readBytes(old.path() + "secring.pgp"), secret);
    // A failed take-over leaves nothing it made, nor an agent.
    EXPECT_FALSE(std::filesystem::exists(dir)) << r.err;
    EXPECT_EQ(ProcessesNaming(dir), std::vector<std::string>{});
    // It takes the keys into a new directory only.
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/eigen.txt") << "x";
    EXPECT_EQ(RunProgram({kSetup, dir, "--engine", "gnupg2", "--migrate", old.path()}).exitCode, 1);
    // The user's file must survive the refusal; cleaning up after a failure must not reach what
    // was there before.
    EXPECT_TRUE(std::filesystem::exists(dir + "/eigen.txt"));

    // Without secring.pgp there are public keys only, so no pass phrase has to be typed and the
    // same command can succeed without a terminal. The directory is removed next because it must
    // be new again.
    std::filesystem::remove(old.path() + "secring.pgp");
    std::filesystem::remove_all(dir);
    r = RunProgram({kSetup, dir, "--engine", "gnupg2", "--migrate", old.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RunOptions o;
    // This directory is not a PgpDir, so the environment and working directory are set by hand.
    o.env["PGPPATH"] = dir;
    o.cwd = dir;
    const Outcome listed = RunProgram({dir + "/pgp.exe", "-kv"}, o);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const char* name : {"anna", "bernd", "carl"})
        EXPECT_NE(listed.out.find("pub  1024/" + Keys::get().shortId(name) + " "), std::string::npos) << listed.out;
    // Checked before StopAgent runs, which would otherwise hide an agent left behind.
    EXPECT_EQ(ProcessesNaming(dir), std::vector<std::string>{});
    StopAgent(dir + "/gnupg2");

    // --migrate only makes GnuPG 2 directories.
    EXPECT_EQ(RunProgram({kSetup, t.path() + "anders", "--migrate", old.path()}).exitCode, 2);
}

TEST_F(GnuPG2Engine, AMissingOrOldGnuPG2IsNamed)
{
    zifran::test::TempDir bin("zifran-fake-gpg");
    // This gpg answers every call with an old version line, which is enough for the refusal.
    const std::string old = bin.write("alt/gpg", "#!/bin/sh\necho 'gpg (GnuPG) 2.0.22'\n");
    ::chmod(old.c_str(), 0755);
    const struct {
        // The directory "leer" is never made, so a search there finds no gpg at all.
        std::string path;
        const char* said;
    } rows[] = {
        {bin.path() + "leer", "package gnupg"},
        {bin.path() + "alt", "GnuPG 2.2 or later; gpg here is version 2.0.22"},
    };
    for (const auto& row : rows) {
        RunOptions o;
        // Here PATH is replaced, not extended as in other tests; otherwise the system's gpg would
        // be found after all.
        o.env["PATH"] = row.path;
        const Outcome r = d.pgp({"-ka", "eva.asc"}, o);
        EXPECT_EQ(r.exitCode, 12) << row.path;
        EXPECT_NE((r.out + r.err).find(row.said), std::string::npos) << r.out << r.err;
        EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), "");
    }
}

// gpg --version is asked once per program file; a program file replaced is asked again.
TEST_F(GnuPG2Engine, TheVersionIsAskedOncePerProgramFile)
{
    ASSERT_TRUE(fileExists("/usr/bin/gpg"));
    zifran::test::TempDir bin("zifran-gpg-version");
    const std::string log = bin.path() + "gefragt";
    // The spaces around $* let " --version " match as a whole argument, even as the first or last
    // one. Each such call adds a line "v" to the log, and the real gpg is then run by its full
    // path so the script does not find itself.
    const std::string logging =
        "#!/bin/sh\ncase \" $* \" in *\" --version \"*) echo v >> '" + log + "';; esac\nexec /usr/bin/gpg \"$@\"\n";
    ::chmod(bin.write("gpg", logging).c_str(), 0755);
    RunOptions o;
    o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
    d.write("brief.txt", kText);
    EXPECT_EQ(d.pgp({"-ka", "eva.asc"}, o).exitCode, 0);
    for (const char* out : {"eins.pgp", "zwei.pgp"})
        EXPECT_EQ(d.pgp({"-e", "brief.txt", "eva", "-o", out, "+force"}, o).exitCode, 0);
    // Three commands ran, the add and two encryptions, and a single line shows that the later two
    // used the remembered answer.
    EXPECT_EQ(readBytes(log), "v\n");
    // The same place, another program.
    const std::string old = bin.write("gpg.neu", "#!/bin/sh\necho 'gpg (GnuPG) 2.0.22'\n");
    ::chmod(old.c_str(), 0755);
    // Renaming puts another file in the old place under the same path, so an answer remembered by
    // path alone would be out of date and the command would go on with it.
    std::filesystem::rename(old, bin.path() + "gpg");
    const Outcome r = d.pgp({"-e", "brief.txt", "eva", "-o", "drei.pgp"}, o);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("version 2.0.22"), std::string::npos) << r.err;
}

TEST_F(GnuPG2Engine, AHungAgentIsGivenUpWithinTheTimeLimit)
{
    const Outcome dirs = RunProgram({"gpgconf", "--homedir", d.path() + "gnupg2", "--list-dirs", "agent-socket"});
    ASSERT_EQ(dirs.exitCode, 0);
    const std::string socketPath = dirs.out.substr(0, dirs.out.find('\n'));
    // No agent has run yet, so the socket's directory may be missing, and bind does not create it.
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    // Something takes connections there and never answers.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing null byte, which the zeroed addr supplies.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    ::unlink(socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    // Nothing calls accept. The kernel completes connections from the backlog by itself, so the
    // client connects and then waits for a greeting that never comes.
    ASSERT_EQ(::listen(listener, 8), 0);

    // The steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = d.pgp({"-ka", "eva.asc"});
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(listener);
    ::unlink(socketPath.c_str());
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_NE((r.out + r.err).find("does not answer"), std::string::npos) << r.out << r.err;
    // An upper bound for the whole command, not the program's own limit.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), "");
}

} // namespace
} // namespace zifran::standin::test

namespace zifran::standin::test {
namespace {

// A gnupg2 that is not a directory is a damaged GnuPG 2 home, not a sign to
// fall back to gpg1: every command names it and writes nothing.
TEST(GnuPG2Home, ADamagedHomeIsNamed)
{
    const struct Row {
        const char* what;
        // Gets the path of a home that does not exist yet and puts the damage there. An ASSERT
        // inside it ends the function object alone; the row goes on.
        std::function<void(const std::string& home)> make;
        std::vector<std::string> args;
        bool german;
        std::string said; // after the home's name
    } rows[] = {
        {"a file",
         [](const std::string& home) { std::ofstream(home) << "x"; },
         {"-kv"},
         false,
         "' is a file, not a directory."},
        {"a dangling link",
         [](const std::string& home) { ASSERT_EQ(::symlink("weg", home.c_str()), 0); },
         {"-e", "brief.txt", "anna"},
         false,
         "' is a link to 'weg', which cannot be reached (No such file or directory)."},
        {"a link to a file",
         [](const std::string& home) {
             // The target lies beside the home as gnupg2.datei, so the link resolves, and the
             // message is that for a plain file.
             std::ofstream(home + ".datei") << "x";
             ASSERT_EQ(::symlink((home + ".datei").c_str(), home.c_str()), 0);
         },
         {"-ka", "brief.txt"},
         true,
         "' ist eine Datei, kein Verzeichnis."},
        {"a dangling link, German",
         [](const std::string& home) { ASSERT_EQ(::symlink("weg", home.c_str()), 0); },
         {"-kvv"},
         true,
         "' ist ein Verweis auf 'weg', der ins Leere geht"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A default PgpDir has working gpg1 rings, so a fallback to gpg1 would succeed with -kv
        // and show up in the output.
        PgpDir d;
        d.write("brief.txt", "Hallo\n");
        if (row.german)
            d.config("LANGUAGE = de\n");
        // Without a closing slash, since a file or link is to be made under this very name.
        const std::string home = d.path() + "gnupg2";
        row.make(home);
        const std::string ring = readBytes(d.path() + "pubring.pgp");
        const Outcome r = d.pgp(row.args);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("'" + home + row.said), std::string::npos) << r.err;
        // Nothing on standard output means that no part of a listing came before the refusal.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), ring);
        // Meant for the -e row, which would write this file if it went on; the other rows pass it
        // as well.
        EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
    }
}

} // namespace
} // namespace zifran::standin::test
