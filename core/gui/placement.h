#pragma once

#include "core/geometry.h"
#include "platform/desktop.h"

class QWidget;

namespace zifran {

// A top-level window in twips: its outer rectangle (frame included) and client size.
TwipRect OuterTwips(const QWidget& window);
TwipSize InnerTwips(const QWidget& window);
// Moves the window's frame corner to p.
void MoveTwips(QWidget& window, TwipPoint p);

// The whole screen, in twips.
TwipSize ScreenTwips(Desktop& desktop);
void CenterOnScreen(QWidget& window, Desktop& desktop);

} // namespace zifran
