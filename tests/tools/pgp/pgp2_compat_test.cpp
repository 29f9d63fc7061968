// PGP 2.6 keys and messages through the stand-in, with keys made in PGP
// 2.6's own format; the packet form checked with gpg1 --list-packets.
#include "pgp2_fixtures.h"
#include "standin_harness.h"
#include "tools/pgp/pgp2_compat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <zlib.h>

namespace {

using namespace zifran::standin::test;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fx = zifran::pgp2fixtures;
namespace pgp2 = zifran::standin::pgp2;

// These are short key IDs, the last 8 digits of the long ones: C1A12B50276B6CD7 gives 276B6CD7.
const std::string kDora = "276B6CD7", kEmil = "5CC0F14B";
const char* kWeakEn = "uses MD5";
const char* kWeakDe = "verwendet MD5";

// Each test gets its own directory holding the fixture files and a short text to encrypt or sign.
// No fixture key is added here; tests do that through addAll() or their own -ka calls.
class Pgp2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [name, bytes] : fx::StandardFixtures())
            dir.write(name, bytes);
        dir.write("brief.txt", "Hallo Dora,\nein Brief wie 1995.\n");
    }
    Outcome pgp(const std::vector<std::string>& args, RunOptions o = {}) const { return dir.pgp(args, std::move(o)); }
    Outcome packets(const std::string& file) const
    {
        return Gpg1(dir.path(), {"--allow-weak-digest-algos", "--list-packets", dir.path() + file});
    }
    // Adds public keys of both versions and then the secret keys of Dora and Emil, which the
    // signing and decrypting tests need. It returns void because ASSERT_EQ can only be used in
    // such a function.
    void addAll() const
    {
        for (const char* f : {"pgp2-keys.asc", "wilma-v4.asc", "dora-v3-sec.asc", "emil-v3-sec.asc"})
            ASSERT_EQ(pgp({"-ka", f}).exitCode, 0) << f;
    }
    PgpDir dir{false};
};

TEST(Pgp2Split, KeyBlocksGoByTheirKeyVersion)
{
    const auto fixtures = fx::StandardFixtures();
    // Two armoured blocks in one string are both read, and each key goes to the part for its
    // version.
    const auto both = pgp2::SplitKeyBlocks(fixtures.at("pgp2-keys.asc") + fixtures.at("wilma-v4.asc"));
    ASSERT_TRUE(both);
    EXPECT_FALSE(both->version3.empty());
    EXPECT_FALSE(both->others.empty());
    // This key is version 4 although it uses MD5: the key version decides, not the digest.
    const auto modern = pgp2::SplitKeyBlocks(fixtures.at("vera-v4-md5.asc"));
    ASSERT_TRUE(modern);
    EXPECT_TRUE(modern->version3.empty());
    // Broken base64 or a cut packet: the file goes to gpg1 whole.
    EXPECT_FALSE(
        pgp2::SplitKeyBlocks("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQ*ENBF\n-----END PGP PUBLIC KEY BLOCK-----\n"));
    const std::string binary = *pgp2::Dearmor(fixtures.at("emil-v3.asc"));
    // Three bytes fewer leave the last packet shorter than its header says, so there is no result
    // at all rather than a partial one.
    EXPECT_FALSE(pgp2::SplitKeyBlocks(binary.substr(0, binary.size() - 3)));
    // Binary input works like armoured input, and a file of version 3 keys alone comes back byte
    // for byte.
    EXPECT_EQ(pgp2::SplitKeyBlocks(binary)->version3, binary);
}

// MD5 certifications hold only between version 3 keys, as PGP 2.6 made them.
TEST(Pgp2Md5, CertificationsHoldOnlyBetweenVersion3Keys)
{
    const std::string v3a(32, 'A'), v3b(32, 'B'), v4a(40, 'C'), v4b(40, 'D');
    const struct {
        const char* what;
        std::string signer, signee;
        int digest;
        char kept;
    } cases[] = {
        {"v3 on v3", v3a, v3b, pgp2::kMd5, '!'}, {"v3 on v4", v3a, v4b, pgp2::kMd5, '%'},
        {"v4 on v3", v4a, v3b, pgp2::kMd5, '%'}, {"v4 on v4", v4a, v4b, pgp2::kMd5, '%'},
        {"SHA-1, v3 on v4", v3a, v4b, 2, '!'},
    };
    for (const auto& c : cases) {
        std::vector<zifran::standin::Key> listed(2);
        listed[0].keyId = "1111111111111111";
        listed[0].fingerprint = c.signer;
        listed[1].keyId = "2222222222222222";
        listed[1].fingerprint = c.signee;
        zifran::standin::Signature sig;
        sig.status = '!';
        sig.keyId = listed[0].keyId;
        sig.digestAlgo = c.digest;
        listed[1].userIds.push_back({"Signee", {sig}});
        pgp2::KeepMd5ToVersion3(listed);
        EXPECT_EQ(listed[1].userIds[0].signatures[0].status, c.kept) << c.what;
    }
}

