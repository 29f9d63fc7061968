/*
 * Holds the tooltip rules that need no window: which intervals apply, when a tip wraps, where it
 * goes and when it changes. TooltipSampler remembers the last window under the mouse and acts only
 * when another takes its place, switching between the delay and the poll interval as it does.
 */
#include "tooltip/tooltip.h"

#include <algorithm>

namespace zifran {

namespace {
// Both bounds are allowed; a value outside them gives the fallback, not the nearest bound.
int inRangeOr(int value, int fallback)
{
    return value >= TooltipShortestInterval && value <= TooltipLongestInterval ? value : fallback;
}
} // namespace

TooltipTimes TooltipTimesFor(int delay, int poll)
{
    return {inRangeOr(delay, TooltipDefaultDelay), inRangeOr(poll, TooltipDefaultPoll)};
}

int TipWrapWidth(int oneLineWidthTwips, int widestWordTwips)
{
    int limit = 0;
    if (oneLineWidthTwips > TipWideLimitTwips)
        limit = TipWideLimitTwips;
    else if (oneLineWidthTwips > TipNarrowLimitTwips)
        limit = TipNarrowLimitTwips;
    else
        return 0;
    if (widestWordTwips >= oneLineWidthTwips)
        return 0; // one word: wrapping cannot help
    // A word wider than the limit widens the tip so that it is not cut: with a limit of 3000, a
    // widest word of 3500 gives 3500.
    return std::max(limit, widestWordTwips);
}

TwipRect PlaceTip(TwipPoint mouse, TwipSize label, TwipSize onePixel, TwipSize screen)
{
    TwipRect r;
    r.left = mouse.x - TipLeftOffset * onePixel.width;
    r.top = mouse.y + TipVerticalOffset * onePixel.height;
    r.width = label.width + TipFrameWidth * onePixel.width;
    r.height = label.height + TipFrameHeight * onePixel.height;
    if (r.left + r.width > screen.width)
        r.left = r.left - r.width - TipLeftOffset * onePixel.width;
    // The flipped tip ends at the pointer's height: mouse 1000, offset 300 and height 250 on a
    // screen of 1200 give 1300, then 1300 - 250 - 300 = 750.
    if (r.top + r.height > screen.height)
        r.top = r.top - r.height - TipVerticalOffset * onePixel.height;
    return r;
}

void TooltipSampler::setTimes(int delay, int poll)
{
    m_times = TooltipTimesFor(delay, poll);
    // Forgetting the last window lets a tip show again for a control the mouse has not left.
    m_last = 0;
    m_interval = m_times.delay;
}

TooltipAction TooltipSampler::tick(WindowId underMouse, bool overTip,
                                   const std::function<std::optional<std::string>()>& findTag)
{
    // A resting mouse costs nothing more than finding the window under it.
    if (underMouse == m_last)
        return {};
    m_last = underMouse;
    const std::optional<std::string> tag = findTag ? findTag() : std::nullopt;
    if (tag && !tag->empty()) {
        m_interval = m_times.poll;
        return {TooltipAction::Show, *tag};
    }
    // On the tip itself the pace stays: the next sample finds what lies below it.
    if (!overTip)
        m_interval = m_times.delay;
    return {TooltipAction::Hide, {}};
}

void StartTooltipSequence(TooltipSwitch& tooltips)
{
    // The order matters: TooltipEngine stops its timer in startTooltips and starts it in
    // setTooltipTimes.
    tooltips.startTooltips();
    tooltips.setTooltipTimes(0, 0);
}

} // namespace zifran
