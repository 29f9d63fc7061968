#pragma once

class QApplication;

namespace zifran {

// The classic look: "Windows" style, light grey, "MS Sans Serif" 7.8 pt.
void ApplyClassicLook(QApplication& app);

} // namespace zifran
