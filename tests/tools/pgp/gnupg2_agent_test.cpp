// The agent of a GnuPG 2 directory: no pass phrase kept, shared by the runs
// of the moment, stopped by the last one and by the next after a killed one.
#include "standin_harness.h"
#include "tools/pgp/gnupg2_agent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

const std::string kSetup = ZIFRAN_BIN_DIR "/setup-pgp-dir";

class Gnupg2Agent : public testing::Test {
protected:
    void SetUp() override
    {
        // The demo key "Zifran Demo <demo@zifran.example>", pass phrase "demo".
        const Outcome setup = RunProgram({kSetup, d.path(), "--engine", "gnupg2", "--demo"});
        ASSERT_EQ(setup.exitCode, 0) << setup.err;
    }
    void TearDown() override
    {
        // Also when a test failed half-way, no agent outlives it.
        RunProgram({"gpgconf", "--homedir", home(), "--kill", "gpg-agent"});
    }
    std::string home() const { return d.path() + "gnupg2"; }
    // The home's agents, after giving an ended one a moment to go.
    std::vector<std::string> agents() const
    {
        std::vector<std::string> left = ProcessesNaming(home());
        for (int i = 0; i < 500 && !left.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = ProcessesNaming(home());
        }
        return left;
    }
    static RunOptions pass(const std::string& phrase)
    {
        RunOptions o;
        o.passFd = phrase + "\n";
        return o;
    }
    // gpg itself on the directory's home and ring, the pass phrase from standard input.
    Outcome gpgDecrypt(const std::string& message, const std::string& phrase) const
    {
        RunOptions o;
        o.stdinText = phrase + "\n";
        return RunProgram({"gpg", "--homedir", home(), "--no-default-keyring", "--keyring", d.path() + "pubring.pgp",
                           "--batch", "--pinentry-mode", "loopback", "--passphrase-fd", "0", "--decrypt",
                           d.path() + message},
                          o);
    }

    PgpDir d{false};
};

