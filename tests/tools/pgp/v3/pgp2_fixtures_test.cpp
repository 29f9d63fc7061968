// The PGP 2.6 fixtures checked by gpg1 itself: their packets as gpg1 lists
// them, imported with MD5 allowed, and messages in PGP 2 form made from them.
#include "pgp2_fixtures.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace {

using namespace zifran::pgp2fixtures;
using ::testing::HasSubstr;
using ::testing::Not;
using zifran::test::readBytes;
using zifran::test::TempDir;

struct Result {
    // Stays -1 when gpg1 ends by a signal; 127 means that it could not be started.
    int exitCode = -1;
    std::string out, err;
};

// gpg1 without a shell, stdin from a file (or empty), output captured in files.
Result Gpg1(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = {})
{
    // Without input an empty file still stands in for stdin, so gpg1 meets end of file at once and
    // cannot wait for the terminal. Later calls reuse the same three files, which is why the
    // output is read into the Result before returning.
    std::string in = dir.write("stdin", input), out = dir.file("stdout"), err = dir.file("stderr");
    // Status lines share descriptor 2 with the ordinary messages, so the tests look for "[GNUPG:]"
    // lines in err. Trusting all keys lets gpg1 encrypt to the imported ones without an ownertrust
    // setup.
    std::vector<std::string> argv = {"gpg1",        "--homedir", dir.file("home"), "--batch", "--no-tty",
                                     "--status-fd", "2",         "--trust-model",  "always"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        // Opened in the child, so the parent has no descriptors to close. O_TRUNC removes what the
        // previous call left.
        int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i)
            dup2(fds[i], i);
        // The pointers refer into the strings of argv, which must not change or move before
        // execvp; the list has to end with a null pointer.
        std::vector<char*> cargs;
        for (auto& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execvp("gpg1", cargs.data());
        // Reached only if execvp fails. _exit leaves out the exit handlers and the stdio buffers
        // that fork copied from the test program.
        _exit(127);
    }
    int status = 0;
    // The output files are complete only once gpg1 has ended, so the wait comes before they are
    // read.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(out), readBytes(err)};
}

// The outer packets' tags ("1 9"); "new" marks a new-format header, which PGP 2.6 cannot read.
std::string OuterTags(const std::string& data)
{
    std::string list;
    for (size_t i = 0; i < data.size();) {
        unsigned char ctb = data[i];
        // Bit 7 is set in the first byte of any OpenPGP packet, old format or new.
        if (!(ctb & 0x80))
            return list + "junk";
        if (ctb & 0x40)
            return list + "new";
        // The shift binds tighter than the mask: 0x85 >> 2 is 33, and 33 & 15 is tag 1. The two
        // low bits of an old-format header give the length type, here 1.
        list += std::to_string(ctb >> 2 & 15) + " ";
        int lengthType = ctb & 3;
        // Length type 3 has no length field and runs to the end of the data, so there is no next
        // header to step to.
        if (lengthType == 3)
            return list + "open";
        // Types 0, 1 and 2 mean 1, 2 and 4 length bytes, high byte first. 0x85 0x01 0x0c gives n =
        // 2 and length 268, so the next header lies 271 bytes further on.
        size_t n = size_t(1) << lengthType, length = 0;
        // The bound keeps a header cut short from being read past the end. A body that claims more
        // bytes than there are simply ends the outer loop.
        for (size_t k = 0; k < n && i + 1 + k < data.size(); ++k)
            length = length << 8 | (unsigned char)data[i + 1 + k];
        i += 1 + n + length;
    }
    // Drops the blank after the last tag. For empty data size() - 1 wraps to the largest size_t,
    // and substr then returns the empty string.
    return list.substr(0, list.size() - 1);
}

// Reads keyids.txt as triples separated by white space, of which the first is the name and the
// second the key ID. An unknown name gives an empty string.
std::string KeyId(const std::string& name)
{
    std::istringstream lines(StandardFixtures().at("keyids.txt"));
    std::string who, id, fpr;
    while (lines >> who >> id >> fpr)
        if (who == name)
            return id;
    return {};
}

