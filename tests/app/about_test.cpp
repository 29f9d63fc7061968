/*
 * Checks the helpers behind the about window without opening it: the version texts, the character
 * range of random lines, the clock seeding and the scroll step.
 */
#include "app/about.h"

#include <gtest/gtest.h>

#include <set>

namespace zifran {
namespace {

TEST(AboutTest, TextAndCaptionFollowTheProductVersion)
{
    EXPECT_EQ(AboutText(), "Zifran v1.2  (1.21.00)\r\n");
    EXPECT_EQ(AboutCaption(), "Info - Zifran v1.2");
}

TEST(AboutTest, RandomLinesUseCodesUpTo254WithoutTabOrLineBreaks)
{
    // The fixed seed makes the run repeatable, and 200 lines of 100 characters give 20,000 draws,
    // ample for all 252 codes to turn up.
    std::mt19937 random(7);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string line = RandomTextLine(random, 100);
        ASSERT_EQ(line.size(), 100u);
        for (char c : line)
            seen.insert(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(seen.count(9) + seen.count(10) + seen.count(13), 0u);
    EXPECT_EQ(seen.count(255), 0u);
    EXPECT_EQ(seen.size(), 252u); // 0..254 less the three
    EXPECT_TRUE(RandomTextLine(random, 0).empty());
}

TEST(AboutTest, ClockSeedsDifferBetweenOpenings)
{
    std::mt19937 a = ClockSeededRandom();
    std::mt19937 b = ClockSeededRandom();
    EXPECT_NE(RandomTextLine(a, 40), RandomTextLine(b, 40));
}

struct ScrollCase {
    int top;
    int next;
};

// Each step subtracts 15 until top reaches minus the panel height: -971 still moves to -986, while
// -972 starts again at the frame height, 1464.
TEST(AboutTest, ScrollMovesUpUntilThePanelHasLeftAndThenStartsBelow)
{
    // Panel 972 high in a frame 1464 high.
    const ScrollCase cases[] = {{1464, 1449}, {0, -15},     {-966, -981}, {-971, -986},
                                {-972, 1464}, {-981, 1464}, {-5000, 1464}};
    for (const ScrollCase& c : cases)
        EXPECT_EQ(NextScrollTop(c.top, 972, 1464), c.next) << c.top;
}

} // namespace
} // namespace zifran
