/*
 * Builds a small two-colour tile and repeats it as a brush over a widget's background; each
 * repaint makes the tile anew.
 */
#include "platform/gui/hatch.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace zifran {

QPixmap HatchPattern()
{
    QImage image(8, 8, QImage::Format_RGB32);
    // One pixel in four is white, and the even size lets neighbouring tiles join without a seam.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, x % 2 == 0 && y % 2 == 0 ? qRgb(0xFF, 0xFF, 0xFF) : qRgb(0xC0, 0xC0, 0xC0));
    return QPixmap::fromImage(image);
}

void PaintHatchedBackground(QWidget& window)
{
    // The brush lives for this one repaint only.
    QPainter painter(&window);
    painter.setBrushOrigin(0, 0);
    painter.fillRect(window.rect(), QBrush(HatchPattern()));
}

} // namespace zifran
