// PGP 2.6's clear-signed text, on messages the real PGP 2.6.3 wrote: the
// message rebuilt byte for byte from its text and signature, the text read
// back as PGP 2.6 writes it out, and what it signs checked by gpg1.
#include "pgp2_test_support.h"
#include "tools/pgp/pgp2/clear_text.h"

#include <gtest/gtest.h>

namespace zifran::pgp2 {
namespace {

using test::Fixture;

// gpg1 checks `signature` (a detached signature block) over `data`, taken as
// binary bytes.
bool SignatureHolds(const std::string& signature, const std::string& data)
{
    zifran::test::TempDir dir;
    std::filesystem::copy_file(test::kData + "pubring.pgp", dir.path() + "pubring.pgp");
    dir.write("sig.asc", signature);
    dir.write("data", data);
    const standin::test::Outcome r =
        standin::test::Gpg1(dir.path(), {"--batch", "--status-fd", "2", "--allow-weak-digest-algos", "--verify",
                                         dir.path() + "sig.asc", dir.path() + "data"});
    return r.err.find("[GNUPG:] GOODSIG ") != std::string::npos;
}

// The signature's class is text (0x01): gpg1 canonicalizes what it checks,
// so the hashed bytes are handed over with LF line ends and no trailing
// spaces, which its canonical form leaves as they are.
std::string AsGpgReadsText(const std::string& hashed)
{
    std::string lf;
    for (std::size_t i = 0; i < hashed.size(); ++i)
        if (!(hashed[i] == '\r' && i + 1 < hashed.size() && hashed[i + 1] == '\n'))
            lf += hashed[i];
    return lf;
}

TEST(Pgp2ClearText, MessagesOfPgp26RebuiltAndRead)
{
    const struct {
        const char* message;
        const char* text;     // what was signed
        const char* readBack; // what PGP 2.6 wrote out reading it
    } rows[] = {
        {"brief-sta.asc", "brief.txt", "brief.txt"},
        {"ohne-ende-sta.asc", "ohne-ende.txt", "ohne-ende.txt"},
        // Trailing spaces, a trailing tab, lines escaped for "-" and "From ".
        {"blanks-sta.asc", "blanks.txt", "blanks-read.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const std::string message = Fixture(row.message);
        const std::optional<ClearSigned> read = ReadClearSigned(message);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text, Fixture(row.readBack));
        EXPECT_EQ(WriteClearSigned(Fixture(row.text), read->signature), message);
        EXPECT_EQ(ClearSignedHashText(Fixture(row.text)), read->hashed);
        EXPECT_TRUE(SignatureHolds(read->signature, AsGpgReadsText(read->hashed)));
    }
}

TEST(Pgp2ClearText, WhatIsSigned)
{
    const struct {
        const char* text;
        const char* hashed;
    } rows[] = {
        {"a\nb\n", "a\r\nb\r\n"},     {"a\nb", "a\r\nb"},           {"a  \n\tb\t \n", "a\r\n\tb\t\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\n\n\n", "a\r\n\r\n\r\n"}, {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ClearSignedHashText(row.text), row.hashed) << row.text;
}

// gpg's clear signatures end the text with the line end before the
// signature: PGP 2.6 reads no final line end there. Mail's CR LF is read
// as a line end; what is not a clear-signed message reads as nothing.
TEST(Pgp2ClearText, OtherFormsRead)
{
    const std::string signature = "-----BEGIN PGP SIGNATURE-----\n\niQ==\n-----END PGP SIGNATURE-----\n";
    const auto gpgForm = ReadClearSigned("-----BEGIN PGP SIGNED MESSAGE-----\nHash: MD5\n\na\n- -b\nc\n" + signature);
    ASSERT_TRUE(gpgForm);
    EXPECT_EQ(gpgForm->text, "a\n-b\nc");
    EXPECT_EQ(gpgForm->signature, signature);
    const auto mail = ReadClearSigned("-----BEGIN PGP SIGNED MESSAGE-----\r\n\r\na \r\nb\r\n\r\n" + signature);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->text, "a\nb\n");
    EXPECT_EQ(mail->hashed, "a\r\nb\r\n");

    EXPECT_FALSE(ReadClearSigned("a\nb\n" + signature));
    EXPECT_FALSE(ReadClearSigned("-----BEGIN PGP SIGNED MESSAGE-----\n\na\nb\n"));
    EXPECT_FALSE(ReadClearSigned("-----BEGIN PGP SIGNED MESSAGE-----\n\n" + signature));
    EXPECT_FALSE(ReadClearSigned("-----BEGIN PGP SIGNED MESSAGE-----\n\na\n-----BEGIN PGP SIGNATURE-----\n"));
}

// Texts of every kind through the live program: its message is the one
// rebuilt here, and what it writes out reading it is the text read here.
TEST(Pgp2ClearText, TheLiveProgramAgrees)
{
    const auto program = test::RealPgp::Program();
    if (!program) {
        GTEST_SKIP() << test::kNoPgp263;
    }
    const test::RealPgp real(*program);
    const char* texts[] = {
        "zwei\nZeilen\n",          "ohne Ende", "Leerzeilen am Ende\n\n\n", "Blanks  \n\tTab\t\n",
        "-a\nFrom b\n-- \nFrom\n", "\n",        "mitten\n\nleer\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        real.dir().write("t.txt", text);
        std::filesystem::remove(real.dir().path() + "t.asc");
        ASSERT_EQ(real.run({"-sta", "t.txt", "-u", "austin", "-o", "t.asc"}).exitCode, 0);
        const std::string message = zifran::test::readBytes(real.dir().path() + "t.asc");
        const std::optional<ClearSigned> read = ReadClearSigned(message);
        ASSERT_TRUE(read) << message;
        EXPECT_EQ(WriteClearSigned(text, read->signature), message);
        EXPECT_TRUE(SignatureHolds(read->signature, AsGpgReadsText(ClearSignedHashText(text))));
        std::filesystem::remove(real.dir().path() + "t.out");
        ASSERT_EQ(real.run({"t.asc", "-o", "t.out"}).exitCode, 0);
        EXPECT_EQ(zifran::test::readBytes(real.dir().path() + "t.out"), read->text);
    }
}

// The way the stand-in makes PGP 2.6's form: gpg1 signs what PGP 2.6 would
// sign (text mode, a version 3 MD5 signature), the message is built here,
// and PGP 2.6 finds the signature good and writes the text back.
TEST(Pgp2ClearText, Gpg1SignsItForPgp26)
{
    const auto program = test::RealPgp::Program();
    if (!program) {
        GTEST_SKIP() << test::kNoPgp263;
    }
    const test::RealPgp real(*program);
    const std::string dir = real.dir().path();
    for (const char* text : {"zwei\nZeilen\n", "ohne Ende", "Blanks  \n\tTab\t\n-a\nFrom b\n", "leer\n\n"}) {
        SCOPED_TRACE(text);
        real.dir().write("hashed", ClearSignedHashText(text));
        std::filesystem::remove(dir + "sig.asc");
        standin::test::RunOptions o;
        o.stdinText = "this is a test\n";
        const standin::test::Outcome signedByGpg1 = standin::test::Gpg1(
            dir,
            {"--batch", "--passphrase-fd", "0", "--allow-weak-digest-algos", "--force-v3-sigs", "--digest-algo", "MD5",
             "--textmode", "--armor", "-u", "taustin", "--output", dir + "sig.asc", "--detach-sign", dir + "hashed"},
            o);
        ASSERT_EQ(signedByGpg1.exitCode, 0) << signedByGpg1.err;
        const std::string message = WriteClearSigned(text, zifran::test::readBytes(dir + "sig.asc"));
        real.dir().write("t.asc", message);
        std::filesystem::remove(dir + "t.out");
        const standin::test::Outcome read = real.run({"t.asc", "-o", "t.out"});
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_NE(read.out.find("Good signature from user \"taustin@eecs.umich.edu\""), std::string::npos) << read.out;
        EXPECT_EQ(zifran::test::readBytes(dir + "t.out"), ReadClearSigned(message)->text);
    }
}

} // namespace
} // namespace zifran::pgp2
