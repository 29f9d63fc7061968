#include "app/gui/keyboard_menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace zifran {

void OpenContextMenusWithShiftF10(QWidget& window)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&window] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != &window)
            return;
        // At the text cursor where there is one, as the Menu key puts it.
        const QRect cursor = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint at = cursor.isValid() ? cursor.center() : focus->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QCoreApplication::sendEvent(focus, &event);
    });
}

} // namespace zifran
