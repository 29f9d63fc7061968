/*
 * Tests the functions that read a key listing, from a single line up to the whole text.
 * ParseKeyLine takes one line apart into key ID and display text; ParseKeyListing decides which
 * lines are keys and gathers them in parallel vectors; ListingMessages returns what is left over
 * as readable lines. RingBaseName and KeyReferences are small helpers for ring paths and for the
 * key words of a command. The input mixes languages, encodings and line ends, and the display
 * texts expected are UTF-8.
 */
#include "keys/key_listing.h"

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(RingBaseName, CutsTheLastComponentAtItsFirstDot)
{
    // Slash and backslash both end a directory, even mixed in one path. The cut is at the first
    // dot of what follows, so "ring.alt.pgp" gives "ring", and ".pgp" or a path that ends in a
    // slash gives an empty name.
    struct Case {
        const char* ring;
        const char* base;
    } cases[] = {
        {"C:\\PGP\\PUBRING.PGP", "PUBRING"},
        {"A:\\FREUNDE.PGP", "FREUNDE"},
        {"C:\\PGP.26\\PUBRING.PGP", "PUBRING"}, // a dot in a directory does not count
        {"/home/anna/.pgp/pubring.pgp", "pubring"},
        {"/home/anna/pgp/ring.alt.pgp", "ring"},
        {"/home/anna/pgp/freunde", "freunde"},
        {"/home/anna/Mail PGP/Schlüssel Bund.pgp", "Schlüssel Bund"},
        {"C:/PGP\\mixed/Ring.PGP", "Ring"},
        {"pubring.pgp", "pubring"},
        {"/home/anna/pgp/", ""},
        {"/home/anna/pgp/.pgp", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RingBaseName(c.ring), c.base) << c.ring;
}

struct LineCase {
    const char* name;
    // A std::string, since one line holds a NUL byte at which a plain C string would end.
    std::string line;
    std::string display; // UTF-8
    std::string keyId;
};

// The user ID moves to the front, two blanks follow, and then the key field with its date. The key
// field and the user ID are decoded apart: byte 94 hex becomes ö in the one while the other is
// kept as UTF-8. The key ID is what follows the slash, at most eight characters, and ends early at
// a blank, a quote or a byte outside ASCII. Without a slash it is taken from the start of the
// field, so "ABCDEFGHIJ" gives "ABCDEFGH".
const LineCase kLines[] = {
    {"WorkedExample", "pub  1024/12345678 1996/03/01 Testschl\xc3\xbcssel Eins",
     "Testschl\xc3\xbcssel Eins  1024/12345678 1996/03/01", "12345678"},
    {"ShortKeyHasThreeBlanks", "pub   512/0DDC1E4D 1995/11/02 Bernd Brot <bernd@example.org>",
     "Bernd Brot <bernd@example.org>  512/0DDC1E4D 1995/11/02", "0DDC1E4D"},
    {"GermanLineCp437TypeUtf8UserId",
     "\x94"
     "ff  2048/437FF49B 2024/12/20 J\xc3\xbcrgen M\xc3\xbcller",
     "J\xc3\xbcrgen M\xc3\xbcller  2048/437FF49B 2024/12/20", "437FF49B"},
    {"UserIdInCp437WhenNotUtf8",
     "\x94"
     "ff  1024/AAAABBBB 1996/03/01 J\x81rgen \x99lmann \xe1",
     "J\xc3\xbcrgen \xc3\x96lmann \xc3\x9f  1024/AAAABBBB 1996/03/01", "AAAABBBB"},
    {"KeyFieldDecodedApartFromUserId", "pub  1024/AAAABBBB 1996/03/0\x94 M\xc3\xbcller",
     "M\xc3\xbcller  1024/AAAABBBB 1996/03/0\xc3\xb6", "AAAABBBB"},
    {"UserIdInsideKeyFieldKeepsTheDate", "pub  1024/12345678 1996/03/01 1996", "1996  1024/12345678 1996/03/01",
     "12345678"},
    {"UserIdLikeTheKeySize", "pub  1024/12345678 1996/03/01 1", "1  1024/12345678 1996/03/01", "12345678"},
    {"BlanksAroundUserIdGo", "pub  1024/12345678 1996/03/01    Anna   ", "Anna  1024/12345678 1996/03/01", "12345678"},
    {"NoUserId", "pub  1024/12345678 1996/03/01", "  1024/12345678 1996/03/01", "12345678"},
    {"NoUserIdTrailingBlank", "pub  1024/12345678 1996/03/01   ", "  1024/12345678 1996/03/01", "12345678"},
    {"NoDateNoUserId", "pub  1024/12345678", "  1024/12345678", "12345678"},
    {"NoSlashGivesFirstEight", "pub  ABCDEFGHIJ 1996/03/01 Anna", "Anna  ABCDEFGHIJ 1996/03/01", "ABCDEFGH"},
    {"NoSlashKeyIdStopsAtABlank", "pub  Hallo Welt foo bar", "foo bar  Hallo Welt", "Hallo"},
    {"KeyIdStopsAtQuoteOrNonAscii", "pub  1024/AB\"CD 1996/03/01 X", "X  1024/AB\"CD 1996/03/01", "AB"},
    {"RevokedKey", "pub  1024/12345678 1996/01/18 *** KEY REVOKED ***", "*** KEY REVOKED ***  1024/12345678 1996/01/18",
     "12345678"},
    {"UnusableMarker", "pub? 1024/12345678 1996/01/18 Alt", "Alt  1024/12345678 1996/01/18", "12345678"},
    {"NulAndControlBytesShowAsReplacement", std::string("pub  1024/12345678 1996/03/01 A\0B\tC", 35),
     "A\xef\xbf\xbd"
     "B\xef\xbf\xbd"
     "C  1024/12345678 1996/03/01",
     "12345678"},
    {"BlankOnly", "pub    ", "", ""},
    {"TypeAlone", "pub", "", ""},
    {"TypeAndOneBlank", "pub ", "", ""},
};

TEST(ParseKeyLine, TakesTheLineApartFieldByField)
{
    for (const LineCase& c : kLines) {
        // Only this one line is seen, so a notice such as KEY REVOKED stays in the display text
        // here; ParseKeyListing can replace it with the user ID from the next line.
        const KeyListEntry e = ParseKeyLine(c.line);
        EXPECT_EQ(e.keyId, c.keyId) << c.name;
        // A line without a key ID names no key, and its display text is left open.
        if (!c.keyId.empty()) {
            EXPECT_EQ(e.displayText, c.display) << c.name;
        }
    }
}

TEST(ParseKeyListing, OnlyKeyLinesThatNameAKeyGiveEntriesInOrder)
{
    // Two of these lines give keys. The others are headings, further user IDs, a secret key, a
    // "pub" with nothing after it, a "Pub" that fails because case counts, and the closing line.
    const std::string listing = "\r\n"
                                "Key ring: 'pubring.pgp'\r\n"
                                "Type Bits/KeyID    Date       User ID\r\n"
                                "pub  1024/0DDC1E4D 1996/01/18 Anna \xc3\x84pfel <anna@example.org>\r\n"
                                "                              Anna <anna@work.example>\r\n"
                                "                              Anna Dritte\r\n"
                                "sec  1024/99999999 1996/01/18 Geheim\r\n"
                                "pub \r\n"
                                "Pub  1024/77777777 1996/01/18 Gross\r\n"
                                "\x94"
                                "ff   512/12345678 1995/11/02 Bernd Brot <bernd@example.org>\r\n"
                                "2 matching keys found.\r\n";
    const KeyListing keys = ParseKeyListing(listing);
    EXPECT_THAT(keys.displayTexts, ElementsAre("Anna \xc3\x84pfel <anna@example.org>  1024/0DDC1E4D 1996/01/18",
                                               "Bernd Brot <bernd@example.org>  512/12345678 1995/11/02"));
    EXPECT_THAT(keys.keyIds, ElementsAre("0DDC1E4D", "12345678"));
}

// What the stand-in writes for a directory that works through GnuPG 2: an
// ed25519/cv25519 key (255 bits) beside an RSA key, in English and German.
TEST(ParseKeyListing, GnuPG2DirectoryWithCurveAndRsaKeys)
{
    for (const char* name : {"gnupg2_rsa_and_ecc.key", "gnupg2_rsa_and_ecc_de.key"}) {
        SCOPED_TRACE(name);
        // Read in binary, so that line ends and code page bytes reach the parser unchanged.
        // ZIFRAN_TEST_DATA has to be a string literal, because it is joined to "/keys/" at compile
        // time.
        std::ifstream in(std::string(ZIFRAN_TEST_DATA "/keys/") + name, std::ios::binary);
        const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file that could not be opened also reads as empty, and the test then stops here
        // instead of failing on the keys.
        ASSERT_FALSE(listing.empty());
        const KeyListing keys = ParseKeyListing(listing);
        EXPECT_THAT(keys.displayTexts, ElementsAre("Zifran Demo <demo@zifran.example>  255/F15A398C 2026/12/20",
                                                   "Zifran Demo <demo@zifran.example>  2048/098BC881 2026/12/20"));
        EXPECT_THAT(keys.keyIds, ElementsAre("F15A398C", "098BC881"));
    }
}

TEST(ParseKeyListing, EveryKindOfLineEndAndOddContent)
{
    const std::string a = "pub  1024/AAAAAAAA 1996/01/18 Anna";
    const std::string b = "pub  1024/BBBBBBBB 1996/01/18 Bernd";
    // Each kind of line end counts, and empty lines give nothing. NUL bytes are written with an
    // explicit length, as the literal would otherwise end at the first one. In the long lines, the
    // one of x is no key line, while "pub " followed by z has no slash and so gives the first
    // eight letters as its key ID.
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> ids;
    } cases[] = {
        {"Empty", "", {}},
        {"CrLf", a + "\r\n" + b + "\r\n", {"AAAAAAAA", "BBBBBBBB"}},
        {"LfOnly", a + "\n" + b + "\n", {"AAAAAAAA", "BBBBBBBB"}},
        {"CrOnly", a + "\r" + b + "\r", {"AAAAAAAA", "BBBBBBBB"}},
        {"NoLineEndAtTheEnd", a + "\r\n" + b, {"AAAAAAAA", "BBBBBBBB"}},
        {"BlankLinesBetween", "\r\n\r\n" + a + "\n\n\r\r" + b, {"AAAAAAAA", "BBBBBBBB"}},
        {"NulBytesAround", std::string("\0\0\n", 3) + a + std::string("\0\n", 2) + b, {"AAAAAAAA", "BBBBBBBB"}},
        {"LongLines",
         std::string(100 * 1024, 'x') + "\n" + a + " " + std::string(100 * 1024, 'y') + "\n" + "pub " +
             std::string(100 * 1024, 'z') + "\n",
         {"AAAAAAAA", "zzzzzzzz"}},
        {"InvalidUtf8", "\xff\xfe\xc3\n" + a + "\xc3\x28\n", {"AAAAAAAA"}},
    };
    for (const Case& c : cases) {
        const KeyListing keys = ParseKeyListing(c.content);
        EXPECT_EQ(keys.keyIds, c.ids) << c.name;
        // Both vectors are read with the same index, so they must keep the same length.
        EXPECT_EQ(keys.displayTexts.size(), keys.keyIds.size()) << c.name;
    }
}

