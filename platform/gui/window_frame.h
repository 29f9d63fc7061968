#pragma once

#include <QMargins>
#include <QSize>

#include <optional>

class QWidget;

namespace zifran {

// The frame a window manager puts around a top-level window, in pixels. Until
// it has framed this window, the frame last seen on another window stands in
// (none when there is none, as without a window manager).
QMargins FrameMargins(const QWidget& window);
// Outer minus inner size.
QSize FrameAllowance(const QWidget& window);
// True once the window manager has framed this window (never without one).
bool IsFramed(const QWidget& window);

// For tests on a platform without a window manager: every top-level window
// counts as framed by `frame` from now on; nullopt ends the simulation.
void SimulateFrame(std::optional<QMargins> frame);

} // namespace zifran
