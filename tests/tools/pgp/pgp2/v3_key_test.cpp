// A key pair in PGP 2.6's own form, and a PGP 2.6 secret key's new pass
// phrase: read by gpg1 always, and by the real PGP 2.6.3 where PGP263 is set.
#include "pgp2_test_support.h"
#include "tools/pgp/pgp2/v3key/v3_key.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zifran::pgp2 {
namespace {

using standin::test::Gpg1;
using standin::test::Outcome;
using standin::test::RunOptions;
using test::Fixture;
using zifran::test::readBytes;

const std::string kText = "Hallo Paula,\nein Brief an deinen eigenen Schlüssel.\n";

// The old-format packets of a ring, each whole.
std::vector<std::string> Packets(const std::string& ring)
{
    std::vector<std::string> out;
    // The step is made at the end of the body, by the size of the packet just cut out; every
    // packet has at least its first byte, so the walk ends.
    for (std::size_t at = 0; at < ring.size();) {
        const auto ctb = static_cast<unsigned char>(ring[at]);
        // The low two bits of the first byte tell how many length bytes follow: 0, 1 and 2 mean 1,
        // 2 and 4. With 0x95 they are 1, so two bytes follow.
        const std::size_t lengthBytes = std::size_t{1} << (ctb & 3);
        std::size_t length = 0;
        // The length is big-endian and counts the body only: 0x01 0x2C gives 1 * 256 + 44 = 300,
        // and the packet is 1 + 2 + 300 bytes long.
        for (std::size_t i = 0; i < lengthBytes; ++i)
            length = (length << 8) | static_cast<unsigned char>(ring[at + 1 + i]);
        out.push_back(ring.substr(at, 1 + lengthBytes + length));
        at += out.back().size();
    }
    return out;
}

// The tag is in bits 2 to 5: 0x95 >> 2 is 0x25, and its low four bits give 5, a secret key. The
// packet must not be empty.
int TagOf(const std::string& packet)
{
    return (static_cast<unsigned char>(packet[0]) >> 2) & 15;
}

RunOptions Pass(const std::string& phrase)
{
    RunOptions o;
    // gpg1 reads the phrase from descriptor 0 up to the line end, so the line end is not part of
    // it.
    o.stdinText = phrase + "\n";
    return o;
}

// gpg1 with the rings of `dir` decrypts `message`: the text, or nothing.
std::optional<std::string> Gpg1Decrypts(const zifran::test::TempDir& dir, const std::string& message,
                                        const std::string& phrase)
{
    // A test calls this more than once on one directory: gpg1 in batch mode won't overwrite an
    // existing file, and an old one must not pass for a new result.
    std::filesystem::remove(dir.path() + "out");
    const Outcome r = Gpg1(dir.path(),
                           {"--batch", "--passphrase-fd", "0", "--allow-weak-digest-algos", "--output",
                            dir.path() + "out", "--decrypt", dir.path() + message},
                           Pass(phrase));
    // Any failure ends here, not just a wrong phrase, so the callers also try the right phrase on
    // the same message.
    if (r.exitCode != 0)
        return std::nullopt;
    return readBytes(dir.path() + "out");
}

// taustin's secret key in PGP 2.6.3's own ring, with a new pass phrase.
TEST(Pgp2V3Key, ANewPassPhraseKeepsPgp26sProtection)
{
    std::vector<std::string> ring = Packets(Fixture("secring.pgp"));
    ASSERT_EQ(ring.size(), 4u);
    ASSERT_EQ(TagOf(ring[2]), 5);
    std::string taustin = ring[2];
    // The packet is changed in place; this copy is what the later sizes and contents are measured
    // against.
    const std::string before = taustin;

    EXPECT_EQ(ChangeV3PassPhrase(taustin, "falsch", "neu geheim"), V3Protection::BadPassPhrase);
    EXPECT_EQ(taustin, before);
    // One byte short of what its header announces. The phrase is the right one here and for the
    // public key below, so the refusal can only come from the packet.
    std::string cut = before.substr(0, before.size() - 1);
    EXPECT_EQ(ChangeV3PassPhrase(cut, "this is a test", "neu geheim"), V3Protection::NotV3Secret);
    std::string publicKey = Packets(Fixture("pubring.pgp"))[0];
    EXPECT_EQ(ChangeV3PassPhrase(publicKey, "this is a test", "neu geheim"), V3Protection::NotV3Secret);

    ASSERT_EQ(ChangeV3PassPhrase(taustin, "this is a test", "neu geheim"), V3Protection::Done);
    // The cipher runs in a feedback mode without padding, so a new phrase changes bytes but not
    // the length.
    EXPECT_EQ(taustin.size(), before.size());
    EXPECT_NE(taustin, before);
    // Unprotected and back: the same key, under the new pass phrase only.
    std::string open = taustin;
    ASSERT_EQ(ChangeV3PassPhrase(open, "neu geheim", ""), V3Protection::Done);
    // An unprotected key needs no initialisation vector, which is one IDEA block of 8 bytes.
    EXPECT_EQ(open.size(), before.size() - 8);
    std::string again = open;
    // There is nothing to unlock in an open key, so the old phrase given here does not matter.
    EXPECT_EQ(ChangeV3PassPhrase(again, "egal", "neu geheim"), V3Protection::Done);
    EXPECT_EQ(ChangeV3PassPhrase(again, "this is a test", "x"), V3Protection::BadPassPhrase);

    // The steps above worked on copies, so this packet is still the one under "neu geheim".
    ring[2] = taustin;
    std::string changedRing;
    for (const std::string& p : ring)
        changedRing += p;
    zifran::test::TempDir dir;
    dir.write("pubring.pgp", Fixture("pubring.pgp"));
    dir.write("secring.pgp", changedRing);
    dir.write("brief-e.pgp", Fixture("brief-e.pgp"));
    // The old phrase must fail and the new one succeed on the same ring; either alone would not
    // show that the phrase was replaced.
    EXPECT_EQ(Gpg1Decrypts(dir, "brief-e.pgp", "this is a test"), std::nullopt);
    EXPECT_EQ(Gpg1Decrypts(dir, "brief-e.pgp", "neu geheim"), Fixture("brief.txt"));

    const auto program = test::RealPgp::Program();
    // The checks with gpg1 are done by now; only those with the real program are left out.
    if (!program) {
        GTEST_SKIP() << test::kNoPgp263;
    }
    const test::RealPgp real(*program);
    real.dir().write("secring.pgp", changedRing);
    real.dir().write("brief-e.pgp", Fixture("brief-e.pgp"));
    standin::test::RunOptions o;
    o.cwd = real.dir().path();
    o.env["PGPPATH"] = real.dir().path();
    o.passFd = "neu geheim\n";
    const Outcome read = standin::test::RunProgram({*program, "brief-e.pgp", "-o", "brief.txt"}, o);
    EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(readBytes(real.dir().path() + "brief.txt"), Fixture("brief.txt"));
}

TEST(Pgp2V3Key, RequestsOutOfRangeAreRefused)
{
    // Two rows have a size out of range with a usable name, two have 1024 bits with an empty name
    // or one of 256 bytes, one more than a single length byte can count.
    const struct {
        int bits;
        std::string userId;
    } rows[] = {{512, "Paula"}, {4096, "Paula"}, {1024, ""}, {1024, std::string(256, 'p')}};
    for (const auto& row : rows) {
        // Fresh for each row, so a message from the row before cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(MakeV3Key({row.bits, row.userId, "x", 0}, &error)) << row.bits;
        EXPECT_FALSE(error.empty());
    }
}

// Makes one key pair for the whole suite, since generating RSA primes is slow; the tests only read
// it, so their order does not matter.
class Pgp2OwnKey : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // 1032 bits: p and q have 65 bytes, so the cipher's synchronisation
        // at each number shows.
        std::string error;
        // 65 bytes are eight cipher blocks of 8 and one byte over. With sizes that fill whole
        // blocks, a missing synchronisation would go unnoticed.
        s_key = new std::optional<V3Key>(
            MakeV3Key({1032, "Paula Pionier <paula@example.org>", "Paulas Mantra", 815000000u}, &error));
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_key;
        s_key = nullptr;
    }
    // A failed assertion here keeps the test body from running, so key() never dereferences an
    // empty optional.
    void SetUp() override { ASSERT_TRUE(*s_key) << s_error; }
    const V3Key& key() const { return **s_key; }
    static inline std::optional<V3Key>* s_key = nullptr;
    static inline std::string s_error;
};