// Canonical text: every line ends in one CR LF, also where the text had it already.
TEST(Pgp2Message, LiteralTextEndsLinesInOneCrLf)
{
    const struct {
        std::string text, canonical;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb\n", "a\r\nb\r\n"}, {"\n\r\n", "\r\n\r\n"},
        {"a\r\r\n", "a\r\r\n"},   {"ohne Ende", "ohne Ende"},
    };
    for (const auto& c : cases) {
        const std::string packet = pgp2::LiteralPacket(c.text, true, "t.txt", 0);
        // Header (5), 't', name length, name (5), date (4).
        EXPECT_EQ(packet.substr(5 + 2 + 5 + 4), c.canonical) << c.text;
        EXPECT_EQ(pgp2::LiteralPacket(c.text, false, "t.txt", 0).substr(16), c.text) << "binary";
    }
}

// PGP 2.6 inflates with an 8 KiB window: a match further back than that
// would be "invalid distance too far back" there.
TEST(Pgp2Message, ZipKeepsToPgp2sWindow)
{
    std::string block(16384, '\0');
    std::uint32_t x = 12345;
    for (char& c : block) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const std::string data = block + block;
    const std::optional<std::string> packet = pgp2::ZipPacket(data);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->substr(0, 2), std::string("\xa3\x01", 2));
    // Out in small pieces: zlib reaches back only through its window then,
    // not into the output it wrote in the same call.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -13), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packet->data() + 2));
    z.avail_in = static_cast<uInt>(packet->size() - 2);
    std::string out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        char piece[1024];
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(piece, sizeof piece - z.avail_out);
    }
    const std::string message = z.msg ? z.msg : "";
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END) << message;
    EXPECT_TRUE(out == data);
}