// GoogleTest builds a new fixture object for each test, so the key rings of one test are not seen
// by another.
class Pgp2Fixtures : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.mkdir("home");
        for (const auto& [name, bytes] : StandardFixtures())
            dir.write(name, bytes);
    }
    // A home with the PGP 2 keys, public and secret, MD5 allowed.
    void ImportPgp2Keys()
    {
        // Goes through without a pass phrase on stdin: importing the protected secret key does not
        // open it. Wilma's version 4 key comes along for the test with mixed recipients.
        Result r = Gpg1(dir, {"--allow-weak-digest-algos", "--import", dir.file("pgp2-keys.asc"),
                              dir.file("dora-v3-sec.asc"), dir.file("emil-v3-sec.asc"), dir.file("wilma-v4.asc")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    TempDir dir{"zifran-pgp2"};
};

TEST(Idea, PublishedVector)
{
    const std::uint8_t key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    const std::uint8_t plain[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    const std::uint8_t expected[8] = {0x11, 0xfb, 0xed, 0x2b, 0x01, 0x98, 0x6d, 0xe5};
    std::uint8_t out[8];
    IdeaEncryptBlock(key, plain, out);
    // Wrapped in strings because EXPECT_EQ on two arrays would compare addresses, not bytes.
    EXPECT_EQ(std::string(out, out + 8), std::string(expected, expected + 8));
}

TEST(Pgp2FixtureMaker, SameSeedSameBytesAndTheProgramWritesThem)
{
    auto files = StandardFixtures();
    // A second call must give the same names and bytes; the comparison with the separate program
    // below relies on that too.
    EXPECT_EQ(files, StandardFixtures());
    TempDir out{"zifran-pgp2-out"};
    ASSERT_EQ(std::system((std::string(PGP2_FIXTURE_MAKER) + " " + out.path()).c_str()), 0);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(readBytes(out.file(name)), bytes) << name;
    // A directory that cannot be written must show in the exit status, or a build step would go on
    // without its files.
    EXPECT_NE(std::system((std::string(PGP2_FIXTURE_MAKER) + " /nonexistent/dir 2>/dev/null").c_str()), 0);
}

TEST_F(Pgp2Fixtures, PublicKeysAreVersion3WithMd5SelfSignaturesAndACertification)
{
    // Listing packets reads the file alone, so no import is needed and MD5 is not yet an issue.
    Result r = Gpg1(dir, {"--list-packets", dir.file("dora-v3.asc")});
    EXPECT_THAT(r.out, HasSubstr(":public key packet:\n\tversion 3, algo 1, created 803174400, expires 0\n"
                                 "\tpkey[0]: [2048 bits]\n\tpkey[1]: [5 bits]\n\tkeyid: " +
                                 KeyId("dora")));
    // Emil's certification has class 0x10 and is dated 86400 seconds, one day, after the key
    // itself. Digest algorithm 1 is MD5.
    EXPECT_THAT(r.out, HasSubstr(":signature packet: algo 1, keyid " + KeyId("emil") +
                                 "\n\tversion 3, created "
                                 "803260800, md5len 5, sigclass 0x10\n\tdigest algo 1"));
    size_t sigs = 0;
    // Stepping one character past each hit lets find reach the next. The key packet's line reads
    // "version 3, algo" and is therefore not counted.
    for (size_t at = 0; (at = r.out.find("\tversion 3, created", at)) != std::string::npos; ++at)
        ++sigs;
    EXPECT_EQ(sigs, 3u); // two self-signatures and Emil's
    EXPECT_THAT(r.out, Not(HasSubstr("digest algo 2")));
    // The empty line after "Version:" ends the armor headers, so no other header may follow it.
    EXPECT_THAT(readBytes(dir.file("dora-v3.asc")),
                HasSubstr("-----BEGIN PGP PUBLIC KEY BLOCK-----\nVersion: 2.6.3i\n\n"));
}

TEST_F(Pgp2Fixtures, Md5IsRefusedByDefaultAndEverySignatureChecksWhenAllowed)
{
    // Runs on an empty home, before the allowed import. With the MD5 self-signatures rejected no
    // user ID remains valid, and gpg1 does not take the key.
    Result refused = Gpg1(dir, {"--import", dir.file("pgp2-keys.asc")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("signatures using the MD5 algorithm are rejected"));
    EXPECT_THAT(refused.err, HasSubstr("no valid user IDs"));

    ImportPgp2Keys();
    Result check =
        Gpg1(dir, {"--allow-weak-digest-algos", "--with-colons", "--fixed-list-mode", "--check-sigs", KeyId("dora")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The fixed list mode prints times as seconds since 1970, so the creation time can be compared
    // as a number.
    EXPECT_THAT(check.out, HasSubstr("pub:-:2048:1:" + KeyId("dora") + ":803174400:"));
    // The second field holds the result of the check: "!" is good, "-" is bad and "%" is an error
    // while checking.
    EXPECT_THAT(check.out, HasSubstr("sig:!::1:" + KeyId("emil") + ":803260800:"));
    EXPECT_THAT(check.out, Not(HasSubstr("sig:-:"))); // none bad
    EXPECT_THAT(check.out, Not(HasSubstr("sig:%:")));
    size_t good = 0;
    // The leading newline ties the match to the start of a line. Dora's two self-signatures and
    // Emil's certification make three.
    for (size_t at = 0; (at = check.out.find("\nsig:!:", at)) != std::string::npos; ++at)
        ++good;
    EXPECT_EQ(good, 3u);
}

TEST_F(Pgp2Fixtures, Version4KeyWithMd5IsRefusedUnlessMd5IsAllowedForAll)
{
    Result packets = Gpg1(dir, {"--list-packets", dir.file("vera-v4-md5.asc")});
    EXPECT_THAT(packets.out, HasSubstr("\tversion 4, algo 1, created 803174400"));
    EXPECT_THAT(packets.out, HasSubstr("\tversion 4, created 803174400, md5len 0, sigclass 0x13\n\tdigest algo 1"));

    Result refused = Gpg1(dir, {"--import", dir.file("vera-v4-md5.asc")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("no valid user IDs"));
    // gpg1 knows no MD5 for version 3 only: allowed, it takes this key as well.
    Result taken = Gpg1(dir, {"--allow-weak-digest-algos", "--import", dir.file("vera-v4-md5.asc")});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    // Reason 1 marks an entirely new key, so the refused attempt before left nothing in the key
    // ring.
    EXPECT_THAT(taken.err, HasSubstr("IMPORT_OK 1"));
}

TEST_F(Pgp2Fixtures, SecretKeysImportAndTheProtectedOneOpensOnlyWithItsPassPhrase)
{
    ImportPgp2Keys();
    Result packets = Gpg1(dir, {"--list-packets", dir.file("dora-v3-sec.asc")});
    EXPECT_THAT(packets.out, HasSubstr(":secret key packet:\n\tversion 3, algo 1"));
    // Both numbers are 1: the cipher is IDEA and the hash that makes its key from the pass phrase
    // is MD5.
    EXPECT_THAT(packets.out, HasSubstr("\tprotect algo: 1  (hash algo: 1)"));

    // Signing needs the secret MPIs: a wrong pass phrase, or a wrong IDEA
    // protection, fails here.
    for (const auto& [who, pass, works] :
         {std::tuple{"dora", "dora\n", true}, std::tuple{"dora", "falsch\n", false}, std::tuple{"emil", "", true}}) {
        std::string sig = dir.file(std::string(who) + ".sig");
        // In batch mode gpg1 does not overwrite an existing file. Dora signs twice under the same
        // name, so without this the wrong pass phrase would seem to be refused merely because the
        // first signature is still there.
        std::remove(sig.c_str());
        Result r = Gpg1(dir,
                        {"--allow-weak-digest-algos", "--passphrase-fd", "0", "--pgp2", "-u", KeyId(who), "-o", sig,
                         "--detach-sign", dir.file("keyids.txt")},
                        pass);
        EXPECT_EQ(r.exitCode == 0, works) << who << " " << pass << r.err;
        if (!works)
            continue;
        // For a detached signature the signature file comes first, then the data it covers.
        Result v = Gpg1(dir, {"--allow-weak-digest-algos", "--verify", sig, dir.file("keyids.txt")});
        EXPECT_THAT(v.err, HasSubstr("[GNUPG:] GOODSIG " + KeyId(who)));
    }
}

TEST_F(Pgp2Fixtures, Gpg1WritesPgp2MessagesToVersion3Keys)
{
    ImportPgp2Keys();
    std::string plain = dir.write("brief.txt", "Lieber Emil,\nbis morgen.\n");
    struct Case {
        std::vector<std::string> recipients;
        std::string headers;
    };
    // One session key packet (tag 1) for each recipient comes first, then a single encrypted data
    // packet (tag 9), so two recipients give "1 1 9".
    for (const Case& c : {Case{{"dora"}, "1 9"}, Case{{"dora", "emil"}, "1 1 9"}}) {
        std::string out = dir.file("brief.pgp");
        std::remove(out.c_str());
        std::vector<std::string> args = {"--pgp2", "-o", out};
        for (const auto& r : c.recipients)
            args.insert(args.end(), {"-r", KeyId(r)});
        args.insert(args.end(), {"-e", plain});
        Result e = Gpg1(dir, args);
        ASSERT_EQ(e.exitCode, 0) << e.err;
        EXPECT_THAT(e.err, Not(HasSubstr("may not be usable by PGP 2")));
        EXPECT_EQ(OuterTags(readBytes(out)), c.headers); // old-format packets only, tag 9 (not 18)

        for (const auto& who : c.recipients) {
            // Both secret keys are in this home. With empty input Dora's protected key stays
            // closed, so that run succeeds only through the session key packet for Emil.
            Result d = Gpg1(dir, {"--passphrase-fd", "0", "-d", out}, who == std::string("dora") ? "dora\n" : "");
            EXPECT_EQ(d.exitCode, 0) << d.err;
            EXPECT_EQ(d.out, readBytes(plain));
            EXPECT_THAT(d.err, HasSubstr("[GNUPG:] DECRYPTION_INFO 0 1\n")); // no MDC, IDEA
            EXPECT_THAT(d.err, HasSubstr("gpg: WARNING: message was not integrity protected"));
        }
        Result l = Gpg1(dir, {"--list-packets", out});
        EXPECT_THAT(l.out, HasSubstr(":pubkey enc packet: version 3, algo 1, keyid " + KeyId("dora")));
        EXPECT_THAT(l.out, HasSubstr(":encrypted data packet:\n\tlength: "));
        // gpg1 prints "mdc_method" for integrity-protected data, which has tag 18.
        EXPECT_THAT(l.out, Not(HasSubstr("mdc_method")));
    }
}

TEST_F(Pgp2Fixtures, Pgp2ModeFallsBackForAVersion4RecipientAndForSignAndEncrypt)
{
    ImportPgp2Keys();
    std::string plain = dir.write("brief.txt", "Hallo\n"), out = dir.file("brief.pgp");
    // The session cipher has to suit all recipients. Wilma's key does not offer IDEA, so gpg1
    // warns, picks another cipher and still ends with 0.
    Result mixed = Gpg1(dir, {"--pgp2", "-o", out, "-r", KeyId("dora"), "-r", KeyId("wilma"), "-e", plain});
    EXPECT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_THAT(mixed.err, HasSubstr("unable to use the IDEA cipher for all of the keys you are encrypting to."));
    EXPECT_THAT(mixed.err, HasSubstr("this message may not be usable by PGP 2.x"));
    // Still tag 9 (the version 4 key asks for no MDC), but triple DES, which PGP 2.6 lacks.
    Result d = Gpg1(dir, {"--passphrase-fd", "0", "-d", out}, "dora\n");
    EXPECT_THAT(d.err, HasSubstr("[GNUPG:] DECRYPTION_INFO 0 2\n"));

    std::remove(out.c_str());
    Result both = Gpg1(dir,
                       {"--allow-weak-digest-algos", "--passphrase-fd", "0", "--pgp2", "-o", out, "-u", KeyId("dora"),
                        "-r", KeyId("dora"), "-se", plain},
                       "dora\n");
    EXPECT_THAT(both.err, HasSubstr("you can't sign and encrypt at the same time while in --pgp2 mode"));
    // OuterTags stops at the first new-format header and adds "new", whatever tags came before it.
    EXPECT_THAT(OuterTags(readBytes(out)), HasSubstr("new"));
}

TEST_F(Pgp2Fixtures, SignaturesInPgp2FormFromAVersion3Key)
{
    ImportPgp2Keys();
    std::string plain = dir.write("brief.txt", "Hallo Dora\n"), clear = dir.file("brief.asc");
    Result c = Gpg1(dir,
                    {"--allow-weak-digest-algos", "--passphrase-fd", "0", "--pgp2", "-u", KeyId("dora"), "-o", clear,
                     "--clearsign", plain},
                    "dora\n");
    ASSERT_EQ(c.exitCode, 0) << c.err;
    // With position 0 rfind can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(
        readBytes(clear).rfind("-----BEGIN PGP SIGNED MESSAGE-----\n\nHallo Dora\n-----BEGIN PGP SIGNATURE-----\n", 0),
        0u); // no "Hash:" line, as PGP 2.6 wrote it
    Result v = Gpg1(dir, {"--allow-weak-digest-algos", "--verify", clear});
    EXPECT_EQ(v.exitCode, 0) << v.err;
    // VALIDSIG: ... version 3, algo 1 (RSA), hash 1 (MD5), class 01.
    EXPECT_THAT(v.err, HasSubstr(" 0 3 0 1 1 01 "));
    // The key ring is unchanged, but the permission for MD5 holds for one run only. Without the
    // option the same signature ends in ERRSIG.
    Result strict = Gpg1(dir, {"--verify", clear});
    EXPECT_NE(strict.exitCode, 0);
    EXPECT_THAT(strict.err, HasSubstr("[GNUPG:] ERRSIG " + KeyId("dora") + " 1 1 01 "));

    // Signed and encrypted as PGP 2.6 did: a detached v3 signature and a
    // literal packet, encrypted as they are with --no-literal.
    std::string sig = dir.file("brief.sig"), out = dir.file("brief.pgp");
    Result s = Gpg1(dir,
                    {"--allow-weak-digest-algos", "--passphrase-fd", "0", "--pgp2", "-u", KeyId("dora"), "-o", sig,
                     "--detach-sign", plain},
                    "dora\n");
    ASSERT_EQ(s.exitCode, 0) << s.err;
    std::string text = readBytes(plain), name = "brief.txt";
    // Body of a literal packet: "b" for binary, a length byte and the file name, a four-byte date
    // of zero, then the text. Here that is 1 + 1 + 9 + 4 + 11 = 26 bytes.
    std::string literal = std::string("b") + char(name.size()) + name + std::string(4, '\0') + text;
    // 0xac is the old-format header of tag 11 with a one-byte length, so the body must stay below
    // 256 bytes. The signature goes before the data it covers.
    std::string blob = dir.write("blob", readBytes(sig) + char(0xac) + char(literal.size()) + literal);
    // --no-literal keeps gpg1 from wrapping the blob in a literal packet of its own. Otherwise
    // decryption would give back the two packets instead of the text.
    Result e = Gpg1(dir, {"--pgp2", "--no-literal", "-o", out, "-r", KeyId("dora"), "-e", blob});
    ASSERT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(OuterTags(readBytes(out)), "1 9");
    // One call decrypts and then checks the signature found inside, which is why it needs both the
    // pass phrase and the permission for MD5.
    Result d = Gpg1(dir, {"--allow-weak-digest-algos", "--passphrase-fd", "0", "-d", out}, "dora\n");
    EXPECT_EQ(d.out, text);
    EXPECT_THAT(d.err, HasSubstr("[GNUPG:] GOODSIG " + KeyId("dora")));
    EXPECT_THAT(d.err, HasSubstr("[GNUPG:] DECRYPTION_INFO 0 1\n"));
}

} // namespace
