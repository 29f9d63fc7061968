/*
 * Checks how output and input file names are derived when encrypting, decrypting, restoring a
 * stored name and extracting a key. The functions are given plain strings, and each result is
 * compared with a fixed name. Directory parts are kept from the input, and a dot in a directory
 * name or at the start of a file name does not begin an extension.
 */
#include "tools/pgp/output_names.h"

#include <gtest/gtest.h>

namespace zifran::standin {
namespace {

struct NameRow {
    const char* input;
    const char* encrypted; // without armour
    const char* armored;
    const char* decrypted;
};

TEST(OutputNames, EncryptAndDecryptNamesAsTheOldProgram)
{
    // Only the last extension is replaced: archiv.tar.gz becomes archiv.tar.pgp, and decrypting
    // leaves archiv.tar.
    const NameRow rows[] = {
        {"BRIEF.TXT", "BRIEF.pgp", "BRIEF.asc", "BRIEF"},
        {"/home/u/brief.txt", "/home/u/brief.pgp", "/home/u/brief.asc", "/home/u/brief"},
        {"C:\\TEXT\\BRIEF.TXT", "C:\\TEXT\\BRIEF.pgp", "C:\\TEXT\\BRIEF.asc", "C:\\TEXT\\BRIEF"},
        {"brief", "brief.pgp", "brief.asc", "brief"},
        {"/home/u/.pgp/brief", "/home/u/.pgp/brief.pgp", "/home/u/.pgp/brief.asc", "/home/u/.pgp/brief"},
        {"/home/u/.profile", "/home/u/.profile.pgp", "/home/u/.profile.asc", "/home/u/.profile"},
        {"archiv.tar.gz", "archiv.tar.pgp", "archiv.tar.asc", "archiv.tar"},
        {"Bericht März 1996.doc", "Bericht März 1996.pgp", "Bericht März 1996.asc", "Bericht März 1996"},
    };
    for (const NameRow& r : rows) {
        EXPECT_EQ(EncryptedName(r.input, false), r.encrypted) << r.input;
        EXPECT_EQ(EncryptedName(r.input, true), r.armored) << r.input;
        EXPECT_EQ(DecryptedName(r.input), r.decrypted) << r.input;
    }
}

TEST(OutputNames, InputWithoutExtensionTriesTheUsualOnes)
{
    // The name as given comes first; a name that already has an extension is the only candidate.
    EXPECT_EQ(DecryptInputCandidates("/d/brief"),
              (std::vector<std::string>{"/d/brief", "/d/brief.asc", "/d/brief.pgp", "/d/brief.sig"}));
    EXPECT_EQ(DecryptInputCandidates("/d.x/brief.asc"), (std::vector<std::string>{"/d.x/brief.asc"}));
}

TEST(OutputNames, RecoveredNameStaysInTheInputsDirectory)
{
    // Directories in the stored name are dropped, with either kind of slash. If nothing usable is
    // left, or the name is _CONSOLE or holds a newline, the input's name without its extension is
    // used.
    struct Row {
        const char* stored;
        const char* expected;
    } rows[] = {
        {"brief.txt", "/in/brief.txt"},
        {"../../etc/passwd", "/in/passwd"},
        {"/etc/cron.d/job", "/in/job"},
        {"C:\\TEXT\\BRIEF.TXT", "/in/BRIEF.TXT"},
        {"Grüße an Jörg.txt", "/in/Grüße an Jörg.txt"},
        {"", "/in/nachricht"},
        {"..", "/in/nachricht"},
        {"dir/", "/in/nachricht"},
        {"_CONSOLE", "/in/nachricht"},
        {"bad\nname", "/in/nachricht"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RecoveredName("/in/nachricht.pgp", r.stored), r.expected) << r.stored;
    EXPECT_EQ(RecoveredName("nachricht.pgp", "a.txt"), "a.txt");
}

TEST(OutputNames, ExtractedKeyFileGetsAnExtensionOnlyWhenItHasNone)
{
    EXPECT_EQ(KeyFileName("/p/anna", false), "/p/anna.pgp");
    EXPECT_EQ(KeyFileName("/p/anna", true), "/p/anna.asc");
    // An extension given by the user wins, even when armour is asked for.
    EXPECT_EQ(KeyFileName("/p/anna.key", true), "/p/anna.key");
    EXPECT_EQ(KeyFileName("/p.d/anna", false), "/p.d/anna.pgp");
}

} // namespace
} // namespace zifran::standin