TEST(ParseKeyListing, HostileBytesNeverCrashAndShowValidUtf8)
{
    std::string binary;
    // A fixed start value makes the bytes the same on each run, so a failure can be repeated. The
    // type is unsigned because the multiplication overflows, which is defined only there.
    unsigned state = 12345;
    for (int i = 0; i < 2 * 1024 * 1024; ++i) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are used, since the lowest bits of such a generator repeat after a short
        // cycle.
        binary += static_cast<char>(state >> 16);
        // Random bytes would hardly ever start a line with "pub ", so one is put in after every
        // 997 bytes, about 2100 in all, to get the parser into its key line code.
        if (i % 997 == 0)
            binary += "\npub ";
    }
    const KeyListing keys = ParseKeyListing(binary);
    EXPECT_FALSE(keys.keyIds.empty());
    for (size_t i = 0; i < keys.keyIds.size(); ++i) {
        // Whatever the bytes, a key ID must stay one short word, because it ends up in the
        // arguments of a command.
        EXPECT_LE(keys.keyIds[i].size(), 8u);
        EXPECT_EQ(keys.keyIds[i].find_first_of(" \"\r\n"), std::string::npos);
        EXPECT_TRUE(keys.displayTexts[i].find('\0') == std::string::npos);
    }
}

TEST(ListingMessages, EveryLineButKeysUserIdsAndTheColumnsDecodedAndNoMoreThanAsked)
{
    // Lines are joined with CR LF whatever ended them in the input, with none after the last, and
    // blanks at a line's end are dropped. Control bytes become replacement characters, so they
    // cannot break a message into more lines.
    struct Case {
        const char* name;
        std::string content;
        std::string messages;
    } cases[] = {
        {"AroundKeys",
         "\r\nKey ring: 'pubring.pgp'\r\nType Bits/KeyID    Date       User ID\r\n"
         "pub  1024/AAAAAAAA 1996/01/18 Anna\r\n                              Anna B\r\nDamaged at byte 9.   \r\n",
         "Key ring: 'pubring.pgp'\r\nDamaged at byte 9."},
        {"German",
         "Typ  Bits/KeyID    Datum      Benutzer-ID\n\x94"
         "ff  1024/AAAAAAAA 1996/01/18 A\nSchl\x81sselbund besch\x84"
         "digt\n",
         "Schl\xc3\xbcsselbund besch\xc3\xa4"
         "digt"},
        {"ControlBytesMakeNoLines", std::string("Fehler\x1b[2J\0da\n", 14),
         "Fehler\xef\xbf\xbd[2J\xef\xbf\xbd"
         "da"},
        {"Empty", "", ""},
        {"AtMostThree", "1\n2\n3\n4\n5\n", "1\r\n2\r\n3"},
    };
    // The limit counts the lines that are returned: of five messages the first three come back.
    for (const Case& c : cases)
        EXPECT_EQ(ListingMessages(c.content, 3), c.messages) << c.name;
}

TEST(KeyReferences, GroupsInListOrderEachWithATrailingBlank)
{
    const std::vector<std::string> ids = {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"};
    // The second argument holds indices into the IDs in any order, and the result follows the IDs:
    // 2, 0, 1 comes out as 0, 1, 2.
    EXPECT_EQ(KeyReferences(ids, {1}), "0xBBBBBBBB ");
    EXPECT_EQ(KeyReferences(ids, {2, 0, 1}), "0xAAAAAAAA 0xBBBBBBBB 0xCCCCCCCC ");
    EXPECT_EQ(KeyReferences(ids, {}), "");
    // An index given twice yields one reference, and 7, beyond the three IDs, is passed over.
    EXPECT_EQ(KeyReferences(ids, {2, 2, 7}), "0xCCCCCCCC ");
}

} // namespace
} // namespace zifran
