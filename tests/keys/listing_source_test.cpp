#include "keys/listing_source.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zifran {
namespace {

TEST(ListingSource, RecordComesBackWholeAndDamageIsRefused)
{
    RingState ring;
    ring.path = "/home/jürgen/Mail PGP\r\n2/pubring.pgp"; // a path may hold any byte but NUL
    ring.exists = true;
    ring.device = 2049;
    ring.inode = 18446744073709551615u;
    ring.size = 123456;
    ring.mtimeNs = 1700000000123456789;
    const std::string record = FormatListingSource(ring);
    EXPECT_EQ(ParseListingSource(record), ring);

    for (const std::string& damaged :
         {std::string(), record.substr(0, record.size() - 2), "x" + record, record.substr(0, 30),
          std::string("Zifran-Schluesselliste 1\r\n2\r\n1\r\n1\r\n1\r\n1\r\n/r\r\n"),
          std::string("Zifran-Schluesselliste 1\r\n1\r\n-\r\n1\r\n1\r\n1\r\n/r\r\n")})
        EXPECT_EQ(ParseListingSource(damaged), std::nullopt) << damaged;
}

TEST(ListingSource, StateFollowsTheFileAndItsAbsence)
{
    test::TempDir dir{"zifran-source"};
    const std::string path = dir.write("pubring.pgp", "ring");
    const RingState before = CurrentRingState(dir.path() + "PUBRING.PGP"); // found without regard to case
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before.size, 4);
    EXPECT_EQ(before.path, path);
    EXPECT_EQ(CurrentRingState(dir.path() + "PUBRING.PGP"), before);
    dir.write("pubring.pgp", "ring and more");
    EXPECT_NE(CurrentRingState(dir.path() + "PUBRING.PGP"), before);
    ::unlink(path.c_str());
    const RingState gone = CurrentRingState(path);
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(gone.path, text::toUpper(path));
    EXPECT_EQ(gone, CurrentRingState(path));
}

} // namespace
} // namespace zifran
