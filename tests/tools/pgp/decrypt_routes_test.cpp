// Decryption gives gpg1 only the keys a message uses, or the whole ring when
// the message is large or its recipients cannot be read from its start. Both
// routes must say and do exactly the same.
#include "standin_harness.h"

#include "tools/pgp/key_ring.h"
#include "tools/pgp/message_head.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

const std::string kText = "Lieber Jörg,\nGrüße aus Köln.\n\nAnna\n";

RunOptions pass(const char* phrase)
{
    RunOptions o;
    if (phrase)
        o.passFd = std::string(phrase) + "\n";
    return o;
}

struct Case {
    const char* name;
    std::vector<std::string> make; // stand-in arguments writing m.asc; empty: a separate signature by gpg1
    const char* makePass;
    const char* passPhrase; // for decrypting, as Bernd, whose secret key is the only one
    bool signerInRing;      // Anna's public key stays in the ring
    int exitCode;
    std::vector<const char*> says; // in the messages of both routes
};

class DecryptRoutes : public testing::TestWithParam<Case> {};

// gpg1 skips text before the armour: 100 KB of it make the message larger
// than the ring and put its packets beyond where the stand-in looks.
std::string behindText(const std::string& message)
{
    std::string padded;
    for (int i = 0; padded.size() < 100000; ++i)
        padded += "Zeile " + std::to_string(i) + " vor der Nachricht\n";
    return padded + message;
}

TEST_P(DecryptRoutes, SayAndDoTheSame)
{
    const Case& c = GetParam();
    PgpDir d;
    d.write("brief.txt", kText);
    std::string message = "m.asc";
    if (c.make.empty()) {
        RunOptions o;
        o.stdinText = "anna\n";
        ASSERT_EQ(Gpg1(d.path(),
                       {"--batch", "--passphrase-fd", "0", "--armor", "-o", d.path() + "brief.txt.asc", "--detach-sign",
                        d.path() + "brief.txt"},
                       o)
                      .exitCode,
                  0);
        message = "brief.txt.asc";
    } else {
        const Outcome made = d.pgp(c.make, pass(c.makePass));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::filesystem::remove(d.path() + "brief.txt");
    }
    // Only Bernd's secret key; Anna's public key gone where asked.
    const Outcome secret = Gpg1(d.path(), {"--export-secret-keys", "bernd@example.org"});
    const Outcome pub = Gpg1(d.path(), {"--export", "bernd@example.org", "carl@example.org",
                                        c.signerInRing ? "anna@example.org" : "bernd@example.org"});
    ASSERT_FALSE(secret.out.empty());
    d.write("secring.pgp", secret.out);
    if (!c.signerInRing)
        d.write("pubring.pgp", pub.out);

    const std::string original = readBytes(d.path() + message);
    Outcome routes[2];
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        d.write(message, i == 0 ? original : behindText(original));
        routes[i] = d.pgp({message, "-o", "aus"}, pass(c.passPhrase));
        outputs[i] = fileExists(d.path() + "aus") ? readBytes(d.path() + "aus") : "(none)";
        std::filesystem::remove(d.path() + "aus");
        EXPECT_TRUE(d.workFiles().empty());
    }
    EXPECT_EQ(routes[0].exitCode, c.exitCode) << routes[0].err;
    EXPECT_EQ(routes[0].exitCode, routes[1].exitCode);
    EXPECT_EQ(routes[0].err, routes[1].err);
    EXPECT_EQ(routes[0].out, routes[1].out);
    EXPECT_EQ(outputs[0], outputs[1]);
    // A signature that cannot be checked keeps the plaintext; a wrong pass phrase gives none.
    EXPECT_EQ(outputs[0], !c.make.empty() && c.exitCode != 31 ? kText : "(none)");
    for (const char* text : c.says)
        EXPECT_NE((routes[0].out + routes[0].err).find(text), std::string::npos) << text << "\n"
                                                                                 << routes[0].out << routes[0].err;
    // The session key learned for a second pass is never shown.
    EXPECT_EQ(routes[0].err.find("session key"), std::string::npos) << routes[0].err;
}

