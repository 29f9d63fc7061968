#pragma once

#include "core/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The tooltip engine's decisions, free of windows: how often to sample, what
// a sample shows or hides, where the tip goes and how wide it may grow.
namespace zifran {

inline constexpr int TooltipDefaultDelay = 1000; // ms between samples while no tip shows
inline constexpr int TooltipDefaultPoll = 50;    // ms between samples while a tip shows
inline constexpr int TooltipShortestInterval = 20;
inline constexpr int TooltipLongestInterval = 5000;

inline constexpr int TipWideLimitTwips = 2880;
inline constexpr int TipNarrowLimitTwips = 1440;
// Pixels between the mouse and the tip, and around the text.
inline constexpr int TipLeftOffset = 2;
inline constexpr int TipVerticalOffset = 18;
inline constexpr int TipFrameWidth = 6;
inline constexpr int TipFrameHeight = 4;
// Background of the tip, 0x00BBGGRR as the platform names colours: a light yellow.
inline constexpr std::uint32_t TipColourBgr = 0x0080FFFF;

struct TooltipTimes {
    int delay = TooltipDefaultDelay;
    int poll = TooltipDefaultPoll;
    bool operator==(const TooltipTimes&) const = default;
};

// Each interval as requested when it lies in 20..5000 ms, else its default.
TooltipTimes TooltipTimesFor(int delay, int poll);

// The width a tip's label is wrapped at, given the width of its text on one
// line and of its widest word; 0 keeps it on one line. A word wider than the
// limit widens the label, so that no word is cut.
int TipWrapWidth(int oneLineWidthTwips, int widestWordTwips = 0);

// The tip's outer rectangle for a label of the given size: below and a little
// left of the mouse, flipped to the left or above where the screen ends.
// onePixel: the twips of one pixel in each direction.
TwipRect PlaceTip(TwipPoint mouse, TwipSize label, TwipSize onePixel, TwipSize screen);

// What one sample asks of the tip window.
struct TooltipAction {
    enum Kind { Nothing, Show, Hide };
    Kind kind = Nothing;
    std::string text; // for Show
    bool operator==(const TooltipAction&) const = default;
};

// The sampling: remembers the window under the mouse at the last sample and
// the interval the timer runs at.
class TooltipSampler {
public:
    using WindowId = std::uintptr_t; // 0: no window

    // Sets both intervals, forgets the last window; the timer runs at delay.
    void setTimes(int delay, int poll);
    TooltipTimes times() const { return m_times; }
    int interval() const { return m_interval; }

    // One sample. findTag is asked only when the window under the mouse has
    // changed: the tag of the active window's control there, nullopt when
    // there is none. overTip: the window under the mouse is the tip itself.
    TooltipAction tick(WindowId underMouse, bool overTip, const std::function<std::optional<std::string>()>& findTag);

private:
    TooltipTimes m_times;
    int m_interval = TooltipDefaultDelay;
    WindowId m_last = 0;
};

// Switching tooltips on and off, as start-up, the settings dialog and the end
// of the program do it.
class TooltipSwitch {
public:
    virtual ~TooltipSwitch() = default;
    virtual void startTooltips() = 0;
    virtual void setTooltipTimes(int delay, int poll) = 0;
    virtual void stopTooltips() = 0;
    virtual void hideTooltip() = 0;
};

// startTooltips, then the default times.
void StartTooltipSequence(TooltipSwitch& tooltips);

} // namespace zifran
