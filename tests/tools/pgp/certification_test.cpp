// Encrypting to a key nobody has certified: the question before it is used.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

// Builds the options for a run with the given text on standard input. The pass phrase goes
// separately through passFd, ended by a newline, and passFd is left as it is when there is none.
// An empty typed text stands for a user who gives no answer.
RunOptions answering(std::string typed, std::optional<std::string> passPhrase = std::nullopt)
{
    RunOptions o;
    o.stdinText = std::move(typed);
    if (passPhrase)
        o.passFd = *passPhrase + "\n";
    return o;
}

// PGP 2.6's warning, word for word: mail programs look for it.
const char* const kWarning = "WARNING:  Because this public key is not certified with a trusted\n"
                             "signature, it is not known with high confidence that this public key\n"
                             "actually belongs to: ";

// Dora's key, made elsewhere and imported into the test rings: nobody here
// has certified it. Her user ID carries a control byte, shown escaped.
class Uncertified : public testing::Test {
protected:
    // The key is generated in a directory of its own and only its public half is exported, so the
    // rings under test never hold Dora's secret key. The export is written into d, where -ka can
    // then name it without a path.
    void SetUp() override
    {
        PgpDir elsewhere(false);
        RunOptions o;
        // The byte 0x1b starts a terminal control sequence, so printing the name raw would act on
        // the terminal. The cases below expect it as the four characters \x1b instead.
        o.stdinText = "Key-Type: RSA\nKey-Length: 1024\nName-Real: Dora\x1b[6n Dritt\nName-Email: dora@example.org\n"
                      "Passphrase: dora\nExpire-Date: 0\n%commit\n";
        ASSERT_EQ(Gpg1(elsewhere.path(), {"--batch", "--quick-random", "--gen-key"}, o).exitCode, 0);
        ASSERT_EQ(Gpg1(elsewhere.path(), {"--armor", "--output", d.path() + "dora.asc", "--export", "dora"}).exitCode,
                  0);
        ASSERT_EQ(d.pgp({"-ka", "dora.asc"}).exitCode, 0);
        d.write("brief.txt", "Hallo Dora\n");
    }
    // Made anew for each test, so certifications and trust set in one test do not reach another.
    PgpDir d;
};

