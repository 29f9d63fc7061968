/*
 * Runs the PGP settings reader on literal lines and on single entries, and compares the resulting
 * PgpConfig with what is expected. ReadPgpConfig starts from the defaults and passes over lines it
 * cannot use, while ApplyConfigEntry changes a struct the caller holds and returns whether the
 * entry was applied, had a bad value or an unknown keyword.
 */
#include "tools/pgp/config.h"

#include <gtest/gtest.h>

namespace zifran::standin {
namespace {

TEST(PgpConfig, ReadsTheEntriesAsWrittenByPgpAndZifran)
{
    const PgpConfig c = ReadPgpConfig({
        "# comment line: VERBOSE = 2",
        "Verbose = 0\r",
        "ShowPass=on",
        "LANGUAGE = de   # German messages",
        "  armor =  ON ",
        "TextMode = off",
        "CLEARSIG = off",
        "PubRing = \"freunde.pgp\"",
        "SECRING = /sicher/secring.pgp",
    });
    // The default is 1, so 0 shows that the line ending in a carriage return was read and the
    // commented-out VERBOSE = 2 was not.
    EXPECT_EQ(c.verbose, 0);
    EXPECT_TRUE(c.showPass);
    EXPECT_TRUE(c.german);
    EXPECT_TRUE(c.armor);
    EXPECT_FALSE(c.textMode);
    EXPECT_FALSE(c.clearSig);
    EXPECT_EQ(c.pubRing, "freunde.pgp");
    EXPECT_EQ(c.secRing, "/sicher/secring.pgp");
}

TEST(PgpConfig, SkipsUnknownAndDamagedLines)
{
    const PgpConfig c = ReadPgpConfig({
        "VERBOSE = 2",
        "VERBOSE = 7",    // out of range: the earlier value stays
        "SHOWPASS maybe", // no "="
        "SHOWPASS = perhaps",
        "= on",
        "MyName = Anna", // unknown to us
        "TMP = /tmp",
        "ARMOR = on # # twice",
        "\x94\x66\x66 = \xff",
    });
    EXPECT_EQ(c.verbose, 2);
    EXPECT_FALSE(c.showPass);
    EXPECT_TRUE(c.armor);
    EXPECT_FALSE(c.german);
}

TEST(PgpConfig, DefaultsWithoutFile)
{
    const PgpConfig c = ReadPgpConfig({});
    EXPECT_EQ(c.verbose, 1);
    EXPECT_FALSE(c.showPass);
    EXPECT_FALSE(c.german);
    EXPECT_TRUE(c.clearSig);
    EXPECT_TRUE(c.pubRing.empty());
}

TEST(PgpConfig, LanguageOtherThanGermanIsEnglish)
{
    for (const char* value : {"en", "", "deutsch", "DE "}) {
        PgpConfig c;
        // Starting from German makes the other values prove that they switch it off; "deutsch"
        // counts as applied, not as a bad value, and "DE " matches despite its case and trailing
        // blank.
        c.german = true;
        EXPECT_EQ(ApplyConfigEntry(c, "language", value), EntryResult::Applied);
        EXPECT_EQ(c.german, std::string(value) == "DE ") << value;
    }
}

TEST(PgpConfig, CommandLineEntriesReportWhatIsWrong)
{
    PgpConfig c;
    EXPECT_EQ(ApplyConfigEntry(c, "VERBOSE", "2"), EntryResult::Applied);
    EXPECT_EQ(c.verbose, 2);
    EXPECT_EQ(ApplyConfigEntry(c, "verbose", "loud"), EntryResult::BadValue);
    EXPECT_EQ(ApplyConfigEntry(c, "armor", "yes"), EntryResult::BadValue);
    EXPECT_EQ(ApplyConfigEntry(c, "pager", "on"), EntryResult::UnknownKeyword);
    // The refused "loud" leaves the 2 set before it.
    EXPECT_EQ(c.verbose, 2);
    EXPECT_FALSE(c.keepFreeMb);
    EXPECT_EQ(ApplyConfigEntry(c, "KeepFree", "0"), EntryResult::Applied);
    EXPECT_EQ(c.keepFreeMb, 0u);
    for (const char* bad : {"", "-1", "viel", "10 MB"})
        EXPECT_EQ(ApplyConfigEntry(c, "keepfree", bad), EntryResult::BadValue) << bad;
    EXPECT_EQ(c.keepFreeMb, 0u);
}

} // namespace
} // namespace zifran::standin
