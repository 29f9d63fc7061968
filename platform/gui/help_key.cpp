/*
 * Stores help context numbers as a dynamic widget property and, on F1, searches from the focused
 * widget up through its parents.
 */
#include "platform/gui/help_key.h"

#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace zifran {

namespace {
constexpr const char* kProperty = "helpContext";
}

void SetHelpContext(QWidget& control, Topic topic)
{
    control.setProperty(kProperty, value(topic));
}

int HelpContextOf(const QWidget* control)
{
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        // A stored 0 ends the search too, though InstallHelpKey then opens nothing.
        if (v.isValid())
            return v.toInt();
        // Stopping here keeps a dialog from inheriting the context of the window that owns it.
        if (w->isWindow())
            break;
    }
    return 0;
}

void InstallHelpKey(QWidget& window, std::function<void(int context)> showHelp)
{
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    f1->setObjectName(QStringLiteral("helpKey"));
    QObject::connect(f1, &QShortcut::activated, &window, [&window, showHelp = std::move(showHelp)] {
        const int context = HelpContextOf(window.focusWidget() ? window.focusWidget() : &window);
        if (context > 0)
            showHelp(context);
    });
}

} // namespace zifran
