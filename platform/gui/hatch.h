#pragma once

class QPixmap;
class QWidget;

namespace zifran {

// The 8 x 8 hatch: white where x and y are both even, light grey elsewhere.
QPixmap HatchPattern();

// Fills the window's whole client area with the hatch, aligned to the client
// origin. Call it from the window's paint event.
void PaintHatchedBackground(QWidget& window);

} // namespace zifran
