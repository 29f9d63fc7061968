// The stand-in and GnuPG 2 read each other's messages.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zifran::standin::test {
namespace {

using zifran::test::readBytes;

// The umlauts make a charset conversion on either side fail the byte comparison.
const std::string kText = "Grüße von Gustav an Bernd.\n";

// Joins two key stores: one GnuPG 2 home shared by the suite and a fresh PgpDir for each test.
// SetUp carries the public keys across in both directions, so either side can encrypt to the other
// and check its signatures.
class GnuPG2 : public testing::Test {
protected:
    // Gustav Gans lives in his own GnuPG 2 home, with pass phrase "gustav";
    // made once, as GnuPG 2 takes seconds for a key.
    static void SetUpTestSuite()
    {
        s_home = new GnupgHome("zifran-gpg2");
        // Only stored here; SetUp asserts on it, so each test reports a failed key generation with
        // gpg's own message.
        s_made = gpg2({"--gen-key"}, "Key-Type: RSA\nKey-Length: 1024\nSubkey-Type: RSA\nSubkey-Length: 1024\n"
                                     "Name-Real: Gustav Gans\nName-Email: gustav@example.org\n"
                                     "Passphrase: gustav\nExpire-Date: 0\n%commit\n");
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_made.exitCode, 0) << s_made.err;
        const Outcome exported = gpg2({"--armor", "--yes", "--output", d.path() + "gustav.asc", "--export", "gustav"});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        ASSERT_EQ(d.pgp({"-ka", "gustav.asc"}).exitCode, 0);
        // Anna's key lets GnuPG 2 check her signature, Bernd's lets it encrypt to him. The output
        // name has no extension; -kxa adds the .asc that the import below relies on.
        ASSERT_EQ(d.pgp({"-kxa", "anna", "anna"}).exitCode, 0);
        ASSERT_EQ(d.pgp({"-kxa", "bernd", "bernd"}).exitCode, 0);
        for (const char* key : {"anna.asc", "bernd.asc"})
            ASSERT_EQ(gpg2({"--import", d.path() + key}).exitCode, 0);
    }
    static Outcome gpg2(std::vector<std::string> args, std::string input = {})
    {
        // Loopback mode takes the pass phrase from --passphrase-fd instead of a dialog. The
        // imported keys carry no trust, which in batch mode would stop encryption to them without
        // "always". Status goes to descriptor 2, so tests find it in Outcome::err.
        std::vector<std::string> argv{
            "gpg", "--batch", "--no-tty", "--pinentry-mode", "loopback", "--trust-model", "always", "--status-fd", "2"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.env["GNUPGHOME"] = s_home->path();
        o.stdinText = std::move(input);
        return RunProgram(argv, o);
    }
    static RunOptions pass(const std::string& phrase)
    {
        RunOptions o;
        o.passFd = phrase + "\n";
        return o;
    }

    static inline GnupgHome* s_home = nullptr;
    static inline Outcome s_made;
    PgpDir d;
};

TEST_F(GnuPG2, ReadsWhatTheStandInWrites)
{
    d.write("brief.txt", kText);
    // Armored and binary output take the same path under the same file name.
    for (const char* option : {"-esa", "-es"}) {
        const Outcome enc = d.pgp({option, "brief.txt", "gustav", "-o", "an-gustav", "+force"}, pass("anna"));
        ASSERT_EQ(enc.exitCode, 0) << enc.err;
        const Outcome dec = gpg2({"--passphrase-fd", "0", "--output", d.path() + "von-anna.txt", "--yes", "--decrypt",
                                  d.path() + "an-gustav"},
                                 "gustav\n");
        ASSERT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(readBytes(d.path() + "von-anna.txt"), kText);
        // GOODSIG carries the long key ID, so this shows that Anna signed, not merely that some
        // signature was good.
        EXPECT_NE(dec.err.find("[GNUPG:] GOODSIG " + Keys::get().key("anna").keyId), std::string::npos) << dec.err;
        // Removed so that the second round cannot pass on the first round's file.
        std::filesystem::remove(d.path() + "an-gustav");
    }
}

TEST_F(GnuPG2, WritesWhatTheStandInReads)
{
    d.write("brief.txt", kText);
    struct Row {
        std::vector<std::string> args;
        const char* input;
        const char* passPhrase;
    } rows[] = {
        {{"--armor", "--recipient", "bernd", "--local-user", "gustav", "--passphrase-fd", "0", "--sign", "--encrypt"},
         "gustav\n",
         "bernd"},
        {{"--passphrase-fd", "0", "--symmetric"}, "geheim\n", "geheim"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        args.insert(args.begin(), {"--yes", "--output", d.path() + "von-gustav.asc"});
        args.push_back(d.path() + "brief.txt");
        const Outcome enc = gpg2(args, row.input);
        ASSERT_EQ(enc.exitCode, 0) << enc.err;
        const Outcome dec = d.pgp({"von-gustav.asc", "-o", "gelesen.txt"}, pass(row.passPhrase));
        ASSERT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(readBytes(d.path() + "gelesen.txt"), kText);
        std::filesystem::remove(d.path() + "gelesen.txt");
    }
}

} // namespace
} // namespace zifran::standin::test