// gpg1 reads it as PGP 2.6's: version 3, its self-signature good, a message
// to it decrypted with the pass phrase only.
TEST_F(Pgp2OwnKey, Gpg1ReadsItAsAPgp26Key)
{
    // In hex digits: 16 for the 64-bit key ID, 32 for the 16 bytes of an MD5 fingerprint.
    EXPECT_EQ(key().keyId.size(), 16u);
    EXPECT_EQ(key().fingerprint.size(), 32u);
    zifran::test::TempDir dir;
    dir.write("pubring.pgp", key().publicKey);
    dir.write("secring.pgp", key().secretKey);
    const Outcome packets = Gpg1(dir.path(), {"--list-packets", dir.path() + "pubring.pgp"});
    EXPECT_NE(packets.out.find(":public key packet:\n\tversion 3, algo 1, created 815000000"), std::string::npos)
        << packets.out;
    // The 5 hashed bytes are the signature's class (1) and its time (4); class 0x10 certifies a
    // user ID, and digest 1 below is MD5.
    EXPECT_NE(packets.out.find("version 3, created 815000000, md5len 5, sigclass 0x10"), std::string::npos);
    EXPECT_NE(packets.out.find("digest algo 1"), std::string::npos);

    // Without the option gpg1 rejects signatures made with MD5, and this one could not come out
    // good.
    const Outcome checked = Gpg1(dir.path(), {"--allow-weak-digest-algos", "--with-colons", "--check-sigs"});
    // The "!" marks a signature that was checked and found good. 815000000 seconds are 1995-10-29,
    // 20:53:20 UTC.
    EXPECT_NE(checked.out.find("sig:!::1:" + key().keyId + ":1995-10-29:"), std::string::npos) << checked.out;
    const Outcome print = Gpg1(dir.path(), {"--with-colons", "--fingerprint"});
    EXPECT_NE(print.out.find("fpr:::::::::" + key().fingerprint + ":"), std::string::npos) << print.out;

    dir.write("brief.txt", kText);
    // Nobody has certified the key and batch mode cannot ask, hence --always-trust; --rfc1991 and
    // IDEA give a message of PGP 2.6's own kind.
    const Outcome enc = Gpg1(dir.path(), {"--batch", "--always-trust", "--allow-weak-digest-algos", "--rfc1991",
                                          "--cipher-algo", "IDEA", "--recipient", "0x" + key().keyId, "--output",
                                          dir.path() + "an-paula", "--encrypt", dir.path() + "brief.txt"});
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    EXPECT_EQ(Gpg1Decrypts(dir, "an-paula", "falsch"), std::nullopt);
    EXPECT_EQ(Gpg1Decrypts(dir, "an-paula", "Paulas Mantra"), kText);
}