// Exit code 21 goes with a key that was not accepted, and then no output may exist. One
// uncertified recipient stops the whole encryption, even next to Anna's known key. In batch mode a
// waiting "y" does not count as consent; +force goes ahead without an answer.
TEST_F(Uncertified, AskedBeforeUseAndNoWritesNothing)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* typed;
        const char* config;
        int exitCode;
        const char* said; // empty: no question at all
    } cases[] = {
        {"no answer", {"-e", "brief.txt", "dora"}, "", "", 21, "Are you sure you want to use this public key (y/N)? "},
        {"no", {"-e", "brief.txt", "dora"}, "n\n", "", 21, kWarning},
        {"German no",
         {"-e", "brief.txt", "dora"},
         "n\n",
         "LANGUAGE = de\n",
         21,
         "WARNUNG: Da dieser öffentliche Schlüssel nicht mit einer vertrauenswürdigen Unterschrift beglaubigt ist, "
         "ist nicht sicher bekannt, dass er wirklich gehört zu: \"Dora\\x1b[6n Dritt <dora@example.org>\".\n"
         "Wollen Sie diesen öffentlichen Schlüssel wirklich benutzen (j/N)? "},
        {"with a known key", {"-e", "brief.txt", "anna", "dora"}, "n\n", "", 21, kWarning},
        {"batch mode", {"-e", "brief.txt", "dora", "+batchmode"}, "y\n", "", 21, kWarning},
        {"yes", {"-e", "brief.txt", "dora"}, "y\n", "", 0, "\"Dora\\x1b[6n Dritt <dora@example.org>\".\n"},
        {"forced", {"-e", "brief.txt", "dora", "+force"}, "", "", 0, "(+force)"},
        {"own key", {"-e", "brief.txt", "anna", "bernd"}, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        // Set for each case, also when empty: the case after the German one expects the English
        // warning again.
        d.config(c.config);
        const Outcome r = d.pgp(c.args, answering(c.typed));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
        EXPECT_EQ(fileExists(d.path() + "brief.pgp"), c.exitCode == 0) << c.what;
        if (*c.said)
            EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << c.what << "\n" << r.out << r.err;
        else
            EXPECT_EQ(r.err.find("(y/N)"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.what;
        // Holds for refused and completed runs alike: neither may leave work files behind.
        EXPECT_EQ(d.workFiles(), std::vector<std::string>{}) << c.what;
        // Without this, a refused case would find the output of an earlier successful one and fail
        // the check above.
        std::filesystem::remove(d.path() + "brief.pgp");
    }
}

TEST_F(Uncertified, CertifiedByTheUserNeedsNoQuestion)
{
    // The "y" confirms the certification, and Anna's pass phrase unlocks the key that makes it.
    ASSERT_EQ(d.pgp({"-ks", "dora", "-u", "anna"}, answering("y\n", "anna")).exitCode, 0);
    const Outcome r = d.pgp({"-e", "brief.txt", "dora"}, answering(""));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("(y/N)"), std::string::npos) << r.err;
    EXPECT_TRUE(fileExists(d.path() + "brief.pgp"));
    // The certification taken back: the question again.
    ASSERT_EQ(d.pgp({"-krs", "dora"}, answering("y\n")).exitCode, 0);
    // The first run's output has to go, or the last check would find it although the second run
    // wrote nothing.
    std::filesystem::remove(d.path() + "brief.pgp");
    EXPECT_EQ(d.pgp({"-e", "brief.txt", "dora"}, answering("")).exitCode, 21);
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
}

// The fingerprint gpg1 gives the key named in dir's ring.
std::string fingerprintOf(const std::string& dir, const std::string& name)
{
    const Outcome r = Gpg1(dir, {"--with-colons", "--fingerprint", "--list-keys", name});
    // The marker is 13 characters long: a newline, "fpr" and nine colons, after which the 40 hex
    // digits begin. The first such record is used. Without one the result is empty, which the
    // callers' size checks turn into a failure.
    const std::size_t at = r.out.find("\nfpr:::::::::");
    return at == std::string::npos ? std::string() : r.out.substr(at + 13, 40);
}

// Dora certified by Eva, whom Anna (one of the user's keys) certified: Dora
// is valid only while the user trusts Eva as an introducer.
TEST_F(Uncertified, IntroducerTheUserTrustsCounts)
{
    // Eva's key lives in a separate directory, so her secret key stays out of the user's rings.
    PgpDir eve(false);
    RunOptions o;
    o.stdinText =
        "Key-Type: RSA\nKey-Length: 1024\nName-Real: Eva Einfluss\nPassphrase: eva\nExpire-Date: 0\n%commit\n";
    ASSERT_EQ(Gpg1(eve.path(), {"--batch", "--quick-random", "--gen-key"}, o).exitCode, 0);
    ASSERT_EQ(Gpg1(eve.path(), {"--import", d.path() + "dora.asc"}).exitCode, 0);
    const Outcome signedByEva =
        Gpg1(eve.path(), {"--batch", "--yes", "--passphrase", "eva", "-u", "Eva", "--sign-key", "dora"});
    ASSERT_EQ(signedByEva.exitCode, 0) << signedByEva.err;
    // Exporting without a name takes both public keys, so the import below brings in Eva's key and
    // also adds her signature to the Dora key already in the ring.
    ASSERT_EQ(Gpg1(eve.path(), {"--armor", "--output", d.path() + "both.asc", "--export"}).exitCode, 0);
    ASSERT_EQ(d.pgp({"-ka", "both.asc"}, answering("")).exitCode, 0);
    // Makes Eva's key valid for the user, but says nothing yet about trusting what she certifies.
    // The test needs the two steps apart to show that the first is not enough for Dora.
    ASSERT_EQ(d.pgp({"-ks", "Eva", "-u", "anna"}, answering("y\n", "anna")).exitCode, 0);

    // Eva's certification alone is worth nothing.
    EXPECT_EQ(d.pgp({"-e", "brief.txt", "dora"}, answering("")).exitCode, 21);
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));

    const std::string eva = fingerprintOf(d.path(), "Eva");
    ASSERT_EQ(eva.size(), 40u);
    // One line of gpg's ownertrust format, fingerprint and level. Level 5 is full trust, so Eva's
    // single certification suffices for Dora.
    o.stdinText = eva + ":5:\n";
    ASSERT_EQ(Gpg1(d.path(), {"--import-ownertrust"}, o).exitCode, 0);
    // Read after the trust import, which changes the file itself, and before the runs that must
    // leave it alone.
    const std::string trustDb = readBytes(d.path() + "trustdb.gpg");
    for (const char* recipient : {"dora", "Eva"}) {
        const Outcome r = d.pgp({"-e", "brief.txt", recipient}, answering(""));
        EXPECT_EQ(r.exitCode, 0) << recipient << "\n" << r.err;
        EXPECT_EQ(r.err.find("(y/N)"), std::string::npos) << recipient << "\n" << r.err;
        EXPECT_EQ(r.err.find("gpg:"), std::string::npos) << recipient << "\n" << r.err;
        EXPECT_TRUE(fileExists(d.path() + "brief.pgp")) << recipient;
        std::filesystem::remove(d.path() + "brief.pgp");
    }
    // gpg judged on a copy: the directory's trust database is as it was.
    EXPECT_EQ(readBytes(d.path() + "trustdb.gpg"), trustDb);
}