TEST_F(Pgp2, KeysAreAddedAndListedInEveryMode)
{
    const std::string ringBefore = zifran::test::readBytes(dir.path() + "pubring.pgp");
    Outcome r = pgp({"-ka", "pgp2-keys.asc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(kWeakEn));
    EXPECT_NE(zifran::test::readBytes(dir.path() + "pubring.pgp"), ringBefore);
    ASSERT_EQ(pgp({"-ka", "wilma-v4.asc"}).exitCode, 0);

    const struct {
        const char* mode;
        const char* expected; // a line of the listing
    } modes[] = {
        {"-kv", "  2048/276B6CD7 1995/06/15 Dora Alt <dora@"},
        {"-kvc", "2D 39 5D EB D8 35 53 59  A4 DB C8 19 20 60 3B 81"},
        {"-kvv", "sig       5CC0F14B             Emil Alt <emil@alt.example>"},
        {"-kc", "sig!      5CC0F14B 1995/06/16 Emil Alt <emil@alt.example>"},
    };
    for (const auto& m : modes) {
        for (const bool german : {false, true}) {
            dir.config(german ? "LANGUAGE = de\n" : "");
            r = pgp({m.mode});
            EXPECT_EQ(r.exitCode, 0) << m.mode << r.err;
            EXPECT_THAT(r.out, HasSubstr(m.expected)) << m.mode;
            EXPECT_THAT(r.out, HasSubstr("  1024/5CC0F14B 1995/06/15 Emil Alt")) << m.mode;
            // The MD5 note where signatures are checked, not at every listing.
            const std::string weak = german ? kWeakDe : kWeakEn;
            EXPECT_EQ(r.err.find(weak) != std::string::npos, m.mode == std::string("-kc")) << m.mode << german;
        }
    }
    // Only Wilma's key checked: no MD5 there, no note.
    dir.config("");
    r = pgp({"-kc", "wilma"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr(kWeakEn)));
}

// PGP 2.6 keys and newer ones in one file go to gpg1 in two runs on one
// ring copy: every good key arrives, and the exit code tells whether all did.
TEST_F(Pgp2, AMixedFileAddsEveryKey)
{
    const struct {
        std::vector<const char*> files;
        int exitCode;
        std::vector<std::string> keys; // in the ring after
        const char* secretKey;         // in the secret ring after
    } cases[] = {
        {{"emil-v3.asc", "wilma-v4.asc"}, 0, {kEmil, "Wilma"}, nullptr},
        {{"dora-v3-sec.asc", "wilma-v4.asc"}, 0, {kDora, "Wilma"}, "276B6CD7"},
        {{"emil-v3.asc", "vera-v4-md5.asc", "wilma-v4.asc"}, 12, {kEmil, "Wilma"}, nullptr},
    };
    for (const auto& c : cases) {
        PgpDir d{false};
        std::string bytes;
        for (const char* f : c.files)
            bytes += fx::StandardFixtures().at(f);
        d.write("mixed.asc", bytes);
        const Outcome r = d.pgp({"-ka", "mixed.asc"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.files.front() << r.err;
        const std::string listing = d.pgp({"-kv"}).out;
        for (const std::string& key : c.keys)
            EXPECT_THAT(listing, HasSubstr(key)) << c.files.front();
        EXPECT_THAT(listing, Not(HasSubstr("Vera")));
        EXPECT_THAT(d.workFiles(), testing::IsEmpty());
        if (c.secretKey) {
            EXPECT_THAT(Gpg1(d.path(), {"--list-secret-keys"}).out, HasSubstr(c.secretKey));
        }
    }
}

// gpg1 fails an import whose secret keys it holds already; nothing was
// refused, so adding them again is no failure.
TEST_F(Pgp2, SecretKeysAddedAgainAreNoFailure)
{
    for (int round = 0; round < 2; ++round) {
        const Outcome r = pgp({"-ka", "dora-v3-sec.asc"});
        EXPECT_EQ(r.exitCode, 0) << round << r.err;
        EXPECT_THAT(r.err, Not(HasSubstr("failed"))) << round;
    }
    EXPECT_THAT(Gpg1(dir.path(), {"--list-secret-keys"}).out, HasSubstr("276B6CD7"));
    // A refused key among known secret keys still fails the command.
    dir.write("beide.asc", fx::StandardFixtures().at("dora-v3-sec.asc") + fx::StandardFixtures().at("vera-v4-md5.asc"));
    EXPECT_EQ(pgp({"-ka", "beide.asc"}).exitCode, 12);
}

TEST_F(Pgp2, AVersion4KeyWithMd5StaysRefused)
{
    const Outcome r = pgp({"-ka", "vera-v4-md5.asc"});
    EXPECT_EQ(r.exitCode, 12);
    EXPECT_THAT(r.err, HasSubstr("failed"));
    // The listing shows that the refused key did not reach the ring despite the attempt.
    EXPECT_THAT(pgp({"-kv"}).out, Not(HasSubstr("Vera")));
}

TEST_F(Pgp2, MessagesForPgp2RecipientsHaveItsForm)
{
    addAll();
    const struct {
        std::vector<std::string> args;
        const char* output;
        std::vector<std::string> listed; // in gpg1's packet listing
    } cases[] = {
        {{"-e", "brief.txt", "emil"}, "brief.pgp", {"pubkey enc packet: version 3", ":encrypted data packet:"}},
        {{"-ea", "brief.txt", "emil", "dora"},
         "brief.asc",
         {"keyid C1A12B50276B6CD7", "keyid B2BDE5795CC0F14B", ":encrypted data packet:"}},
        {{"-es", "brief.txt", "emil", "-u", "emil"}, "brief.pgp", {"compressed packet: algo=1", "digest algo 1"}},
        {{"-sa", "brief.txt", "-u", "emil"},
         "brief.asc",
         {"compressed packet: algo=1", "version 3, created", "digest algo 1", "literal data packet"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.path() + c.output);
        std::vector<std::string> args = c.args;
        const Outcome r = pgp(args);
        ASSERT_EQ(r.exitCode, 0) << args[0] << r.err;
        const Outcome listed = packets(c.output);
        // IDEA, without MDC: what gpg1 says when it decrypts with Emil's key.
        if (args[0] != "-sa") {
            const Outcome dec = Gpg1(dir.path(), {"--allow-weak-digest-algos", "--status-fd", "1", "--output",
                                                  "/dev/null", "--decrypt", dir.path() + c.output});
            EXPECT_THAT(dec.out, HasSubstr("DECRYPTION_INFO 0 1")) << args[0] << dec.out << dec.err;
        }
        for (const std::string& line : c.listed)
            EXPECT_THAT(listed.out + listed.err, HasSubstr(line)) << args[0];
        // No integrity protection packet, no new-format header.
        EXPECT_THAT(listed.out, Not(HasSubstr("mdc"))) << args[0];
        EXPECT_THAT(listed.out, Not(HasSubstr("new-ctb"))) << args[0];
        const std::string bytes = zifran::test::readBytes(dir.path() + c.output);
        if (c.output == std::string("brief.pgp")) {
            EXPECT_EQ(static_cast<unsigned char>(bytes[0]) & 0xc0, 0x80) << args[0];
        }
        // Read back through the stand-in: Emil's key is not protected.
        if (args[0] != "-e" && args[0] != "-ea") {
            std::filesystem::remove(dir.path() + "back.txt");
            const Outcome back = pgp({c.output, "-o", "back.txt"});
            EXPECT_EQ(back.exitCode, 0) << back.err;
            EXPECT_EQ(zifran::test::readBytes(dir.path() + "back.txt"), "Hallo Dora,\nein Brief wie 1995.\n");
            EXPECT_THAT(back.out, HasSubstr("Good signature"));
            EXPECT_THAT(back.err, HasSubstr(kWeakEn));
        }
    }
}

TEST_F(Pgp2, Pgp2MessagesAreReadWithTheirWarnings)
{
    addAll();
    ASSERT_EQ(pgp({"-e", "brief.txt", "dora", "emil"}).exitCode, 0);
    RunOptions o;
    o.passFd = "dora";
    for (const char* viewed : {"-m", "-p", ""}) {
        std::vector<std::string> args{"brief.pgp"};
        if (*viewed)
            args.insert(args.begin(), viewed);
        // -m: not saved; -p: the stored name, brief.txt, overwritten.
        o.stdinText = std::string(viewed) == "-p" ? "y\n" : "n\n";
        std::filesystem::remove(dir.path() + "brief");
        const Outcome r = pgp(args, o);
        EXPECT_EQ(r.exitCode, 0) << viewed << r.err;
        // Once, in PGP 2.6's terms; gpg's own warning not at all.
        const std::string warning = "in PGP 2.6's format, without integrity protection";
        EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << r.err;
        EXPECT_THAT(r.err, HasSubstr(warning));
        EXPECT_THAT(r.err, Not(HasSubstr("message was not integrity protected")));
        if (std::string(viewed) == "-m") {
            EXPECT_THAT(r.out, HasSubstr("ein Brief wie 1995."));
        }
    }
    // A damaged PGP 2.6 message (no integrity check to catch it) gives no plaintext.
    std::string bytes = zifran::test::readBytes(dir.path() + "brief.pgp");
    bytes.resize(bytes.size() - 10);
    dir.write("kaputt.pgp", bytes);
    const Outcome cut = pgp({"kaputt.pgp", "-o", "kaputt.txt"}, o);
    EXPECT_NE(cut.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "kaputt.txt"));
}

TEST_F(Pgp2, ClearSignedWithAVersion3Key)
{
    addAll();
    const Outcome r = pgp({"-sta", "brief.txt", "-u", "emil", "+clearsig=on"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string signedText = zifran::test::readBytes(dir.path() + "brief.asc");
    // rfind with position 0 tests for a prefix. The empty line comes straight after the heading,
    // so there is no Hash header, which OpenPGP readers take to mean MD5.
    EXPECT_EQ(signedText.rfind("-----BEGIN PGP SIGNED MESSAGE-----\n\nHallo Dora,", 0), 0u) << signedText;
    // The status lines go to descriptor 1 and therefore arrive in v.out, where the signature's
    // version and algorithms can be read.
    const Outcome v =
        Gpg1(dir.path(), {"--allow-weak-digest-algos", "--status-fd", "1", "--verify", dir.path() + "brief.asc"});
    EXPECT_THAT(v.out, HasSubstr(" 3 0 1 1 01 ")) << v.out; // v3 signature, RSA, MD5, text
}

TEST_F(Pgp2, MixedRecipientsAreAskedFirst)
{
    addAll();
    RunOptions o;
    // Dora's key is version 3 and Wilma's version 4. The question comes even with +force, and "n"
    // must leave neither an output file nor work files.
    o.stdinText = "n\n";
    Outcome r = pgp({"-e", "brief.txt", "dora", "wilma", "+force"}, o);
    EXPECT_EQ(r.exitCode, 21);
    // Only the version 3 key is named in the question.
    EXPECT_THAT(r.err, HasSubstr("PGP 2.6 keys (" + kDora + ")"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "brief.pgp"));
    EXPECT_THAT(dir.workFiles(), ::testing::IsEmpty());
    // The same command with "y" goes through, so the answer alone makes the difference.
    o.stdinText = "y\n";
    r = pgp({"-e", "brief.txt", "dora", "wilma", "+force"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "brief.pgp"));
}

TEST_F(Pgp2, AGnupg2DirectoryPointsToGpg1)
{
    // Sets up the test's existing directory for GnuPG 2, which cannot use version 3 keys; adding
    // one must then fail with a hint in the user's language.
    const Outcome setup = RunProgram({ZIFRAN_BIN_DIR "/setup-pgp-dir", dir.path(), "--engine", "gnupg2"});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    for (const bool german : {false, true}) {
        dir.config(german ? "LANGUAGE = de\n" : "");
        const Outcome r = pgp({"-ka", "dora-v3.asc"});
        EXPECT_EQ(r.exitCode, 12);
        EXPECT_THAT(r.err, HasSubstr(german ? "GnuPG 1.4 führen" : "works with GnuPG 1.4")) << r.err;
    }
    // GnuPG 2 may leave an agent running for this home directory, so it is stopped before the
    // directory goes away.
    RunProgram({"gpgconf", "--homedir", dir.path() + "gnupg2", "--kill", "gpg-agent"});
}

// GnuPG 2 takes no PGP 2.6 key: a take-over names each one left behind and
// brings the others.
TEST_F(Pgp2, MigrationNamesTheKeysItLeavesBehind)
{
    // Unlike addAll(), this adds public keys only, so the check further down that no secring.pgp
    // appeared in the old directory has a meaning.
    for (const char* f : {"pgp2-keys.asc", "wilma-v4.asc"})
        ASSERT_EQ(pgp({"-ka", f}).exitCode, 0) << f;
    zifran::test::TempDir t;
    const std::string target = t.path() + "neu";
    const Outcome r =
        RunProgram({ZIFRAN_BIN_DIR "/setup-pgp-dir", target, "--engine", "gnupg2", "--migrate", dir.path()});
    // The agent is stopped before the assertion, because a failed ASSERT_EQ leaves the test at
    // once and would skip it.
    StopAgent(target + "/gnupg2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("cannot take over these PGP 2.6 keys"));
    // One line each, and the old directory as it was.
    EXPECT_THAT(r.err, HasSubstr("\n  " + kDora + " Dora Alt <dora@home.example>\n"));
    EXPECT_THAT(r.err, HasSubstr("\n  " + kEmil + " Emil Alt <emil@alt.example>\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "secring.pgp"));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("76BFDF71 Wilma")));
    RunOptions o;
    // Both the variable and the working directory point to the new directory, so the listing shows
    // the ring that was taken over and not the old one.
    o.env["PGPPATH"] = target;
    o.cwd = target;
    const Outcome listed = RunProgram({target + "/pgp.exe", "-kv"}, o);
    // The listing may have started an agent again, so it is stopped a second time before the check
    // that no process still names the target.
    StopAgent(target + "/gnupg2");
    EXPECT_THAT(listed.out, HasSubstr("Wilma Vier <wilma@vier.example>"));
    EXPECT_THAT(listed.out, ::testing::Not(HasSubstr(kDora)));
    EXPECT_EQ(ProcessesNaming(target), std::vector<std::string>{});
}

} // namespace
