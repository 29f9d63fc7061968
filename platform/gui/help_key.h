#pragma once

#include "platform/desktop.h"

#include <functional>

class QWidget;

namespace zifran {

// The topic F1 opens while the control, or a control inside it, has the focus.
void SetHelpContext(QWidget& control, Topic topic);
// The context number of the control or, failing that, of the nearest parent that has one; 0 when none.
int HelpContextOf(const QWidget* control);

// F1 anywhere in the window calls showHelp with the focused control's context.
void InstallHelpKey(QWidget& window, std::function<void(int context)> showHelp);

} // namespace zifran
