#include "keys/awaited_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zifran {
namespace {

using testing::ElementsAre;

// Only the listing the list waits for fills it, once; the wait goes when the
// window hides, and a ring listed once more keeps the marks of the first wait.
TEST(AwaitedListing, OnlyTheAwaitedListingEndsTheWaitOnceWithItsRingAndMarks)
{
    AwaitedListing awaited;
    EXPECT_EQ(awaited.ended("/prog/pubring.key"), std::nullopt) << "nothing awaited";

    awaited.await({"/prog/pubring.key", "/home/anna/.pgp/PUBRING.PGP", {"AAAA1111", "CCCC3333"}});
    EXPECT_EQ(awaited.ended("/prog/other.key"), std::nullopt) << "another ring's listing";
    ASSERT_TRUE(awaited.awaiting());
    const std::optional<AwaitedListing::Wait> wait = awaited.ended("/prog/pubring.key");
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->ring, "/home/anna/.pgp/PUBRING.PGP");
    EXPECT_THAT(wait->marks, ElementsAre("AAAA1111", "CCCC3333"));
    EXPECT_FALSE(awaited.awaiting());
    EXPECT_EQ(awaited.ended("/prog/pubring.key"), std::nullopt) << "ended twice";

    awaited.carryMarks({"AAAA1111"});
    EXPECT_FALSE(awaited.awaiting()) << "marks alone make no wait";
    awaited.await({"/prog/pubring.key", "/home/anna/.pgp/PUBRING.PGP", {}});
    awaited.carryMarks({"CCCC3333"});
    EXPECT_THAT(awaited.ended("/prog/pubring.key")->marks, ElementsAre("CCCC3333"));

    awaited.await({"/prog/pubring.key", "/home/anna/.pgp/PUBRING.PGP", {"AAAA1111"}});
    awaited.forget();
    EXPECT_EQ(awaited.ended("/prog/pubring.key"), std::nullopt) << "hidden meanwhile";
}

} // namespace
} // namespace zifran
