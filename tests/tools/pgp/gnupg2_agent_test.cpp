// The agent of a GnuPG 2 directory: no pass phrase kept, shared by the runs
// of the moment, stopped by the last one and by the next after a killed one.
#include "standin_harness.h"
#include "tools/pgp/gnupg2_agent.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
} // namespace zifran::standin::test
