#include "core/gui/placement.h"

#include "platform/gui/twips.h"
#include "platform/gui/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

namespace zifran {

TwipRect OuterTwips(const QWidget& window)
{
    const QSize frame = FrameAllowance(window);
    const QPoint pos = window.pos();
    return {twipsX(pos.x()), twipsY(pos.y()), twipsX(window.width() + frame.width()),
            twipsY(window.height() + frame.height())};
}

TwipSize InnerTwips(const QWidget& window)
{
    return {twipsX(window.width()), twipsY(window.height())};
}

void MoveTwips(QWidget& window, TwipPoint p)
{
    QPoint pixels(pixelsX(p.x), pixelsY(p.y));
    // On X11 a move places the client area until the window manager has framed
    // the window; the frame corner is meant, so the expected frame is added.
    if (window.isWindow() && !IsFramed(window) && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QMargins frame = FrameMargins(window);
        pixels += QPoint(frame.left(), frame.top());
    }
    window.move(pixels);
}

TwipSize ScreenTwips(Desktop& desktop)
{
    const ScreenSize screen = desktop.screenSize();
    return {screen.widthTwips, screen.heightTwips};
}

void CenterOnScreen(QWidget& window, Desktop& desktop)
{
    const TwipRect outer = OuterTwips(window);
    MoveTwips(window, CenterOnScreen(TwipSize{outer.width, outer.height}, ScreenTwips(desktop)));
}

} // namespace zifran
