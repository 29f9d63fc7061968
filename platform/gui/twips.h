#pragma once

class QWidget;

namespace zifran {

// Twips per pixel from the logical DPI of the primary screen (15 at 96 DPI).
double twipsPerPixelX();
double twipsPerPixelY();
int pixelsX(int twips);
int pixelsY(int twips);
int twipsX(int pixels);
int twipsY(int pixels);

} // namespace zifran