// Dora certified by three introducers Anna certified: valid while the user
// trusts all three marginally (gpg needs three marginal ones), only
// marginally valid, and so asked about, while he trusts two.
TEST_F(Uncertified, MarginalIntroducersCountTogether)
{
    PgpDir others(false);
    const char* const names[] = {"Eva", "Fritz", "Gerd"};
    for (const char* name : names) {
        RunOptions o;
        o.stdinText = std::string("Key-Type: RSA\nKey-Length: 1024\nName-Real: ") + name +
                      " Einfluss\nPassphrase: x\nExpire-Date: 0\n%commit\n";
        ASSERT_EQ(Gpg1(others.path(), {"--batch", "--quick-random", "--gen-key"}, o).exitCode, 0) << name;
    }
    ASSERT_EQ(Gpg1(others.path(), {"--import", d.path() + "dora.asc"}).exitCode, 0);
    // The signatures gather on the one Dora key in this ring, so a single export carries all
    // three.
    for (const char* name : names) {
        const Outcome s =
            Gpg1(others.path(), {"--batch", "--yes", "--passphrase", "x", "-u", name, "--sign-key", "dora"});
        ASSERT_EQ(s.exitCode, 0) << name << s.err;
    }
    ASSERT_EQ(Gpg1(others.path(), {"--armor", "--output", d.path() + "all.asc", "--export"}).exitCode, 0);
    ASSERT_EQ(d.pgp({"-ka", "all.asc"}, answering("")).exitCode, 0);
    std::string trust;
    for (const char* name : names) {
        // gpg counts an introducer only if the introducer's own key is valid, so each of the three
        // needs Anna's certification before trust in them has any effect.
        ASSERT_EQ(d.pgp({"-ks", name, "-u", "anna"}, answering("y\n", "anna")).exitCode, 0) << name;
        const std::string fingerprint = fingerprintOf(d.path(), name);
        ASSERT_EQ(fingerprint.size(), 40u) << name;
        trust += fingerprint + ":4:\n";
    }
    const struct {
        const char* what;
        std::string ownerTrust;
        int exitCode;
    } cases[] = {
        {"three marginal", trust, 0},
        {"two marginal", fingerprintOf(d.path(), "Gerd") + ":2:\n", 21},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.stdinText = c.ownerTrust;
        ASSERT_EQ(Gpg1(d.path(), {"--import-ownertrust"}, o).exitCode, 0) << c.what;
        const Outcome r = d.pgp({"-e", "brief.txt", "dora"}, answering(""));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
        // The warning must be absent exactly when the encryption succeeds.
        EXPECT_EQ(r.out.find(kWarning) == std::string::npos, c.exitCode == 0) << c.what << "\n" << r.out;
        EXPECT_EQ(fileExists(d.path() + "brief.pgp"), c.exitCode == 0) << c.what;
        std::filesystem::remove(d.path() + "brief.pgp");
    }
}