TEST_F(Gnupg2Agent, AKilledDecryptionLeavesNoUnlockedKey)
{
    // Large enough that the decryption is still writing when it is killed.
    std::string text(24 << 20, '\0');
    std::mt19937 random(20);
    for (char& c : text)
        c = static_cast<char>(random());
    d.write("gross.bin", text);
    const Outcome enc = d.pgp({"-e", "gross.bin", "demo"});
    ASSERT_EQ(enc.exitCode, 0) << enc.out << enc.err;
    std::filesystem::remove(d.path() + "gross.bin");

    RunOptions o = pass("demo");
    Started run = d.startPgp({"gross.pgp", "-o", "gelesen.bin"}, o);
    // The pass phrase was taken once decrypted bytes reach the work file.
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
        for (const std::string& work : d.workFiles())
            writing = writing || std::filesystem::file_size(work) > 0;
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(run.pid, SIGKILL);
    const Outcome killed = FinishProgram(run);
    ASSERT_TRUE(writing) << killed.err;
    ASSERT_EQ(killed.exitCode, -1) << "killed mid-decryption";
    EXPECT_FALSE(fileExists(d.path() + "gelesen.bin"));
    ASSERT_NE(ProcessesNaming(home()), std::vector<std::string>{}) << "the agent the killed run used";

    // The agent left behind gives nothing without the pass phrase.
    const Outcome empty = gpgDecrypt("gross.pgp", "");
    EXPECT_NE(empty.exitCode, 0);
    EXPECT_TRUE(empty.out.empty()) << empty.out.size() << " bytes of plaintext without the pass phrase";

    // The next command ends that agent, also one that needs none itself.
    const Outcome listed = d.pgp({"-kv"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(agents(), std::vector<std::string>{});
    EXPECT_EQ(d.workFiles(), std::vector<std::string>{});

    // With its pass phrase the same message opens, through the stand-in as through gpg.
    const Outcome right = gpgDecrypt("gross.pgp", "demo");
    EXPECT_EQ(right.exitCode, 0) << right.err;
    EXPECT_TRUE(right.out == text) << right.out.size() << " bytes";
}

TEST_F(Gnupg2Agent, ParallelRunsShareTheAgentUntilTheLastEnds)
{
    constexpr int kEach = 10;
    for (int i = 0; i < kEach; ++i) {
        d.write("brief" + std::to_string(i) + ".txt", "Brief Nummer " + std::to_string(i) + "\n");
        const Outcome enc = d.pgp({"-e", "brief" + std::to_string(i) + ".txt", "demo"});
        ASSERT_EQ(enc.exitCode, 0) << enc.err;
    }
    for (int round = 0; round < 2; ++round) {
        const std::string r = std::to_string(round);
        std::vector<std::pair<std::string, Started>> runs;
        for (int i = 0; i < kEach; ++i) {
            const std::string n = std::to_string(i);
            RunOptions decrypting = pass("demo");
            runs.emplace_back("decrypt " + n,
                              d.startPgp({"brief" + n + ".pgp", "-o", "r" + r + "-" + n + ".txt"}, decrypting));
            RunOptions encrypting;
            runs.emplace_back(
                "encrypt " + n,
                d.startPgp({"-e", "brief" + n + ".txt", "demo", "-o", "r" + r + "-" + n + ".pgp"}, encrypting));
        }
        // Readers that need no gpg at all may be the last out.
        for (int i = 0; i < 2; ++i) {
            RunOptions viewing;
            runs.emplace_back("view", d.startPgp({"-kv"}, viewing));
        }
        for (auto& [what, started] : runs) {
            const Outcome o = FinishProgram(started);
            EXPECT_EQ(o.exitCode, 0) << "round " << round << ": " << what << "\n" << o.out << o.err;
        }
        // The last run out stopped the agent.
        EXPECT_EQ(agents(), std::vector<std::string>{}) << "round " << round;
        for (int i = 0; i < kEach; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(readBytes(d.path() + "r" + r + "-" + n + ".txt"), "Brief Nummer " + n + "\n") << round;
            const Outcome back = gpgDecrypt("r" + r + "-" + n + ".pgp", "demo");
            EXPECT_EQ(back.out, "Brief Nummer " + n + "\n") << round << back.err;
        }
        RunProgram({"gpgconf", "--homedir", home(), "--kill", "gpg-agent"}); // the one gpgDecrypt started
        if (HasFailure())
            break;
    }
}

TEST_F(Gnupg2Agent, TheSettingsAreTheStandInsAndArePutBack)
{
    const std::string settings = home() + "/" + kAgentSettings;
    EXPECT_EQ(readBytes(settings), kAgentSettingsText) << "setup-pgp-dir writes the stand-in's text";

    d.write("brief.txt", "Hallo\n");
    std::filesystem::remove(settings);
    ASSERT_EQ(d.pgp({"-kv"}).exitCode, 0);
    EXPECT_EQ(readBytes(settings), kAgentSettingsText);
    d.write("gnupg2/gpg-agent.conf", "default-cache-ttl 600\n");
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "demo"}).exitCode, 0);
    EXPECT_EQ(readBytes(settings), kAgentSettingsText);

    // Settings that cannot be put in place: no agent is used, and nothing written.
    std::filesystem::remove(settings);
    std::filesystem::create_directory(settings);
    std::filesystem::remove(d.path() + "brief.pgp");
    const Outcome r = d.pgp({"-e", "brief.txt", "demo"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Cannot write '" + settings + "'"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
    EXPECT_EQ(agents(), std::vector<std::string>{});
}

// A key file the agent cannot read makes GnuPG 2 fail the decryption as if
// the message were damaged: the stand-in names the home and the file
// instead, writes nothing, and a wrong pass phrase keeps its own message.
TEST_F(Gnupg2Agent, AGarbledKeyFileIsNamedNotTheMessage)
{
    d.write("brief.txt", "Für die Demo.\n");
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "demo", "-o", "m.pgp"}).exitCode, 0);
    std::map<std::string, std::string> intact;
    for (const auto& entry : std::filesystem::directory_iterator(home() + "/private-keys-v1.d"))
        intact[entry.path().filename().string()] = readBytes(entry.path().string());
    ASSERT_EQ(intact.size(), 2u);
    for (const auto& [name, bytes] : intact)
        EXPECT_TRUE(ReadsAsKeyFile(bytes)) << name;

    const struct Row {
        const char* what;
        std::function<std::string(const std::string&)> garble;
        bool german;
        const char* problem;
    } rows[] = {
        {"junk", [](const std::string& k) { return std::string(k.size(), '\x9c'); }, false,
         "holds no key that can be read"},
        {"truncated", [](const std::string& k) { return k.substr(0, k.size() / 2); }, true,
         "enthält keinen lesbaren Schlüssel"},
        {"empty", [](const std::string&) { return std::string(); }, false, "is empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        d.config(row.german ? "LANGUAGE = de\n" : "LANGUAGE = en\n");
        for (const auto& [name, bytes] : intact)
            d.write("gnupg2/private-keys-v1.d/" + name, row.garble(bytes));
        const Outcome r = d.pgp({"m.pgp", "-o", "aus.txt"}, pass("demo"));
        EXPECT_EQ(r.exitCode, 32) << r.err;
        const std::string start =
            row.german ? "'m.pgp' kann nicht entschlüsselt werden: das GnuPG-2-Verzeichnis '" + home() +
                             "' ist beschädigt, seine Schlüsseldatei '"
                       : "'m.pgp' cannot be decrypted: the GnuPG 2 home '" + home() + "' is damaged, its key file '";
        const std::size_t at = r.err.find(start);
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string file =
            r.err.substr(at + start.size(), r.err.find('\'', at + start.size()) - at - start.size());
        EXPECT_TRUE(file.rfind("private-keys-v1.d/", 0) == 0 && intact.count(file.substr(18))) << file;
        EXPECT_NE(r.err.find(file + "' " + row.problem + "."), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(row.german ? "ist beschädigt oder" : "is damaged or"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(d.path() + "aus.txt"));
        EXPECT_EQ(d.workFiles(), std::vector<std::string>{});
    }

    d.config("LANGUAGE = en\n");
    for (const auto& [name, bytes] : intact)
        d.write("gnupg2/private-keys-v1.d/" + name, bytes);
    const Outcome wrong = d.pgp({"m.pgp", "-o", "aus.txt"}, pass("falsch"));
    EXPECT_EQ(wrong.exitCode, 31) << wrong.err;
    EXPECT_NE(wrong.err.find("Error: bad pass phrase."), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("home"), std::string::npos) << wrong.err;
    const Outcome right = d.pgp({"m.pgp", "-o", "aus.txt"}, pass("demo"));
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(readBytes(d.path() + "aus.txt"), "Für die Demo.\n");
    EXPECT_EQ(agents(), std::vector<std::string>{});
}

// The agent's key files: the canonical S-expression or the name-value form's
// "Key:" entry, whole; anything cut short or foreign is no key file.
TEST(KeyFiles, OnlyWholePrivateKeyExpressionsRead)
{
    const std::string canonical = "(21:protected-private-key(3:rsa(1:n2:\x01\x02)(1:e)(9:protected3:abc)))";
    const std::string named = "Created: 20261220T203531\nKey: (protected-private-key (ecc (curve Curve25519)\n"
                              " (q #40BA6B#)(protected openpgp-s2k3-ocb-aes \"a \\\"b\\\" c\"\n |YWJj|)))\n"
                              "Label: x\n";
    const struct {
        std::string bytes;
        bool reads;
    } rows[] = {
        {canonical, true},
        {named, true},
        {"Key: (shadowed-private-key (rsa (n #00#)))\n", true},
        {canonical.substr(0, canonical.size() - 1), false},
        {canonical.substr(0, 30), false},
        {canonical + "(", false},
        {"(21:protected-private-key(3:rsa(1:n9:\x01\x02)))", false}, // a length beyond the end
        {named.substr(0, named.size() / 2), false},
        {"Created: 20261220T203531\n", false},
        {"Key: (public-key (rsa (n #00#)))\n", false},
        {"Key: (private-key (rsa))\nKey: (private-key (rsa))\n", false},
        {"\x9c\x9c\x9c\n", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReadsAsKeyFile(row.bytes), row.reads) << row.bytes;
}

// -ke asks the new pass phrase twice, as PGP 2.6 did (GnuPG 2's editor asks
// once); after three mismatches, or a wrong current pass phrase, the key is
// as it was. The answers reach gpg through its command channel only.
TEST_F(Gnupg2Agent, EditingAsksTheNewPassPhraseTwice)
{
    d.write("brief.txt", "Für die Demo.\n");
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "demo", "-o", "m.pgp"}).exitCode, 0);
    using Answers = std::vector<std::pair<std::string, std::string>>;
    const struct Row {
        const char* what;
        bool german;
        Answers answers;
        int exitCode;
        const char* says;
        const char* works; // the pass phrase afterwards
        const char* fails;
        std::size_t mismatches;
    } rows[] = {
        {"a mismatch, then a match", false,
         Answers{{"user ID (y/N)? ", ""},
                 {"pass phrase (y/N)? ", "y"},
                 {"Enter pass phrase: ", "demo"},
                 {"Enter pass phrase: ", "neu-geheim"},
                 {"again: ", "neu-geheln"},
                 {"Enter pass phrase: ", "neu-geheim"},
                 {"again: ", "neu-geheim"}},
         0, "Pass phrase changed.", "neu-geheim", "demo", 1},
        {"three mismatches", true,
         Answers{{"(j/N)? ", "n"},
                 {"ändern (j/N)? ", "j"},
                 {"Mantra eingeben: ", "neu-geheim"},
                 {"Mantra eingeben: ", "a"},
                 {"wiederholen: ", "b"},
                 {"Mantra eingeben: ", "a"},
                 {"wiederholen: ", "c"},
                 {"Mantra eingeben: ", "a"},
                 {"wiederholen: ", "d"}},
         14, "Der Schlüssel bleibt unverändert.", "neu-geheim", "a", 3},
        {"a wrong current pass phrase", false,
         Answers{{"(y/N)? ", "n"}, {"(y/N)? ", "y"}, {"Enter pass phrase: ", "falsch"}}, 14,
         "Error: bad pass phrase.\r\nThe key is unchanged.", "neu-geheim", "falsch", 0},
        {"a new user ID", true,
         Answers{{"(j/N)? ", "j"},
                 {"Neue Benutzer-ID: ", "Demo Zwei <zwei@zifran.example>"},
                 {"ändern (j/N)? ", ""},
                 {"Mantra eingeben: ", "neu-geheim"}},
         0, "Benutzer-ID hinzugefügt.", "neu-geheim", "demo", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        d.config(row.german ? "LANGUAGE = de\n" : "LANGUAGE = en\n");
        const TerminalRun r = RunOnTerminal(d, {"-ke", "demo"}, row.answers);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.seen;
        EXPECT_NE(r.seen.find(row.says), std::string::npos) << r.seen;
        const std::string differs = row.german ? "Eingaben waren verschieden" : "pass phrases were different";
        std::size_t said = 0;
        for (std::size_t at = r.seen.find(differs); at != std::string::npos; at = r.seen.find(differs, at + 1))
            ++said;
        EXPECT_EQ(said, row.mismatches) << r.seen;
        EXPECT_EQ(agents(), std::vector<std::string>{});
        const Outcome listed = d.pgp({"-kv", "demo"});
        EXPECT_EQ(listed.out.find("Demo Zwei") != std::string::npos, std::string(row.what) == "a new user ID")
            << listed.out;
        // Both keys, the signing key and the decryption subkey, take the same one.
        EXPECT_EQ(d.pgp({"m.pgp", "-o", "aus.txt"}, pass(row.fails)).exitCode, 31);
        EXPECT_FALSE(fileExists(d.path() + "aus.txt"));
        const Outcome dec = d.pgp({"m.pgp", "-o", "aus.txt"}, pass(row.works));
        EXPECT_EQ(dec.exitCode, 0) << dec.err;
        std::filesystem::remove(d.path() + "aus.txt");
        EXPECT_NE(d.pgp({"-sa", "brief.txt", "-o", "s.asc"}, pass(row.fails)).exitCode, 0);
        EXPECT_EQ(d.pgp({"-sa", "brief.txt", "-o", "s.asc"}, pass(row.works)).exitCode, 0);
        std::filesystem::remove(d.path() + "s.asc");
        EXPECT_EQ(agents(), std::vector<std::string>{});
    }
}

} // namespace
} // namespace zifran::standin::test
