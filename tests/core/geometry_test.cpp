/*
 * Checks the arithmetic that lays out the button bar, docks a window beside it and centres a
 * window on the screen, all in twips. Two tables feed the parameterised tests, and each row
 * carries its input together with the exact result. The rows sit on the limits where a decision
 * changes, such as a window that just fits and one that is a twip too tall.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

namespace zifran {
namespace {

constexpr TwipSize kButton{624, 624};
constexpr TwipSize kScreen{19200, 15360}; // 1280 x 1024 at 96 DPI
// These are totals for both sides, added once to the inner size: 6240 + 30 = 6270 wide and 624 +
// 315 = 939 high.
constexpr TwipSize kFrame{30, 315};       // borders and title bar

struct ArrangeCase {
    const char* name;
    // Only 1 means vertical; any other value in the table counts as horizontal.
    int orientation;
    // Counts clockwise from the top left, 0 to 3. Values outside that range mean top left.
    int corner;
    TwipSize frame;
    TwipSize inner;
    TwipPoint button9;
    TwipRect outer;
};

// Ten buttons of 624 make 6240, so button 9 starts at 9 x 624 = 5616. In the bottom right corner
// the horizontal bar starts at 19200 - 6270 = 12930 and 15360 - 939 = 14421, so that its frame
// ends at the screen edge.
const ArrangeCase kArrangeCases[] = {
    {"HorizontalTopLeft", 0, 0, kFrame, {6240, 624}, {5616, 0}, {0, 0, 6270, 939}},
    {"HorizontalTopRight", 0, 1, kFrame, {6240, 624}, {5616, 0}, {19200 - 6270, 0, 6270, 939}},
    {"HorizontalBottomRight", 0, 2, kFrame, {6240, 624}, {5616, 0}, {19200 - 6270, 15360 - 939, 6270, 939}},
    {"HorizontalBottomLeft", 0, 3, kFrame, {6240, 624}, {5616, 0}, {0, 15360 - 939, 6270, 939}},
    {"VerticalTopLeft", 1, 0, kFrame, {624, 6240}, {0, 5616}, {0, 0, 654, 6555}},
    {"VerticalBottomRightCornerOnCorner", 1, 2, kFrame, {624, 6240}, {0, 5616}, {19200 - 654, 15360 - 6555, 654, 6555}},
    {"VerticalBottomLeft", 1, 3, kFrame, {624, 6240}, {0, 5616}, {0, 15360 - 6555, 654, 6555}},
    {"NoFrameOffscreen", 1, 1, {0, 0}, {624, 6240}, {0, 5616}, {19200 - 624, 0, 624, 6240}},
    // Hand-edited values outside the options fall back to horizontal, top left.
    {"OrientationTwoIsHorizontal", 2, 0, kFrame, {6240, 624}, {5616, 0}, {0, 0, 6270, 939}},
    {"OrientationNegativeIsHorizontal", -1, 2, kFrame, {6240, 624}, {5616, 0}, {19200 - 6270, 15360 - 939, 6270, 939}},
    {"CornerFourIsTopLeft", 1, 4, kFrame, {624, 6240}, {0, 5616}, {0, 0, 654, 6555}},
    {"CornerHugeIsTopLeft", 0, 32767, kFrame, {6240, 624}, {5616, 0}, {0, 0, 6270, 939}},
    {"CornerNegativeIsTopLeft", 0, -1, kFrame, {6240, 624}, {5616, 0}, {0, 0, 6270, 939}},
};

class ArrangeBarTest : public testing::TestWithParam<ArrangeCase> {};

TEST_P(ArrangeBarTest, LaysOutButtonsSizesAndMovesIntoCorner)
{
    const ArrangeCase& c = GetParam();
    const BarArrangement a = ArrangeBar(c.orientation, c.corner, kButton, c.frame, kScreen);
    EXPECT_EQ(a.inner, c.inner);
    EXPECT_EQ(a.buttons[9], c.button9);
    EXPECT_EQ(a.outer, c.outer);
    EXPECT_EQ(a.buttons[0], (TwipPoint{0, 0}));
    // Neighbours touch: no gap, no overlap.
    for (size_t i = 1; i < a.buttons.size(); ++i) {
        // One coordinate stays the same along the bar, so the sum of both differences is the step
        // in either orientation.
        const int step = (a.buttons[i].x - a.buttons[i - 1].x) + (a.buttons[i].y - a.buttons[i - 1].y);
        EXPECT_EQ(step, 624) << "button " << i;
    }
}

// The row name becomes part of the test name, where GoogleTest accepts no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, ArrangeBarTest, testing::ValuesIn(kArrangeCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct PlaceCase {
    const char* name;
    int orientation;
    TwipRect bar;
    // Its difference from the bar's outer size is the frame allowance by which the button position
    // is shifted.
    TwipSize barInner;
    TwipPoint button;
    TwipSize window;
    TwipPoint expected;
};

// A horizontal bar with the frame above (30 x 315 allowance), and a vertical one.
constexpr TwipRect kTopBar{0, 0, 6270, 939};
constexpr TwipSize kHorizontalInner{6240, 624};
constexpr TwipRect kBottomBar{0, 15360 - 939, 6270, 939};
constexpr TwipRect kRightVerticalBar{19200 - 654, 0, 654, 6555};
constexpr TwipRect kLeftVerticalBar{0, 0, 654, 6555};
// With a vertical bar the window goes to the right if it fits, otherwise to the left.
// PulledBackAtTheBottom would start at 8805 + 5616 + 315 = 14736 and end at 18168, beyond 15360,
// so it moves up to 15360 - 3432 = 11928.
constexpr TwipSize kVerticalInner{624, 6240};

// With a horizontal bar at the top, 15360 - 939 = 14421 twips remain below. A window of exactly
// that height still opens there, while one of 14422 opens above and starts at -14422, without
// being moved back onto the screen.
const PlaceCase kPlaceCases[] = {
    // Button 4 of a top-left bar: directly below, left edge at 4 x 624 plus the frame allowance.
    {"SettingsBelowTopLeftBar", 0, kTopBar, kHorizontalInner, {4 * 624, 0}, {7000, 5000}, {4 * 624 + 30, 939}},
    {"BottomBarOpensAbove", 0, kBottomBar, kHorizontalInner, {624, 0}, {7104, 3432}, {624 + 30, 15360 - 939 - 3432}},
    {"ExactlyTheRoomBelowFits", 0, kTopBar, kHorizontalInner, {0, 0}, {7104, 15360 - 939}, {30, 939}},
    {"OneTwipTooTallOpensAboveOffTheTop",
     0,
     kTopBar,
     kHorizontalInner,
     {0, 0},
     {7104, 15360 - 938},
     {30, -(15360 - 938)}},
    {"PulledBackAtTheRightEdge",
     0,
     {12000, 0, 6270, 939},
     kHorizontalInner,
     {9 * 624, 0},
     {7104, 948},
     {19200 - 7104, 939}},
    {"VerticalRightEdgeOpensLeftLevelWithButton",
     1,
     kRightVerticalBar,
     kVerticalInner,
     {0, 2 * 624},
     {7104, 948},
     {19200 - 654 - 7104, 2 * 624 + 315}},
    {"VerticalLeftEdgeOpensRight",
     1,
     kLeftVerticalBar,
     kVerticalInner,
     {0, 3 * 624},
     {7104, 5088},
     {654, 3 * 624 + 315}},
    {"ExactlyTheRoomRightFits", 1, kLeftVerticalBar, kVerticalInner, {0, 0}, {19200 - 654, 948}, {654, 315}},
    {"PulledBackAtTheBottom",
     1,
     {0, 15360 - 6555, 654, 6555},
     kVerticalInner,
     {0, 9 * 624},
     {7104, 3432},
     {654, 15360 - 3432}},
    {"WiderThanTheScreenStaysNegative",
     1,
     kRightVerticalBar,
     kVerticalInner,
     {0, 0},
     {20000, 948},
     {19200 - 654 - 20000, 315}},
    {"OutOfRangeOrientationIsHorizontal", 7, kTopBar, kHorizontalInner, {2 * 624, 0}, {7104, 948}, {2 * 624 + 30, 939}},
};

class PlaceBesideBarTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceBesideBarTest, DocksOnTheSideWithRoom)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(PlaceBesideBar(c.orientation, c.bar, c.barInner, c.button, c.window, kScreen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PlaceBesideBarTest, testing::ValuesIn(kPlaceCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CenterOnScreenTest, CentresAndLetsLargerWindowsStickOut)
{
    EXPECT_EQ(CenterOnScreen({5016, 1872}, kScreen), (TwipPoint{(19200 - 5016) / 2, (15360 - 1872) / 2}));
    EXPECT_EQ(CenterOnScreen({19200, 15360}, kScreen), (TwipPoint{0, 0}));
    // The overhang is shared by both sides: (19200 - 20000) / 2 = -400.
    EXPECT_EQ(CenterOnScreen({20000, 16000}, kScreen), (TwipPoint{-400, -320}));
}

} // namespace
} // namespace zifran
