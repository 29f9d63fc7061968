// PGP 2.6's CHARSET conversion against what the real PGP 2.6.3 wrote: the
// literal packet of a text made with +charset=…, and a literal packet's
// text written out with +charset=….
#include "pgp2_test_support.h"
#include "tools/pgp/pgp2/armor.h"
#include "tools/pgp/pgp2/charset.h"

#include <gtest/gtest.h>

namespace zifran::pgp2 {
namespace {

using test::Fixture;

// The data of the literal packet in an armoured message that is nothing else
// (PGP 2.6's -at +compress=off).
std::string LiteralData(const std::string& armored)
{
    // The first byte is an old-style packet tag with the type in bits 2 to 5: 0xAC >> 2 is 0x2B,
    // and & 0xF leaves 11, the literal packet. On failure a text in brackets is returned, so that
    // the comparison in the test fails and shows why.
    const ArmorRead read = ReadArmor(armored);
    const std::string& p = read.block.data;
    if (read.error != ArmorError::None || p.size() < 2 || ((static_cast<unsigned char>(p[0]) >> 2) & 0xF) != 11)
        return "(no literal packet)";
    // The tag's two low bits give the size of the length field: 0, 1 and 2 mean 1, 2 and 4 bytes.
    const int lengthBytes = 1 << (p[0] & 3);
    std::size_t at = 1 + static_cast<std::size_t>(lengthBytes);
    at += 1;                                         // mode
    // p[at] is the length of the file name. For "text.txt" with a one-byte packet length, at is 3
    // here and 3 + 1 + 8 + 4 = 16 afterwards, where the text begins.
    at += 1 + static_cast<unsigned char>(p[at]) + 4; // name, date
    // at == p.size() is allowed: that is a packet with an empty text.
    return at <= p.size() ? p.substr(at) : "(cut literal packet)";
}

// The literal packet holds CR LF line ends while ToLiteralText leaves LF, so its result goes
// through here before it is compared.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Drops a CR only where an LF follows. A CR alone, or as the last byte, is part of the text and
// stays.
std::string Lf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// charset.txt holds every byte from 0x20 to 0xFF.
TEST(Pgp2Charset, ConvertsAsPgp26Did)
{
    const std::string text = Fixture("charset.txt");
    // 0x20 to 0xFF are 224 bytes, in 14 lines of 16 characters and a line end each: 14 * 17 = 238.
    ASSERT_EQ(text.size(), 14u * 17u);
    EXPECT_EQ(Crlf(ToLiteralText(text, Charset::Cp850)), LiteralData(Fixture("charset-cp850.asc")));
    // Ascii is in this list because it changes nothing on the way into the packet; it has an
    // effect only when a text is written out, as checked below.
    for (Charset unchanged : {Charset::NoConv, Charset::Latin1, Charset::Ascii})
        EXPECT_EQ(Crlf(ToLiteralText(text, unchanged)), LiteralData(Fixture("charset-noconv.asc")));

    const std::string literal = Lf(LiteralData(Fixture("charset-noconv.asc")));
    EXPECT_EQ(FromLiteralText(literal, Charset::Cp850), Fixture("charset-out-cp850.txt"));
    EXPECT_EQ(FromLiteralText(literal, Charset::Ascii), Fixture("charset-out-ascii.txt"));
    EXPECT_EQ(FromLiteralText(literal, Charset::Latin1), literal);
    EXPECT_EQ(FromLiteralText(literal, Charset::NoConv), literal);
}

TEST(Pgp2Charset, Cp850GoesBackWithoutLoss)
{
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    // Both orders are needed: together they show that the two tables are inverses over all 256
    // byte values, with no two bytes falling on one.
    EXPECT_EQ(FromLiteralText(ToLiteralText(every, Charset::Cp850), Charset::Cp850), every);
    EXPECT_EQ(ToLiteralText(FromLiteralText(every, Charset::Cp850), Charset::Cp850), every);
    // CP850 has ü at 0x81 and ß at 0xE1, Latin-1 at 0xFC and 0xDF. The literals are split before
    // the "e" because it is a hex digit and would be taken into the escape.
    EXPECT_EQ(ToLiteralText("Gr\x81\xE1"
                            "e",
                            Charset::Cp850),
              "Gr\xFC\xDF"
              "e");
    // The loop variable is unsigned on purpose: as a signed char a byte from 0x80 up would be
    // negative and pass the comparison.
    for (unsigned char c : FromLiteralText(every, Charset::Ascii))
        EXPECT_LT(c, 0x80);
}

TEST(Pgp2Charset, NamesWithoutRegardToCase)
{
    EXPECT_EQ(CharsetNamed("CP850"), Charset::Cp850);
    EXPECT_EQ(CharsetNamed("Latin1"), Charset::Latin1);
    EXPECT_EQ(CharsetNamed("noconv"), Charset::NoConv);
    EXPECT_EQ(CharsetNamed("ASCII"), Charset::Ascii);
    EXPECT_EQ(CharsetNamed("koi8"), std::nullopt);
    EXPECT_EQ(CharsetNamed(""), std::nullopt);
    for (Charset c : {Charset::NoConv, Charset::Latin1, Charset::Cp850, Charset::Ascii})
        EXPECT_EQ(CharsetNamed(CharsetName(c)), c);
}

// Every set both ways against the live program.
TEST(Pgp2Charset, TheLiveProgramAgrees)
{
    const auto program = test::RealPgp::Program();
    if (!program) {
        GTEST_SKIP() << test::kNoPgp263;
    }
    const test::RealPgp real(*program);
    const std::string text = Fixture("charset.txt");
    real.dir().write("text.txt", text);
    // This message is the input for the reading direction in each round below, so it is made once,
    // with the bytes left unconverted.
    ASSERT_EQ(real.run({"-at", "+compress=off", "+charset=noconv", "text.txt", "-o", "noconv.asc"}).exitCode, 0);
    const std::string literal = Lf(LiteralData(zifran::test::readBytes(real.dir().path() + "noconv.asc")));
    for (const char* name : {"noconv", "latin1", "cp850", "ascii"}) {
        SCOPED_TRACE(name);
        const Charset charset = *CharsetNamed(name);
        // Each set gets its own file names, so no run meets the output of an earlier one.
        const std::string in = std::string("in-") + name + ".asc", out = std::string("out-") + name + ".txt";
        ASSERT_EQ(real.run({"-at", "+compress=off", std::string("+charset=") + name, "text.txt", "-o", in}).exitCode,
                  0);
        EXPECT_EQ(Crlf(ToLiteralText(text, charset)), LiteralData(zifran::test::readBytes(real.dir().path() + in)));
        ASSERT_EQ(real.run({"noconv.asc", std::string("+charset=") + name, "-o", out}).exitCode, 0);
        EXPECT_EQ(FromLiteralText(literal, charset), zifran::test::readBytes(real.dir().path() + out));
    }
}

} // namespace
} // namespace zifran::pgp2
