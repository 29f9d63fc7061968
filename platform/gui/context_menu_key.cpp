/*
 * Adds a window-level shortcut that sends the focused control a synthetic keyboard context menu
 * event.
 */
#include "platform/gui/context_menu_key.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QShortcut>
#include <QWidget>

namespace zifran {

void OpenContextMenusWithShiftF10(QWidget& window)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&window] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != &window || !focus->isEnabled())
            return;
        // A control that reports no text cursor falls back to QWidget's default rectangle, so the
        // menu opens at its middle.
        const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QApplication::sendEvent(focus, &event);
    });
}

} // namespace zifran
