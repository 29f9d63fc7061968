/*
 * Converts between pixels and twips, 1440 to the inch, with the primary screen's logical DPI,
 * which is asked anew on each call and for each axis.
 */
#include "platform/gui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace zifran {

namespace {
double dpi(bool x)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a DPI that is not positive, 96 keeps the divisions finite.
    double value = screen ? (x ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY()) : 96.0;
    return value > 0 ? value : 96.0;
}
} // namespace

double twipsPerPixelX()
{
    return 1440.0 / dpi(true);
}
double twipsPerPixelY()
{
    return 1440.0 / dpi(false);
}
int pixelsX(int twips)
{
    return static_cast<int>(std::lround(twips / twipsPerPixelX()));
}
int pixelsY(int twips)
{
    return static_cast<int>(std::lround(twips / twipsPerPixelY()));
}
int twipsX(int pixels)
{
    return static_cast<int>(std::lround(pixels * twipsPerPixelX()));
}
int twipsY(int pixels)
{
    return static_cast<int>(std::lround(pixels * twipsPerPixelY()));
}

} // namespace zifran
