/*
 * Follows a PGP key listing from its text to the list a user searches, sorts and marks.
 * ParseKeyListing turns the text into display texts, key IDs and facts such as use, date and
 * folded user IDs; KeyList takes that over with assign and then answers by key index, while
 * shown() gives the indices that pass the search in the current sort order. Search text, sort
 * order and marks act on the same list, so several tests change one after the other and check that
 * the rest holds. ListingIsComplete is tested on the raw text alone.
 */
#include "keys/key_list.h"
#include "keys/key_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zifran {
namespace {

using testing::ElementsAre;

// Further user IDs, umlauts in both cases, revoked, unusable and disabled keys.
const std::string kListing = "\n"
                             "Key ring: 'pubring.pgp'\n"
                             "Type Bits/KeyID    Date       User ID\n"
                             "pub  1024/AAAA1111 1996/01/18 Anna \xc3\x84pfel <anna@example.org>\n"
                             "                              Anna Arbeit <anna@work.example>\n"
                             "pub  2048/CCCC3333 2024/12/20 J\xc3\xbcrgen Gro\xc3\x9f\n"
                             "pub  1024/EEEE5555 2001/05/05 *** KEY REVOKED ***\n"
                             "                              Erich Alt <erich@example.org>\n"
                             "                              \xc3\x96tzi <oetzi@example.org>\n"
                             "pub? 1024/DDDD4444 2010/02/02 Dora Abgelaufen\n"
                             "pub- 4096/BBBB2222 1995/11/02 Bernd Gesperrt <bernd@example.org>\n"
                             "5 matching keys found.\n";

// Turns the indices from shown() into key IDs, so that expectations name keys and do not depend on
// where a key stands in the listing.
std::vector<std::string> ids(const KeyList& list)
{
    std::vector<std::string> out;
    for (std::uint32_t key : list.shown())
        out.push_back(list.keyId(key));
    return out;
}

TEST(KeyListing, FurtherUserIdsDatesAndWhyAKeyCannotBeUsed)
{
    // Five keys come from eight user ID lines and notices: an indented line belongs to the key
    // above it and makes no entry of its own. For the revoked key the first indented line takes
    // the place of the notice in the display text.
    const KeyListing keys = ParseKeyListing(kListing);
    EXPECT_THAT(keys.displayTexts, ElementsAre("Anna \xc3\x84pfel <anna@example.org>  1024/AAAA1111 1996/01/18",
                                               "J\xc3\xbcrgen Gro\xc3\x9f  2048/CCCC3333 2024/12/20",
                                               "Erich Alt <erich@example.org>  1024/EEEE5555 2001/05/05",
                                               "Dora Abgelaufen  1024/DDDD4444 2010/02/02",
                                               "Bernd Gesperrt <bernd@example.org>  4096/BBBB2222 1995/11/02"));
    // The use comes from the notice or from the character after "pub": none is usable, "?" is
    // unusable and "-" is disabled.
    EXPECT_THAT(keys.facts.uses,
                ElementsAre(KeyUse::Usable, KeyUse::Usable, KeyUse::Revoked, KeyUse::Unusable, KeyUse::Disabled));
    // Dates are held as one number, year first, so 1996/01/18 becomes 19960118 and comparing the
    // numbers compares the dates.
    EXPECT_THAT(keys.facts.created, ElementsAre(19960118, 20241220, 20010505, 20100202, 19951102));
    EXPECT_EQ(keys.facts.foldedUserId(0), "anna \xc3\xa4pfel <anna@example.org>");
    EXPECT_EQ(keys.facts.foldedUserId(2), "erich alt <erich@example.org>");

    // The German stand-in's notice, and a revoked key whose user ID has not come yet.
    const KeyListing german = ParseKeyListing("\x94"
                                              "ff  1024/EEEE5555 2001/05/05 *** SCHLÜSSEL WIDERRUFEN ***\n"
                                              "                              Erich\n"
                                              "pub  1024/FFFF6666 2001/05/05 *** KEY REVOKED ***\n");
    // With no user ID to show, the text starts with the two blanks that otherwise part the user ID
    // from the key field. The type may be in code page 437 while the notice on the same line is in
    // UTF-8.
    EXPECT_THAT(german.displayTexts, ElementsAre("Erich  1024/EEEE5555 2001/05/05", "  1024/FFFF6666 2001/05/05"));
    EXPECT_THAT(german.facts.uses, ElementsAre(KeyUse::Revoked, KeyUse::Revoked));
}

// Notices in place of the user ID tell why PGP cannot encrypt to a key; the
// user ID follows indented. A user ID that only looks like one is a user ID.
TEST(KeyListing, NoticesSayWhyAKeyCannotEncrypt)
{
    struct Case {
        const char* keyLine;
        KeyUse use;
        const char* reason;
        const char* userId; // shown
    };
    // A notice counts only when its whole wording fits, in English or German and with the umlaut
    // in either encoding. "KEY EXPIRED soon" has no date and "ABGELAUFEN AM" alone lacks the word
    // for key, so both stay user IDs and the key stays usable. The date is turned round for the
    // reason: 2020/01/02 is shown as 02.01.2020.
    const Case cases[] = {
        {"pub? 1024/AAAA1111 2020/01/01 *** KEY EXPIRED 2020/01/02 ***", KeyUse::Expired, "abgelaufen am 02.01.2020",
         "Erna"},
        {"\x94"
         "ff? 1024/AAAA1111 2020/01/01 *** SCHL\x9aSSEL ABGELAUFEN AM 2021/12/31 ***",
         KeyUse::Expired, "abgelaufen am 31.12.2021", "Erna"},
        {"pub- 1024/AAAA1111 2020/01/01 *** KEY EXPIRED 2020/01/02 ***", KeyUse::Expired, "abgelaufen am 02.01.2020",
         "Erna"}, // the notice tells more than the marker
        {"pub  1024/AAAA1111 2020/01/01 *** KEY FOR SIGNING ONLY ***", KeyUse::SignOnly, "nur zum Unterschreiben",
         "Erna"},
        {"\x94"
         "ff  1024/AAAA1111 2020/01/01 *** SCHL\xc3\x9cSSEL NUR ZUM UNTERSCHREIBEN ***",
         KeyUse::SignOnly, "nur zum Unterschreiben", "Erna"},
        {"pub  1024/AAAA1111 2020/01/01 *** SCHL\x9aSSEL WIDERRUFEN ***", KeyUse::Revoked, "widerrufen", "Erna"},
        {"pub? 1024/AAAA1111 2020/01/01 *** KEY NEEDS GNUPG 2 ***", KeyUse::NeedsGnupg2, "braucht GnuPG 2", "Erna"},
        {"\x94"
         "ff? 1024/AAAA1111 2020/01/01 *** SCHL\xc3\x9cSSEL BRAUCHT GNUPG 2 ***",
         KeyUse::NeedsGnupg2, "braucht GnuPG 2", "Erna"},
        {"pub? 1024/AAAA1111 2020/01/01 Erna", KeyUse::Unusable, "abgelaufen oder ung\xc3\xbcltig", "Erna"},
        {"pub- 1024/AAAA1111 2020/01/01 Erna", KeyUse::Disabled, "gesperrt", "Erna"},
        {"pub  1024/AAAA1111 2020/01/01 *** KEY EXPIRED soon ***", KeyUse::Usable, "", "*** KEY EXPIRED soon ***"},
        {"pub  1024/AAAA1111 2020/01/01 *** ABGELAUFEN AM 2020/01/02 ***", KeyUse::Usable, "",
         "*** ABGELAUFEN AM 2020/01/02 ***"},
    };
    for (const Case& c : cases) {
        KeyList list;
        // The user ID is added on a line of its own behind 30 blanks, as in a real listing. Where
        // the key line already has a user ID, this becomes a further one.
        list.assign(ParseKeyListing(std::string(c.keyLine) + "\n" + std::string(30, ' ') + "Erna\n"));
        // The checks below read key 0, so the test stops here if the line gave no key.
        ASSERT_EQ(list.size(), 1u) << c.keyLine;
        EXPECT_EQ(list.use(0), c.use) << c.keyLine;
        EXPECT_EQ(list.reason(0), c.reason) << c.keyLine;
        EXPECT_EQ(list.displayText(0), std::string(c.userId) + "  1024/AAAA1111 2020/01/01") << c.keyLine;
        // The name must be found in each case, also in the last two, where it is only the second
        // user ID and is not displayed.
        list.setSearchText("erna");
        EXPECT_EQ(list.shown().size(), 1u) << c.keyLine;
    }
    // An expiry date of 0 means none is known, and the reason then leaves out the "am" part with
    // the date.
    EXPECT_EQ(KeyUseReason(KeyUse::Expired, 0), "abgelaufen");
    EXPECT_EQ(KeyUseReason(KeyUse::Usable), "");
}

TEST(KeyListing, CompleteOnlyWithTheClosingLineThatCountsItsKeys)
{
    // Twelve keys, AAAA1110 to AAAA1121, give a closing line with a count of two digits.
    std::string twelve;
    for (int i = 10; i < 22; ++i)
        twelve += "pub  1024/AAAA11" + std::to_string(i) + " 1996/01/18 Anna\n";
    struct Case {
        std::string content;
        bool complete;
    };
    // A listing is complete when a whole closing line, line end included, gives the same count as
    // the key lines above it; no keys and a count of 0 is complete too. The shortened list of
    // twelve is cut before AAAA1112, which leaves two keys against a count of 12, so reading just
    // the last digit would wrongly accept it. One key against 12 does the same for the first
    // digit.
    const Case cases[] = {
        {kListing, true},
        {kListing.substr(0, kListing.size() - 1), false}, // the line end still to come
        {kListing.substr(0, kListing.find("5 matching")), false},
        {"\nType Bits/KeyID    Date       User ID\n0 matching keys found.\n", true},
        {"pub  1024/AAAA1111 1996/01/18 Anna\r\n1 matching key found.\r\n", true},
        {"\x94"
         "ff  1024/AAAA1111 1996/01/18 Anna\n1 passender Schl\x81ssel gefunden.\n",
         true},
        {"\x94"
         "ff  1024/AAAA1111 1996/01/18 Anna\n\x94"
         "ff  1024/BBBB2222 1996/01/18 B\n"
         "2 passende Schlüssel gefunden.\n",
         true},
        {"pub  1024/AAAA1111 1996/01/18 Anna\n2 matching keys found.\n", false}, // a key line cut off
        {twelve + "12 matching keys found.\n", true},                            // every digit counts
        {twelve.substr(0, twelve.find("pub  1024/AAAA1112")) + "12 matching keys found.\n", false}, // nor its last
        {"pub  1024/AAAA1111 1996/01/18 Anna\n12 matching keys found.\n", false}, // nor its first digit alone
        {"pub  1024/AAAA1111 1996/01/18 Anna\n", false},
        {"Keyring file 'pubring.pgp' does not exist.\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListingIsComplete(c.content), c.complete) << c.content;
}

TEST(KeyList, SearchFoldsCaseAndUmlautsOverEveryUserIdAndTheKeyId)
{
    KeyList list;
    // All rows below use this one list, so each search starts from what the row before left shown.
    // A text that does not extend the last one has to bring back hidden keys: the second row
    // leaves only AAAA1111, and the third must still find CCCC3333.
    list.assign(ParseKeyListing(kListing));
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"", {"AAAA1111", "CCCC3333", "EEEE5555", "DDDD4444", "BBBB2222"}},
        {"\xc3\xa4PFEL", {"AAAA1111"}},  // ä typed, Ä listed
        {"J\xc3\x9cRGEN", {"CCCC3333"}}, // Ü typed, ü listed
        {"arbeit", {"AAAA1111"}},        // the further user ID
        {"\xc3\xb6tzi", {"EEEE5555"}},   // Ö listed on the revoked key's second line
        {"dddd44", {"DDDD4444"}},        // the key ID
        {"example.org", {"AAAA1111", "EEEE5555", "BBBB2222"}},
        {"revoked", {}},    // the notice is no user ID
        {"anna>\npub", {}}, // nothing matches across lines
        {"1996/01/18", {}}, // nor in the date
    };
    for (const Case& c : cases) {
        list.setSearchText(c.typed);
        EXPECT_EQ(ids(list), c.shown) << c.typed;
    }
    // Typed on, then back: narrowing from the keys shown gives what a fresh search gives.
    for (const char* typed : {"e", "ex", "exa", "ex", "", "b", "be", "ber"}) {
        list.setSearchText(typed);
        // This list has had no earlier search, so it gives the result that the reused one must
        // match, for instance when "exa" goes back to "ex" and keys may have to return.
        KeyList fresh;
        fresh.assign(ParseKeyListing(kListing));
        fresh.setSearchText(typed);
        EXPECT_EQ(ids(list), ids(fresh)) << typed;
    }
}

// By user ID in dictionary order: umlauts, accents and ß as their base
// letters, whatever their case.
TEST(KeyList, SortsUserIdsAsADictionaryDoes)
{
    // The user IDs are out of order and the key IDs do not follow the lines, so neither the ring
    // order nor the key ID order can pass for the right result.
    const std::string listing = "\n"
                                "Type Bits/KeyID    Date       User ID\n"
                                "pub  1024/00000001 1996/01/18 Zoe Zimmermann\n"
                                "pub  1024/00000002 1996/01/18 \xc3\x96zlem \xc3\x9cnal\n"
                                "pub  1024/00000003 1996/01/18 Otto Normal\n"
                                "pub  1024/00000004 1996/01/18 \xc3\xa4rger Anton\n"
                                "pub  1024/00000005 1996/01/18 Strau\xc3\x9f Sepp\n"
                                "pub  1024/00000009 1996/01/18 Strausz Anna\n"
                                "pub  1024/00000006 1996/01/18 Stra\xc3\xb6m Erik\n"
                                "pub  1024/00000007 1996/01/18 \xc3\x89mile Zola\n"
                                "pub  1024/00000008 1996/01/18 Bernd\n"
                                "9 matching keys found.\n";
    KeyList list;
    list.assign(ParseKeyListing(listing));
    // Comparing plain UTF-8 bytes would put the names that start with an umlaut or accent behind
    // Zoe, and ß behind z. Folded, Strauß becomes "strauss" and comes before "strausz", since s
    // comes before z in the last letter.
    list.setSort(KeySort::UserId);
    // ärger, Bernd, Émile, Otto, Özlem (oz after ot), Straöm (strao), Strauß (strauss), Strausz, Zoe
    EXPECT_THAT(ids(list), ElementsAre("00000004", "00000008", "00000007", "00000003", "00000002", "00000006",
                                       "00000005", "00000009", "00000001"));
}

TEST(KeyList, SortsByEveryOrderAndKeepsMarksThroughSearchAndSort)
{
    KeyList list;
    list.assign(ParseKeyListing(kListing));
    struct Case {
        KeySort sort;
        std::vector<std::string> shown;
    };
    // Ring order comes last, to show that it can be restored after the other sorts have moved the
    // keys.
    const Case cases[] = {
        {KeySort::UserId, {"AAAA1111", "BBBB2222", "DDDD4444", "EEEE5555", "CCCC3333"}}, // Jürgen after Erich
        {KeySort::KeyId, {"AAAA1111", "BBBB2222", "CCCC3333", "DDDD4444", "EEEE5555"}},
        {KeySort::NewestFirst, {"CCCC3333", "DDDD4444", "EEEE5555", "AAAA1111", "BBBB2222"}},
        {KeySort::RingOrder, {"AAAA1111", "CCCC3333", "EEEE5555", "DDDD4444", "BBBB2222"}},
    };
    for (const Case& c : cases) {
        list.setSort(c.sort);
        EXPECT_EQ(ids(list), c.shown) << int(c.sort);
    }
    EXPECT_EQ(KeySortFromSetting(3), KeySort::NewestFirst);
    // A number that stands for no sort order, below or above the range, falls back to ring order.
    EXPECT_EQ(KeySortFromSetting(-1), KeySort::RingOrder);
    EXPECT_EQ(KeySortFromSetting(17), KeySort::RingOrder);

    // Marks are set by the key's index in the listing, so 4 is BBBB2222, its fifth key.
    list.setMarked(4, true); // Bernd
    list.setMarked(0, true); // Anna
    // Marking a marked key again must not count it twice; the total below stays at 2.
    list.setMarked(0, true);
    list.setSearchText("bernd");
    EXPECT_EQ(list.markedCount(), 2u);
    // The search hides AAAA1111 but leaves it marked, so it counts as hidden and is still part of
    // markedCount.
    EXPECT_EQ(list.hiddenMarkedCount(), 1u);
    list.setSort(KeySort::KeyId);
    list.setSearchText("");
    EXPECT_EQ(list.hiddenMarkedCount(), 0u);
    // The keys were marked with BBBB2222 first, so the references do not follow the order of
    // marking. Each one is followed by a blank, the last included.
    EXPECT_EQ(list.references(), "0xAAAA1111 0xBBBB2222 ");
    list.setSort(KeySort::NewestFirst);
    EXPECT_EQ(list.references(), "0xAAAA1111 0xBBBB2222 ") << "Anna 1996, Bernd 1995";

    // A new listing drops the marks; marking by ID finds the keys still there.
    const std::vector<std::string> marked = list.markedKeyIds();
    list.assign(ParseKeyListing("pub  1024/BBBB2222 1995/11/02 Bernd\npub  1024/ZZZZ9999 1999/01/01 Neu\n"));
    EXPECT_EQ(list.markedCount(), 0u);
    list.markKeyIds(marked);
    // AAAA1111 is no longer in the listing, and its ID is passed over without effect.
    EXPECT_EQ(list.references(), "0xBBBB2222 ");
    list.setMarked(0, false);
    // Taking away a mark that is already gone must leave the count at 0 and not lower it again.
    list.setMarked(0, false);
    EXPECT_EQ(list.markedCount(), 0u);
}

} // namespace
} // namespace zifran
