/*
 * Checks the tooltip rules without any window. Times, wrap widths and placement are functions fed
 * from tables of cases, with lengths in twips and times in milliseconds. The sampler runs on a
 * simulated clock: drive calls tick at the interval the sampler itself asks for, takes the window
 * under the mouse from a script and answers searches from a table of tags. It records each action
 * other than Nothing with its time, so the tests can compare exact moments without waiting.
 */
#include "tooltip/tooltip.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace zifran;

// Each time is judged by itself, and 20 and 5000 still count as inside. 300/19 keeps its delay and
// gets the default poll of 50, while 5001/100 gets the default delay of 1000 and keeps its poll.
TEST(Tooltip, TimesOutsideTheRangeTakeTheirDefaults)
{
    struct Case {
        int delay, poll;
        TooltipTimes expected;
    } cases[] = {
        {0, 0, {1000, 50}},      {20, 5000, {20, 5000}}, {5000, 20, {5000, 20}},   {19, 5001, {1000, 50}},
        {-1, 32767, {1000, 50}}, {300, 19, {300, 50}},   {5001, 100, {1000, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TooltipTimesFor(c.delay, c.poll), c.expected) << c.delay << "/" << c.poll;
}

// A result of 0 means one line. Texts up to 1440 are not wrapped, those up to 2880 wrap at 1440
// and wider ones at 2880: 2880 gives 1440, but 2881 gives 2880.
TEST(Tooltip, WideTextsWrapAtTheTwoLimitsWithoutCuttingAWord)
{
    struct Case {
        int oneLine, widestWord, wrap;
    } cases[] = {
        {1000, 400, 0},
        {1440, 400, 0},
        {1441, 400, 1440},
        {2000, 600, 1440},
        {2880, 600, 1440},
        {2881, 600, 2880},
        {3000, 900, 2880},
        {90000, 900, 2880},
        {2000, 1600, 1600}, // a word wider than the limit
                            // widens the label
        {1500, 1500, 0},    // a single word stays on its line
        {4000, 3000, 3000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TipWrapWidth(c.oneLine, c.widestWord), c.wrap) << c.oneLine << "/" << c.widestWord;
}

TEST(Tooltip, TipGoesBelowTheMouseAndFlipsAtTheScreenEdges)
{
    // 1024 x 768 pixels of 15 twips; a label of 60 x 13 pixels.
    const TwipSize px{15, 15}, screen{1024 * 15, 768 * 15}, label{60 * 15, 13 * 15};
    struct Case {
        const char* name;
        int mouseX, mouseY; // pixels
        int left, top;      // pixels
    } cases[] = {
        {"plain", 100, 100, 98, 118},
        {"right edge still fits", 960, 100, 958, 118},     // 958 + 66 = 1024
        {"right edge", 961, 100, 961 - 2 - 66 - 2, 118},   // opens left of the mouse
        {"bottom edge still fits", 100, 733, 98, 751},     // 751 + 17 = 768
        {"bottom edge", 100, 734, 98, 734 + 18 - 17 - 18}, // opens above the mouse
        {"bottom right corner", 1023, 767, 1023 - 4 - 66, 767 - 17},
    };
    for (const Case& c : cases) {
        // The tip is the label plus 6 by 4 pixels, so 60 x 13 becomes 66 x 17. With the mouse at y
        // = 734 its bottom would be 734 + 18 + 17 = 769, beyond 768, so it opens at 717 and ends
        // level with the mouse.
        const TwipRect r = PlaceTip({c.mouseX * 15, c.mouseY * 15}, label, px, screen);
        EXPECT_EQ(r, (TwipRect{c.left * 15, c.top * 15, 66 * 15, 17 * 15})) << c.name;
    }
    // Twips per pixel differ by direction on some screens.
    EXPECT_EQ(PlaceTip({1200, 1200}, {600, 300}, {12, 20}, screen), (TwipRect{1176, 1560, 672, 380}));
}

namespace {

// A sampler driven by a clock: the timer fires every interval, and a script
// says which window lies under the mouse from when on.
struct SampledRun {
    struct Sample {
        int at;
        TooltipAction action;
    };
    std::vector<Sample> samples;
    // Counts how often the sampler asked for a tag, which is the costly part of a sample.
    int searches = 0;
    int finalInterval = 0;
};

using Script = std::map<int, TooltipSampler::WindowId>; // from time (ms): window under the mouse

SampledRun drive(const Script& script, int until, const std::map<TooltipSampler::WindowId, std::string>& tags,
                 TooltipSampler::WindowId tip = 99)
{
    TooltipSampler sampler;
    // Zero lies outside the range, so the defaults of 1000 and 50 apply.
    sampler.setTimes(0, 0);
    SampledRun run;
    // The interval is read again after every tick, since the tick may have changed it. The first
    // sample comes at 1000, not at 0.
    for (int t = sampler.interval(); t <= until; t += sampler.interval()) {
        // upper_bound finds the first entry after t, and the one before it is in force. The script
        // therefore needs an entry at or before the first sample. With {{0, 1}, {1120, 2}}, window
        // 1 is found at 1100 and window 2 at 1150.
        const TooltipSampler::WindowId under = std::prev(script.upper_bound(t))->second;
        // The sampler calls this only when it needs the tag. No value means that no control was
        // found; an empty string is a control whose tag is empty.
        const TooltipAction a = sampler.tick(under, under == tip, [&]() -> std::optional<std::string> {
            ++run.searches;
            auto it = tags.find(under);
            if (it == tags.end())
                return std::nullopt;
            return it->second;
        });
        if (a.kind != TooltipAction::Nothing)
            run.samples.push_back({t, a});
    }
    run.finalInterval = sampler.interval();
    return run;
}

const TooltipAction hide{TooltipAction::Hide, {}};
TooltipAction show(const char* text)
{
    return {TooltipAction::Show, text};
}

} // namespace

// The first tip comes at 1000, then samples follow at 1050, 1100 and 1150. A change at 1120 is
// therefore seen at 1150. After the mouse was on the tip the pace stays at 50, so the control
// below shows at 1200.
TEST(Tooltip, SamplingShowsWithinADelayAndFollowsWithinAPoll)
{
    // Windows 1 and 2 are tagged buttons, 3 has an empty tag, 4 is no control
    // of the active window, 99 is the tip itself.
    const std::map<TooltipSampler::WindowId, std::string> tags{{1, "Verschlüsseln"}, {2, "Entschlüsseln"}, {3, ""}};
    struct Case {
        const char* name;
        Script script;
        int until;
        std::vector<std::pair<int, TooltipAction>> expected; // time, action
        int lastInterval;
    } cases[] = {
        {"rests on a button", {{0, 0}, {300, 1}}, 3000, {{1000, show("Verschlüsseln")}}, 50},
        {"next button follows at once",
         {{0, 1}, {1120, 2}},
         1300,
         {{1000, show("Verschlüsseln")}, {1150, show("Entschlüsseln")}},
         50},
        {"empty tag hides", {{0, 1}, {1120, 3}}, 3000, {{1000, show("Verschlüsseln")}, {1150, hide}}, 1000},
        {"no control hides", {{0, 1}, {1120, 4}}, 3000, {{1000, show("Verschlüsseln")}, {1150, hide}}, 1000},
        {"onto the tip: hidden, pace kept, then the control below",
         {{0, 1}, {1120, 99}, {1160, 2}},
         1300,
         {{1000, show("Verschlüsseln")}, {1150, hide}, {1200, show("Entschlüsseln")}},
         50},
        {"mouse outside every window", {{0, 0}}, 5000, {}, 1000},
    };
    for (const Case& c : cases) {
        const SampledRun run = drive(c.script, c.until, tags);
        // ASSERT ends the test on a mismatch, as the loop indexes both lists by the same i.
        ASSERT_EQ(run.samples.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < run.samples.size(); ++i) {
            EXPECT_EQ(run.samples[i].at, c.expected[i].first) << c.name << " #" << i;
            EXPECT_EQ(run.samples[i].action, c.expected[i].second) << c.name << " #" << i;
        }
        EXPECT_EQ(run.finalInterval, c.lastInterval) << c.name;
    }
}

TEST(Tooltip, RestingMouseIsNotSearchedAgain)
{
    // From 1000 to 5000 there are 81 ticks at an interval of 50, yet just one search and one
    // action.
    const SampledRun run = drive({{0, 1}}, 5000, {{1, "Info"}});
    EXPECT_EQ(run.searches, 1);
    ASSERT_EQ(run.samples.size(), 1u);
    EXPECT_EQ(run.samples[0].action, show("Info"));

    // New times forget the last window, so the same control is found again.
    TooltipSampler sampler;
    // A short delay with a long poll makes it plain which of the two interval() returns.
    sampler.setTimes(20, 5000);
    auto find = [] { return std::optional<std::string>("Info"); };
    EXPECT_EQ(sampler.tick(1, false, find), show("Info"));
    EXPECT_EQ(sampler.interval(), 5000);
    // The window is the same as before, so the tick yields Nothing.
    EXPECT_EQ(sampler.tick(1, false, find), TooltipAction{});
    sampler.setTimes(20, 5000);
    EXPECT_EQ(sampler.interval(), 20);
    EXPECT_EQ(sampler.tick(1, false, find), show("Info"));
}