// A signature packet that names Anna as its issuer but does not verify: the
// ring's packets say "certified by the user", gpg says otherwise.
TEST_F(Uncertified, ForgedCertificationDoesNotCount)
{
    // Starts from a genuine certification, so the forged one differs from it in a single byte.
    ASSERT_EQ(d.pgp({"-ks", "dora", "-u", "anna"}, answering("y\n", "anna")).exitCode, 0);
    const Outcome exported = Gpg1(d.path(), {"--export", "dora"});
    ASSERT_EQ(exported.exitCode, 0);
    std::string issuer;
    const std::string annaId = Keys::get().key("anna").keyId;
    // Turns the 16 hex digits of the key ID into the 8 raw bytes that a signature packet holds;
    // "0D" becomes the byte 0x0d.
    for (std::size_t i = 0; i < 16; i += 2)
        issuer += static_cast<char>(std::stoi(annaId.substr(i, 2), nullptr, 16));
    // Anna's certification: the signature packet (old format) holding her key ID.
    std::string certification;
    for (std::size_t at = 0; at + 3 <= exported.out.size();) {
        const unsigned char ctb = static_cast<unsigned char>(exported.out[at]);
        // The walk below understands only old format headers, whose top two bits are 10. Any other
        // header would give a wrong length and lose the packet boundaries.
        ASSERT_TRUE((ctb & 0xc0) == 0x80) << "old packet format expected at " << at;
        // The two low bits give the size of the length field: 0, 1 and 2 mean one, two and four
        // bytes.
        const std::size_t n = std::size_t(1) << (ctb & 3);
        std::size_t length = 0;
        for (std::size_t i = 0; i < n; ++i)
            length = length << 8 | static_cast<unsigned char>(exported.out[at + 1 + i]);
        // Covers header and body, so its size also leads to the next packet. For a header 89 01
        // 15, n is 2 and the length 277, which makes 280 bytes in all.
        const std::string packet = exported.out.substr(at, 1 + n + length);
        // Bits 2 to 5 hold the packet type, and 2 is a signature: 0x89 shifted right by two and
        // masked with 15 gives 2. Dora's self-signature has this type too, so the issuer must also
        // match.
        if (((ctb >> 2) & 15) == 2 && packet.find(issuer) != std::string::npos)
            certification = packet;
        at += packet.size();
    }
    ASSERT_FALSE(certification.empty());
    std::string ring = readBytes(d.path() + "pubring.pgp");
    const std::size_t at = ring.find(certification);
    ASSERT_NE(at, std::string::npos);
    // The length stays the same, so the ring still splits into the same packets and the signature
    // still names Anna; only the check of its value can fail.
    ring[at + certification.size() - 1] ^= 0x55; // the signature's last byte
    d.write("pubring.pgp", ring);

    const Outcome r = d.pgp({"-e", "brief.txt", "dora"}, answering(""));
    EXPECT_EQ(r.exitCode, 21) << r.err;
    EXPECT_NE(r.out.find(kWarning), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
}

} // namespace
} // namespace zifran::standin::test