// The real PGP 2.6.3 adds the public key and finds its self-signature good,
// encrypts to it, adds the secret key and decrypts with the pass phrase;
// and it checks what the key signs.
TEST_F(Pgp2OwnKey, Pgp26AddsItAndUsesIt)
{
    const auto program = test::RealPgp::Program();
    if (!program) {
        GTEST_SKIP() << test::kNoPgp263;
    }
    const test::RealPgp real(*program);
    real.dir().write("paula.pgp", key().publicKey);
    real.dir().write("paula-geheim.pgp", key().secretKey);
    real.dir().write("brief.txt", kText);
    // Takes the arguments by value, since the program's name is put in front of them; PGPPATH
    // makes the program use the rings in this directory.
    const auto run = [&](std::vector<std::string> args, const std::string& phrase) {
        args.insert(args.begin(), *program);
        standin::test::RunOptions o;
        o.cwd = real.dir().path();
        o.env["PGPPATH"] = real.dir().path();
        o.passFd = phrase + "\n";
        return standin::test::RunProgram(args, o);
    };
    // PGP 2.6 shows the low 32 bits of the key ID, the last 8 of its 16 digits.
    const std::string shortId = key().keyId.substr(8);

    Outcome r = run({"-ka", "paula.pgp", "+batchmode"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = run({"-kc", "paula", "pubring.pgp"}, "");
    EXPECT_NE(r.out.find("sig!      " + shortId + " 1995/10/29  Paula Pionier <paula@example.org>"), std::string::npos)
        << r.out;
    // The secret key goes to a ring named outright; reading and signing below depend on it.
    r = run({"-ka", "paula-geheim.pgp", "secring.pgp", "+batchmode"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    r = run({"-e", "brief.txt", "paula", "-o", "an-paula", "+batchmode"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Each reading has an output name of its own, so a file found afterwards can only come from
    // that run.
    r = run({"an-paula", "-o", "falsch.txt"}, "falsch");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(zifran::test::fileExists(real.dir().path() + "falsch.txt"));
    r = run({"an-paula", "-o", "gelesen.txt"}, "Paulas Mantra");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readBytes(real.dir().path() + "gelesen.txt"), kText);

    r = run({"-sa", "brief.txt", "-u", "paula", "-o", "von-paula"}, "Paulas Mantra");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Checking needs the public key only, so no phrase is given.
    r = run({"von-paula", "-o", "geprueft.txt"}, "");
    EXPECT_NE(r.out.find("Good signature from user \"Paula Pionier <paula@example.org>\""), std::string::npos) << r.out;
}

} // namespace
} // namespace zifran::pgp2
