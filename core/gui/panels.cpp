#include "core/gui/panels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>

namespace zifran {

QFrame* SunkenPanel(const QString& panelName, QWidget* control, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(panelName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    control->setParent(panel);
    layout->addWidget(control);
    return panel;
}

QLineEdit* FieldInPanel(const QString& panelName, const QString& fieldName, const QString& accessibleName,
                        QWidget* parent, QFrame** panelOut)
{
    auto* field = new QLineEdit;
    field->setObjectName(fieldName);
    field->setFrame(false);
    field->setAccessibleName(accessibleName);
    *panelOut = SunkenPanel(panelName, field, parent);
    return field;
}

} // namespace zifran
