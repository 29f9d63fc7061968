#include "pgp2_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace zifran::pgp2fixtures;

TEST(Idea, PublishedVector) {
    const std::uint8_t key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    const std::uint8_t plain[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    const std::uint8_t expected[8] = {0x11, 0xfb, 0xed, 0x2b, 0x01, 0x98, 0x6d, 0xe5};
    std::uint8_t out[8];
    IdeaEncryptBlock(key, plain, out);
    EXPECT_EQ(std::string(out, out + 8), std::string(expected, expected + 8));
}

} // namespace
