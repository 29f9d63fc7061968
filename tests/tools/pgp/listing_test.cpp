/*
 * Feeds colon-separated key records to FormatListing and compares the text and counts it returns
 * with expected listings in English and German. The records come from data files or from an inline
 * string, and the ListingRequest picks the mode, language and user ID filter. The tests built on
 * KeyListing run under a foreign time zone, so a date worked out in local time can differ from the
 * expected one. The last two tests need no time zone: one cuts finished text to a terminal width,
 * the other checks the parser and its escape handling directly. Column positions matter
 * throughout, because one test reads the key IDs back out of the printed lines.
 */
#include "tools/pgp/listing.h"
#include "tools/pgp/shown_text.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace zifran::standin {
namespace {

// ZIFRAN_TEST_DATA must be a string literal, since it is joined to "/pgp/" at compile time. The
// closing slash lets fixture() append a bare file name.
const std::string kDir = ZIFRAN_TEST_DATA "/pgp/";

std::string fixture(const char* name)
{
    return test::readBytes(kDir + name);
}

// The ring name here is only text for the heading; the keys come from the first argument of
// FormatListing. showRingLine keeps its default, and tests that expect no "Key ring" line clear it
// themselves.
ListingRequest request(ListMode mode, bool german = false, std::string userId = "")
{
    ListingRequest r;
    r.mode = mode;
    r.german = german;
    r.ringName = "pubring.pgp";
    r.userId = std::move(userId);
    return r;
}

// Tokyo is nine hours ahead of UTC, so 23:30 UTC is already 08:30 on the next day there. A
// formatter that used local time would print the later date. SetUp and TearDown run around each
// test, so the changed zone does not leak into tests outside this class.
class KeyListing : public testing::Test {
protected:
    // Dates are UTC: a key made at 23:30 UTC keeps its day east of Greenwich.
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // The value is copied before setenv, because the pointer from getenv may no longer be
        // valid once the environment changes.
        m_oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "Asia/Tokyo", 1);
        ::tzset();
    }
    void TearDown() override
    {
        // The old value goes back before tzset, which makes the C library read TZ again. Without
        // that call the library could go on using the Tokyo rules.
        if (m_oldTz)
            ::setenv("TZ", m_oldTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Empty optional means TZ was not set at all, which differs from being set to an empty value;
    // TearDown then removes the variable instead of writing one.
    std::optional<std::string> m_oldTz;
};

TEST_F(KeyListing, PlainEnglish)
{
    // The mark after "pub" takes one column and the key size is right-aligned in the next five, so
    // 512 and 4096 both end just before the slash. A status such as KEY REVOKED takes the place of
    // the first user ID, which moves to a line of its own, indented 30 columns. Further user IDs
    // use the same indent.
    const Listing l = FormatListing(fixture("keys.colons"), request(ListMode::Plain));
    EXPECT_EQ(l.text, "\n"
                      "Key ring: 'pubring.pgp'\n"
                      "Type Bits/KeyID    Date       User ID\n"
                      "pub  1024/0DDC1E4D 1996/01/18 Anna Äpfel <anna@example.org>\n"
                      "                              Anna <anna@work.example>\n"
                      "pub   512/12345678 1995/11/02 Bernd Brot <bernd@example.org>\n"
                      "pub  2048/CAFEBABE 2000/01/01 *** KEY REVOKED ***\n"
                      "                              Carl Colon: Test <carl@example.org>\n"
                      "pub- 4096/DEADBEEF 2001/02/03 Dora Dürr <dora@example.org>\n"
                      "pub? 1024/FEEDF00D 2002/12/31 *** KEY EXPIRED 2003/12/31 ***\n"
                      "                              Emil Ölmann <emil@example.org>\n"
                      "5 matching keys found.\n");
    EXPECT_EQ(l.matches, 5);
}

TEST_F(KeyListing, PlainGermanStartsKeyLinesWithCodePage437Bytes)
{
    const Listing l = FormatListing(fixture("keys.colons"), request(ListMode::Plain, true));
    // The byte 0x94 is "ö" in code page 437, so the key lines start with "öff" in three bytes, the
    // same length as "pub". The literal is split after \x94 because a hex escape takes in as many
    // hex digits as follow, and both letters f would become part of it.
    EXPECT_EQ(l.text, "\n"
                      "Schlüsselbund: 'pubring.pgp'\n"
                      "Typ  Bits/KeyID    Datum      Benutzer-ID\n"
                      "\x94"
                      "ff  1024/0DDC1E4D 1996/01/18 Anna Äpfel <anna@example.org>\n"
                      "                              Anna <anna@work.example>\n"
                      "\x94"
                      "ff   512/12345678 1995/11/02 Bernd Brot <bernd@example.org>\n"
                      "\x94"
                      "ff  2048/CAFEBABE 2000/01/01 *** SCHLÜSSEL WIDERRUFEN ***\n"
                      "                              Carl Colon: Test <carl@example.org>\n"
                      "\x94"
                      "ff- 4096/DEADBEEF 2001/02/03 Dora Dürr <dora@example.org>\n"
                      "\x94"
                      "ff? 1024/FEEDF00D 2002/12/31 *** SCHLÜSSEL ABGELAUFEN AM 2003/12/31 ***\n"
                      "                              Emil Ölmann <emil@example.org>\n"
                      "5 passende Schlüssel gefunden.\n");
}

TEST_F(KeyListing, SignaturesUnderTheirUserIds)
{
    // The filter is in lower case, yet finds 0DDC1E4D and is repeated in the heading as typed. It
    // selects keys, not signers: Bernd's key is no match here, but his signature still shows his
    // name. A self-signature names the key's first user ID even when it stands under the second
    // one.
    ListingRequest r = request(ListMode::Signatures, false, "0x0ddc1e4d");
    const Listing l = FormatListing(fixture("keys.colons"), r);
    EXPECT_EQ(l.text, "\n"
                      "Key ring: 'pubring.pgp', looking for user ID \"0x0ddc1e4d\".\n"
                      "Type Bits/KeyID    Date       User ID\n"
                      "pub  1024/0DDC1E4D 1996/01/18 Anna Äpfel <anna@example.org>\n"
                      "sig       0DDC1E4D             Anna Äpfel <anna@example.org>\n"
                      "sig       12345678             Bernd Brot <bernd@example.org>\n"
                      "                              Anna <anna@work.example>\n"
                      "sig       0DDC1E4D             Anna Äpfel <anna@example.org>\n"
                      "sig       33334444             (Unknown signator, can't be checked)\n"
                      "1 matching key found.\n");
}

TEST_F(KeyListing, FingerprintsOfVersion3AndVersion4Keys)
{
    ListingRequest r = request(ListMode::Fingerprint);
    r.showRingLine = false;
    const std::string text = FormatListing(fixture("keys.colons"), r).text;
    // Cutting at "pub- " leaves the first three keys. Forty hex digits print in groups of four
    // with a wider gap after the fifth group, and 32 digits print in pairs with the gap after the
    // eighth. The fingerprint follows the first user ID, so it comes before Anna's second one and
    // after Carl's moved one.
    EXPECT_EQ(text.substr(0, text.find("pub- ")),
              "\n"
              "Type Bits/KeyID    Date       User ID\n"
              "pub  1024/0DDC1E4D 1996/01/18 Anna Äpfel <anna@example.org>\n"
              "            Key fingerprint = 0123 4567 89AB CDEF 0123  4567 5A2B 3C4D 0DDC 1E4D\n"
              "                              Anna <anna@work.example>\n"
              "pub   512/12345678 1995/11/02 Bernd Brot <bernd@example.org>\n"
              "            Key fingerprint = 00 11 22 33 44 55 66 77  88 99 AA BB CC DD EE FF\n"
              "pub  2048/CAFEBABE 2000/01/01 *** KEY REVOKED ***\n"
              "                              Carl Colon: Test <carl@example.org>\n"
              "            Key fingerprint = FFFF EEEE DDDD CCCC BBBB  AAAA 0000 0000 CAFE BABE\n");
}

// Keys that cannot be encrypted to say why in the first user ID's place.
const char kUnusableKeys[] =
    // Signs only: a DSA key without subkey.
    "pub:-:1024:17:1111111111111111:1262304000:::-:::scSC:\n"
    "fpr:::::::::AAAAAAAAAAAAAAAAAAAAAAAA1111111111111111:\n"
    "uid:-::::1262304000::AAAA::Sina Signatur <sina@example.org>:\n"
    "uid:-::::1262304000::BBBB::Sina <sina@work.example>:\n"
    // Only its encryption subkeys expired: the newest date counts.
    "pub:-:1024:1:2222222222222222:1262304000:::-:::scSC:\n"
    "fpr:::::::::BBBBBBBBBBBBBBBBBBBBBBBB2222222222222222:\n"
    "uid:-::::1262304000::CCCC::Pia Pause <pia@example.org>:\n"
    "sub:e:1024:1:3333333333333333:1262304000:1300000000:::::e:\n"
    "sub:e:1024:1:4444444444444444:1262304000:1293840000:::::e:\n"
    "sub:r:1024:1:5555555555555555:1262304000:1400000000:::::e:\n"
    // Expired and disabled.
    "pub:e:1024:1:6666666666666666:1041336000:1072872000::-:::escESCD:\n"
    "fpr:::::::::CCCCCCCCCCCCCCCCCCCCCCCC6666666666666666:\n"
    "uid:e::::1041336000::DDDD::Emil Ölmann <emil@example.org>:\n"
    // Revoked wins over signing only.
    "pub:r:1024:17:7777777777777777:1262304000:::-:::sc:\n"
    "fpr:::::::::DDDDDDDDDDDDDDDDDDDDDDDD7777777777777777:\n"
    "uid:r::::1262304000::EEEE::Rolf Ruhe <rolf@example.org>:\n"
    // PGP 2.6's sign-only RSA key and a key without valid self-signature keep their user IDs.
    "pub:-:1024:3:8888888888888888:815313600:::-:::sSC:\n"
    "fpr:::::::::00112233445566778899AABBCCDDEEFF:\n"
    "uid:-::::815313600::FFFF::Alt Signierer <alt@example.org>:\n"
    "pub:i:1024:1:9999999999999999:1262304000:::-:::esc:\n"
    "fpr:::::::::EEEEEEEEEEEEEEEEEEEEEEEE9999999999999999:\n"
    "uid:i::::1262304000::0000::Ines Ungültig <ines@example.org>:\n"
    // Expired before it could encrypt: the expiry of the key counts.
    "pub:e:1024:17:AAAA0000AAAA0000:1262304000:1293840000::-:::sc:\n"
    "fpr:::::::::FFFFFFFFFFFFFFFFFFFFFFFFAAAA0000AAAA0000:\n"
    "uid:e::::1262304000::1111::Erik Ende <erik@example.org>:\n";

// Pia's unrevoked subkeys expire at 1300000000 and 1293840000, and the later one gives 2011/03/13;
// the revoked subkey's 1400000000 is ignored. Erik's key has no subkey, so its own expiry
// 1293840000 gives 2011/01/01. The mark is chosen apart from the status text: Emil's key is both
// expired and disabled and shows "-", not "?", while Ines gets "?" without any status text.
TEST_F(KeyListing, KeysThatCannotEncryptSayWhy)
{
    ListingRequest r = request(ListMode::Plain);
    r.showRingLine = false;
    // Alt's fingerprint does not end in his key ID, so 88888888 has to come from the pub record
    // and not from the tail of the fingerprint.
    EXPECT_EQ(FormatListing(kUnusableKeys, r).text, "\n"
                                                    "Type Bits/KeyID    Date       User ID\n"
                                                    "pub  1024/11111111 2010/01/01 *** KEY FOR SIGNING ONLY ***\n"
                                                    "                              Sina Signatur <sina@example.org>\n"
                                                    "                              Sina <sina@work.example>\n"
                                                    "pub  1024/22222222 2010/01/01 *** KEY EXPIRED 2011/03/13 ***\n"
                                                    "                              Pia Pause <pia@example.org>\n"
                                                    "pub- 1024/66666666 2002/12/31 *** KEY EXPIRED 2003/12/31 ***\n"
                                                    "                              Emil Ölmann <emil@example.org>\n"
                                                    "pub  1024/77777777 2010/01/01 *** KEY REVOKED ***\n"
                                                    "                              Rolf Ruhe <rolf@example.org>\n"
                                                    "pub  1024/88888888 1995/11/02 Alt Signierer <alt@example.org>\n"
                                                    "pub? 1024/99999999 2010/01/01 Ines Ungültig <ines@example.org>\n"
                                                    "pub? 1024/AAAA0000 2010/01/01 *** KEY EXPIRED 2011/01/01 ***\n"
                                                    "                              Erik Ende <erik@example.org>\n"
                                                    "7 matching keys found.\n");
    // The same request is reused, so the heading stays off while language and mode change.
    r.german = true;
    r.mode = ListMode::Fingerprint;
    const std::string german = FormatListing(kUnusableKeys, r).text;
    // With a status line in front, the fingerprint still belongs after the first user ID and
    // before the second. "Fingerabdruck" is indented two columns more than "Key fingerprint", so
    // the digits start at the same column in both languages.
    EXPECT_NE(german.find("\x94"
                          "ff  1024/11111111 2010/01/01 *** SCHLÜSSEL NUR ZUM UNTERSCHREIBEN ***\n"
                          "                              Sina Signatur <sina@example.org>\n"
                          "              Fingerabdruck = AAAA AAAA AAAA AAAA AAAA  AAAA 1111 1111 1111 1111\n"
                          "                              Sina <sina@work.example>\n"),
              std::string::npos)
        << german;
    EXPECT_NE(german.find("\x94"
                          "ff  1024/22222222 2010/01/01 *** SCHLÜSSEL ABGELAUFEN AM 2011/03/13 ***\n"),
              std::string::npos)
        << german;
}

TEST_F(KeyListing, CheckedSignaturesShowTheirState)
{
    // Check mode fills in the signature date, which the Signatures mode leaves blank. "?" stands
    // beside an unknown signer, while "%" appears with a signer whose name is known, so the two
    // are different outcomes.
    const Listing l = FormatListing(fixture("check.colons"), request(ListMode::Check));
    EXPECT_EQ(l.text, "\n"
                      "Key ring: 'pubring.pgp'\n"
                      "Type Bits/KeyID    Date       User ID\n"
                      "pub  1024/0DDC1E4D 1996/01/18 Anna Äpfel <anna@example.org>\n"
                      "sig!      0DDC1E4D 1996/01/18 Anna Äpfel <anna@example.org>\n"
                      "sig*      12345678 1996/03/01 Bernd Brot <bernd@example.org>\n"
                      "sig?      33334444 1997/06/15 (Unknown signator, can't be checked)\n"
                      "sig%      12345678 1997/06/15 Bernd Brot <bernd@example.org>\n"
                      "1 matching key found.\n");
    // Three of the four signatures carry a mark other than "!", but the count is 1, so not every
    // unverified signature counts as bad.
    EXPECT_EQ(l.badSignatures, 1);
}

TEST_F(KeyListing, UserIdsMatchAsPartsWithoutRegardToCase)
{
    // The count is of keys, not of user IDs. Key IDs may have 8 or 16 digits, with 0x or 0X in
    // front; the long form here is the last 16 digits of Anna's fingerprint. "colon: t" shows that
    // the search sees the colon as part of the user ID and not as a field separator.
    struct Row {
        const char* userId;
        int matches;
    } rows[] = {{"ÄPFEL", 1},      {"example.org", 5}, {"0x12345678", 1},
                {"0XcafeBABE", 1}, {"colon: t", 1},    {"*", 5},
                {"", 5},           {"nobody", 0},      {"0x5A2B3C4D0DDC1E4D", 1}};
    for (const Row& r : rows)
        EXPECT_EQ(FormatListing(fixture("keys.colons"), request(ListMode::Plain, false, r.userId)).matches, r.matches)
            << r.userId;
    const std::string none = FormatListing(fixture("keys.colons"), request(ListMode::Plain, false, "nobody")).text;
    EXPECT_NE(none.find("looking for user ID \"nobody\".\n"), std::string::npos);
    // The expected ending is 23 bytes long with its newline. Zero takes the plural "keys", while
    // one match prints "key".
    EXPECT_EQ(none.substr(none.size() - 23), "0 matching keys found.\n");
}

// The key list reader's rule: a key line starts with "pub" or 0x94 0x66 0x66;
// the key ID is the 8 characters after the first "/" of the field before the user ID.
TEST_F(KeyListing, KeyLinesReadBackInBothLanguages)
{
    for (bool german : {false, true}) {
        // Signatures mode puts "sig" lines and indented user ID lines between the keys, so the
        // reader has something to skip.
        const std::string text = FormatListing(fixture("keys.colons"), request(ListMode::Signatures, german)).text;
        std::vector<std::string> ids;
        std::size_t start = 0;
        while (start < text.size()) {
            // Relies on the listing ending in a newline: with npos, end + 1 would wrap round to 0
            // and the loop would start again.
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const std::string head = line.substr(0, 3);
            if (head != "pub" && head != "\x94"
                                         "ff")
                continue;
            // Starting at the first blank steps over a mark joined to the type. For "pub-
            // 4096/DEADBEEF 2001/02/03" the blank is at index 4 and the rest starts with
            // "4096/DEADBEEF". Its first slash comes before the key ID, ahead of the slashes in
            // the date.
            const std::string rest = line.substr(line.find_first_not_of(' ', line.find(' ')));
            ids.push_back(rest.substr(rest.find('/') + 1, 8));
            // Index 29 is the blank between the date and the user ID column, so a prefix of
            // another length or an overlong size would shift it.
            EXPECT_EQ(line[29], ' ') << line;
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"0DDC1E4D", "12345678", "CAFEBABE", "DEADBEEF", "FEEDF00D"}));
    }
}

