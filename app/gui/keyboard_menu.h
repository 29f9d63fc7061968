#pragma once

class QWidget;

namespace zifran {

// Shift+F10 in `window` opens the focused control's context menu, as the
// Menu key does: X11 toolkits agree on both, Qt knows only the Menu key.
void OpenContextMenusWithShiftF10(QWidget& window);

} // namespace zifran
