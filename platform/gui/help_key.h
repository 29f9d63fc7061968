#pragma once

#include <functional>

class QWidget;

namespace zifran {

// The help context of a control, opened by F1 while it has the focus.
void SetHelpContext(QWidget& control, int context);
// The context of the control or, failing that, of the nearest parent that has one; 0 when none.
int HelpContextOf(const QWidget* control);

// F1 anywhere in the window calls showHelp with the focused control's context.
void InstallHelpKey(QWidget& window, std::function<void(int context)> showHelp);

} // namespace zifran
