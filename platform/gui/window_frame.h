#pragma once

#include <QSize>

class QWidget;

namespace zifran {

// Outer minus inner size of a top-level window, in pixels. Until the window
// manager has framed this window, the allowance last seen on another window
// stands in (0 when there is none, as without a window manager).
QSize FrameAllowance(const QWidget& window);

} // namespace zifran
