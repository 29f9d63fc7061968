#pragma once

class QWidget;

namespace zifran {

// Shift+F10 opens the focused control's context menu, as the Menu key does:
// the control gets the same keyboard context menu event, at its cursor.
void OpenContextMenusWithShiftF10(QWidget& window);

} // namespace zifran
