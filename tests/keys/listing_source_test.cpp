/*
 * Checks the record that ties a listing to the ring and PGP program it was made from. Parsing a
 * formatted record must give back an equal source, and a damaged record must yield nothing.
 * CurrentFileState supplies the state of a file, present or absent, in the form the record keeps.
 */
#include "keys/listing_source.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zifran {
namespace {

TEST(ListingSource, RecordComesBackWholeAndDamageIsRefused)
{
    ListingSource source;
    source.ring.path = "/home/jürgen/Mail PGP\r\n2/pubring.pgp"; // a path may hold any byte but NUL
    source.ring.exists = true;
    source.ring.device = 2049;
    // The largest 64-bit value; a parser going through a signed type would lose it.
    source.ring.inode = 18446744073709551615u;
    source.ring.size = 123456;
    source.ring.mtimeNs = 1700000000123456789;
    source.ring.ctimeNs = 1700000001000000001;
    source.program.path = "/HOME/JÜRGEN/MAIL PGP\r\n2/PGP.EXE"; // absent
    const std::string record = FormatListingSource(source);
    EXPECT_EQ(ParseListingSource(record), source);
    source.program = source.ring;
    source.program.path = "/p\r\n";
    EXPECT_EQ(ParseListingSource(FormatListingSource(source)), source);

    // A record with header number 1, refused although nothing is cut off.
    const std::string v1 =
        "Zifran-Schluesselliste 1\r\n1\r\n123456\r\n1700000000123456789\r\n2049\r\n7\r\n/r/pubring.pgp\r\n";
    // The last three are well formed but for one field each: 2 as the exists flag, "-" as a
    // number, and a path length of 9 where /r has 2 bytes.
    for (const std::string& damaged :
         {std::string(), record.substr(0, record.size() - 2), record.substr(0, record.size() - 1), "x" + record,
          record + "x", record.substr(0, 30), v1,
          std::string("Zifran-Schluesselliste 2\r\n2\r\n1\r\n1\r\n1\r\n1\r\n1\r\n2\r\n/r\r\n"
                      "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n2\r\n/p\r\n"),
          std::string("Zifran-Schluesselliste 2\r\n1\r\n-\r\n1\r\n1\r\n1\r\n1\r\n2\r\n/r\r\n"
                      "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n2\r\n/p\r\n"),
          std::string("Zifran-Schluesselliste 2\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n9\r\n/r\r\n"
                      "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n2\r\n/p\r\n")})
        EXPECT_EQ(ParseListingSource(damaged), std::nullopt) << damaged;
}

TEST(ListingSource, StateFollowsTheFileAndItsAbsence)
{
    test::TempDir dir{"zifran-source"};
    const std::string path = dir.write("pubring.pgp", "ring");
    const FileState before = CurrentFileState(dir.path() + "PUBRING.PGP"); // found without regard to case
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before.size, 4);
    EXPECT_EQ(before.path, path);
    EXPECT_EQ(CurrentFileState(dir.path() + "PUBRING.PGP"), before);
    dir.write("pubring.pgp", "ring and more");
    EXPECT_NE(CurrentFileState(dir.path() + "PUBRING.PGP"), before);
    ::unlink(path.c_str());
    const FileState gone = CurrentFileState(path);
    EXPECT_FALSE(gone.exists);
    // With no file to take the spelling from, the path is kept in upper case.
    EXPECT_EQ(gone.path, text::toUpper(path));
    EXPECT_EQ(gone, CurrentFileState(path));
}

} // namespace
} // namespace zifran
