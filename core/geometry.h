#pragma once

#include <array>

// Window geometry of the bar and the windows around it, in twips. The Qt
// windows only convert to pixels and apply the results.
namespace zifran {

struct TwipPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TwipPoint&) const = default;
};

struct TwipSize {
    int width = 0;
    int height = 0;
    bool operator==(const TwipSize&) const = default;
};

// Outer rectangle of a window: position of the frame's top left corner, outer size.
struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TwipRect&) const = default;
};

inline constexpr int BarButtonCount = 10;
inline constexpr int BarButtonTwips = 624;

// Hand-edited values outside the dialog's options fall back to the default
// (horizontal, top left), so the bar always ends up usable.
int BarOrientation(int orientation); // 0 horizontal, 1 vertical
int BarCorner(int corner);           // 0 top left, 1 top right, 2 bottom right, 3 bottom left

struct BarArrangement {
    std::array<TwipPoint, BarButtonCount> buttons{}; // relative to the client area
    TwipSize inner;                                  // client area
    TwipRect outer;                                  // the whole window on the screen
};

// frame: outer size minus inner size of the bar window.
BarArrangement ArrangeBar(int orientation, int corner, TwipSize button, TwipSize frame, TwipSize screen);

// Where a task window goes beside the bar button that opened it: below or above
// a horizontal bar, right or left of a vertical one, then pulled back inside
// the screen at the right and bottom. Negative positions stay.
TwipPoint PlaceBesideBar(int orientation, const TwipRect& bar, TwipSize barInner, TwipPoint button, TwipSize window,
                         TwipSize screen);

TwipPoint CenterOnScreen(TwipSize window, TwipSize screen);

} // namespace zifran
