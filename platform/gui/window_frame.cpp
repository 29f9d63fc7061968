#include "platform/gui/window_frame.h"

#include <QWidget>

namespace zifran {

namespace {
QSize& lastSeen()
{
    static QSize allowance(0, 0);
    return allowance;
}
} // namespace

QSize FrameAllowance(const QWidget& window)
{
    const QSize own = window.frameGeometry().size() - window.geometry().size();
    if (window.isVisible() && !own.isNull()) {
        lastSeen() = own;
        return own;
    }
    return lastSeen();
}

} // namespace zifran
