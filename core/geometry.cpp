/*
 * Lays out the bar's buttons, docks the bar in a screen corner and finds positions for other
 * windows. It is plain integer arithmetic that keeps no state between calls. ArrangeBar and
 * PlaceBesideBar both pass the orientation through BarOrientation, so an odd value means the same
 * layout to both.
 */
#include "core/geometry.h"

#include <cstddef>

namespace zifran {

int BarOrientation(int orientation)
{
    return orientation == 1 ? 1 : 0;
}

int BarCorner(int corner)
{
    return corner >= 0 && corner <= 3 ? corner : 0;
}

BarArrangement ArrangeBar(int orientation, int storedCorner, TwipSize button, TwipSize frame, TwipSize screen)
{
    BarArrangement result;
    const bool vertical = BarOrientation(orientation) == 1;
    for (int i = 0; i < BarButtonCount; ++i)
        result.buttons[static_cast<std::size_t>(i)] =
            vertical ? TwipPoint{0, i * button.height} : TwipPoint{i * button.width, 0};
    result.inner = vertical ? TwipSize{button.width, button.height * BarButtonCount}
                            : TwipSize{button.width * BarButtonCount, button.height};
    result.outer.width = result.inner.width + frame.width;
    result.outer.height = result.inner.height + frame.height;
    const int corner = BarCorner(storedCorner);
    // Corners 1 and 2 share the right edge, 2 and 3 the bottom. Ten buttons 624 wide plus a frame
    // of 60 make 6300, so on a screen 15360 wide corner 1 gives left 9060.
    result.outer.left = corner == 1 || corner == 2 ? screen.width - result.outer.width : 0;
    result.outer.top = corner == 2 || corner == 3 ? screen.height - result.outer.height : 0;
    return result;
}

TwipPoint PlaceBesideBar(int orientation, const TwipRect& bar, TwipSize barInner, TwipPoint button, TwipSize window,
                         TwipSize screen)
{
    TwipPoint p;
    if (BarOrientation(orientation) == 0) {
        p.x = bar.left + button.x + (bar.width - barInner.width);
        const int roomBelow = screen.height - (bar.top + bar.height);
        // An exact fit still goes below. With a bar 1000 high at top 10000 on a screen of 11000,
        // no room is left, and a window 4000 high gets y 6000.
        p.y = window.height <= roomBelow ? bar.top + bar.height : bar.top - window.height;
    } else {
        p.y = bar.top + button.y + (bar.height - barInner.height);
        const int roomRight = screen.width - (bar.left + bar.width);
        p.x = window.width <= roomRight ? bar.left + bar.width : bar.left - window.width;
    }
    if (p.x + window.width > screen.width)
        p.x = screen.width - window.width;
    if (p.y + window.height > screen.height)
        p.y = screen.height - window.height;
    return p;
}

TwipPoint CenterOnScreen(TwipSize window, TwipSize screen)
{
    return {(screen.width - window.width) / 2, (screen.height - window.height) / 2};
}

} // namespace zifran
