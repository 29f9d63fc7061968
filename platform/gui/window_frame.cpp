/*
 * Measures a window's frame as the difference between outer and inner geometry and remembers the
 * last one, which stands in for windows not framed yet. A simulated frame goes before both.
 */
#include "platform/gui/window_frame.h"

#include <QWidget>

namespace zifran {

namespace {
QMargins& lastSeen()
{
    static QMargins margins;
    return margins;
}

std::optional<QMargins>& simulated()
{
    static std::optional<QMargins> frame;
    return frame;
}
} // namespace

void SimulateFrame(std::optional<QMargins> frame)
{
    simulated() = frame;
    // The remembered margins outlast the simulation: after nullopt, an unframed window still gets
    // them until a real frame is measured.
    if (frame)
        lastSeen() = *frame;
}

bool IsFramed(const QWidget& window)
{
    return simulated() || window.frameGeometry() != window.geometry();
}

QMargins FrameMargins(const QWidget& window)
{
    if (simulated())
        return *simulated();
    if (IsFramed(window)) {
        const QRect outer = window.frameGeometry();
        const QRect inner = window.geometry();
        lastSeen() = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                              outer.bottom() - inner.bottom());
    }
    return lastSeen();
}

QSize FrameAllowance(const QWidget& window)
{
    const QMargins m = FrameMargins(window);
    return {m.left() + m.right(), m.top() + m.bottom()};
}

} // namespace zifran
