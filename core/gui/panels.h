#pragma once

class QFrame;
class QLineEdit;
class QString;
class QWidget;

namespace zifran {

// A control sunk into a panel of its own, as the old 3-D panels held text
// boxes and lists: the panel takes the control and keeps a 1-pixel margin.
QFrame* SunkenPanel(const QString& panelName, QWidget* control, QWidget* parent);

// A frameless text box with its name and accessible name in such a panel.
QLineEdit* FieldInPanel(const QString& panelName, const QString& fieldName, const QString& accessibleName,
                        QWidget* parent, QFrame** panelOut);

} // namespace zifran