// On a terminal a listing line is cut to its width, so that no part of a
// user ID wraps to the start of a line of its own.
TEST(FitToWidth, CutsOnlyLinesThatWouldWrap)
{
    // Exactly 30 columns, the base for the sums in the rows below.
    const std::string key = "pub  1024/0DDC1E4D 1996/01/18 ";
    // Looks like a key line of its own. After 30 columns of key, "Eve" and 47 blanks it would
    // start right at the edge of an 80-column terminal, on the next row.
    const std::string forged = "pub  2048/EE2DEB7C 2020/01/01 Zifran Demo";
    // At width 80 the longest line left whole has 79 columns, as 30 + 49. A longer one keeps 76
    // columns and gets "...", again 79: 30 + 3 + 43 for the blanks, and 30 + 2 + 44 for the wide
    // letter, which is three bytes but two columns. A byte that is not valid UTF-8 counts as one
    // column, and is kept as it is.
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } rows[] = {
        {"short", key + "Anna\n", key + "Anna\n"},
        {"79 columns", key + std::string(49, 'a') + "\n", key + std::string(49, 'a') + "\n"},
        {"blanks to the edge", key + "Eve" + std::string(47, ' ') + forged + "\n",
         key + "Eve" + std::string(43, ' ') + "...\n"},
        {"wide letters count twice", key + "\xe6\x9d\x8e" + std::string(48, 'b') + "\n",
         key + "\xe6\x9d\x8e" + std::string(44, 'b') + "...\n"},
        {"not UTF-8", key + std::string(60, '\xe9') + "\n", key + std::string(46, '\xe9') + "...\n"},
        {"every line", std::string(100, 'x') + "\n" + "kurz\n", std::string(76, 'x') + "...\nkurz\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FitToWidth(row.in, 80), row.out) << row.what;
}

TEST(KeyRecords, ColonEscapesAreUndone)
{
    // An escape takes exactly two hex digits: in \x3ab the b stays a letter although it could be a
    // digit. The \x at the end has no digits and is left unchanged.
    EXPECT_EQ(UnescapeColonField("a\\x3ab\\x5cc\\x"), "a:b\\c\\x");
    // gpg1's short escapes of controls, as it writes them for user IDs.
    EXPECT_EQ(UnescapeColonField("a\\nb\\rc\\0d\\b\\f\\v\\t\\q"), std::string("a\nb\rc\0d\b\f\v\t\\q", 13));
    const std::vector<Key> keys = ParseColonListing(fixture("keys.colons"));
    // ASSERT stops the test here, since the lines below index into the vector.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].userIds.size(), 2u);
    EXPECT_EQ(keys[0].userIds[0].signatures.size(), 2u); // the subkey's binding signature is not a user ID's
    EXPECT_TRUE(keys[0].canEncrypt());
    // This is the revoked key CAFEBABE.
    EXPECT_FALSE(keys[2].canEncrypt());
}

} // namespace
} // namespace zifran::standin