const Case kCases[] = {
    {"signed_by_a_key_in_the_ring",
     {"-esa", "brief.txt", "bernd", "-o", "m.asc"},
     "anna",
     "bernd",
     true,
     0,
     {"Good signature from user \"Anna"}},
    {"signed_by_a_key_not_in_the_ring",
     {"-esa", "brief.txt", "bernd", "-o", "m.asc"},
     "anna",
     "bernd",
     false,
     30,
     {"Key matching expected key ID"}},
    {"several_recipients_unsigned",
     {"-ea", "brief.txt", "carl", "anna", "bernd", "-o", "m.asc"},
     nullptr,
     "bernd",
     true,
     0,
     {"Key for user ID: Bernd Brot <bernd@example.org>"}},
    {"several_recipients_signed",
     {"-esa", "brief.txt", "bernd", "carl", "-o", "m.asc"},
     "anna",
     "bernd",
     true,
     0,
     {"Key for user ID: Bernd Brot <bernd@example.org>", "Good signature from user \"Anna"}},
    {"several_recipients_signer_not_in_the_ring",
     {"-esa", "brief.txt", "carl", "bernd", "-o", "m.asc"},
     "anna",
     "bernd",
     false,
     30,
     {"Key for user ID: Bernd Brot <bernd@example.org>", "Key matching expected key ID"}},
    {"wrong_pass_phrase",
     {"-esa", "brief.txt", "bernd", "-o", "m.asc"},
     "anna",
     "falsch",
     true,
     31,
     {"bad pass phrase"}},
    {"signed_only",
     {"-sa", "brief.txt", "-u", "anna", "-o", "m.asc"},
     "anna",
     nullptr,
     true,
     0,
     {"Good signature from user \"Anna"}},
    {"separate_signature", {}, nullptr, nullptr, true, 0, {"Good signature from user \"Anna", "Separate signature"}},
    {"separate_signature_signer_not_in_the_ring", {}, nullptr, nullptr, false, 30, {"Key matching expected key ID"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecryptRoutes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// A key block the reading of the ring leaves out is named, as in a listing,
// once for the command however often the ring is read; the keys after it
// still decrypt and check the message.
TEST(DecryptRing, ALeftOutBlockIsNamedOnce)
{
    PgpDir d;
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-esa", "brief.txt", "carl", "-o", "m.asc"}, pass("anna")).exitCode, 0);
    // A copy of the first block, its key version made unknown, after it.
    const std::string ring = readBytes(d.path() + "pubring.pgp");
    const std::vector<RingKey> keys = ParseKeyRing(ring).keys;
    ASSERT_EQ(keys.size(), 3u);
    std::string bad = ring.substr(0, keys[0].end);
    const unsigned char ctb = static_cast<unsigned char>(bad[0]);
    bad[1 + (std::size_t(1) << (ctb & 3))] = 9;
    d.write("pubring.pgp", ring.substr(0, keys[0].end) + bad + ring.substr(keys[0].end));
    const std::string told = "the key block at byte " + std::to_string(keys[0].end) +
                             " cannot be read (a packet cannot be read); it is left out.";

    const Outcome r = d.pgp({"m.asc", "-o", "aus"}, pass("carl"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(d.path() + "aus"), kText);
    EXPECT_NE(r.out.find("Good signature from user \"Anna"), std::string::npos) << r.out;
    const std::size_t at = r.err.find(told);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("key block at byte", at + told.size()), std::string::npos) << r.err;
}

// The recipients read from a message's start, binary and armoured: the keys
// of its public-key packets, or nothing known when they cannot be followed.
TEST(MessageRecipients, ReadFromTheStartOfTheMessage)
{
    const std::string pkesk1 = std::string("\x84\x0b\x03", 3) + "\x11\x22\x33\x44\x55\x66\x77\x88" + "\x01\xaa";
    const std::string pkesk2 = std::string("\xc1\x0a\x03", 3) + "\x01\x02\x03\x04\x05\x06\x07\x08" + "\x01";
    const std::string hidden = std::string("\x84\x0a\x03", 3) + std::string(8, '\0') + "\x01";
    const std::string data = std::string("\xd2\x05\x01", 3) + "abcd";
    using Ids = std::set<std::string>;
    EXPECT_EQ(MessageRecipients(pkesk1 + pkesk2 + data), (Ids{"1122334455667788", "0102030405060708"}));
    EXPECT_EQ(MessageRecipients(hidden + data), Ids{});
    EXPECT_EQ(MessageRecipients(std::string("\xa3\x01", 2) + "x"), Ids{}); // compressed: signed only
    EXPECT_EQ(MessageRecipients(pkesk1), std::nullopt);                    // the data not reached
    EXPECT_EQ(MessageRecipients(pkesk1.substr(0, 6)), std::nullopt);       // cut in a packet
    EXPECT_EQ(MessageRecipients("Text davor\n-----BEGIN PGP MESSAGE-----\r\nVersion: "
                                "2.6\r\n\r\nhAsDESIzRFVm\r\nd4gBqtIFAWFiY2Q=\r\n=AAAA\r\n"
                                "-----END PGP MESSAGE-----\r\n"),
              Ids{"1122334455667788"});
    EXPECT_EQ(MessageRecipients("Kein PGP\n"), std::nullopt);
    EXPECT_EQ(MessageRecipients("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\nText\n"), Ids{});
    EXPECT_EQ(MessageRecipients("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQ==\n"), std::nullopt);
}

} // namespace
} // namespace zifran::standin::test
