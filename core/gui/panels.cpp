/*
 * Builds named Qt widgets for the windows: text boxes and other controls sunk into a frame, raised
 * captions, and buttons tied to a help topic. Each builder takes the parent widget, which then
 * owns the result through Qt's object tree. FieldInPanel builds on SunkenPanel, and the two button
 * builders share SetHelpContext, so F1 help is attached in the same way for both.
 */
#include "core/gui/panels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zifran {

QFrame* SunkenPanel(const QString& panelName, QWidget* control, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(panelName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    // From here on the panel owns the control, so deleting the panel deletes the control too.
    control->setParent(panel);
    layout->addWidget(control);
    return panel;
}

QLineEdit* FieldInPanel(const QString& panelName, const QString& fieldName, const QString& accessibleName,
                        QWidget* parent, QFrame** panelOut)
{
    // The field starts without a parent because SunkenPanel gives it one. panelOut must not be
    // null: it is written unconditionally.
    auto* field = new QLineEdit;
    field->setObjectName(fieldName);
    field->setFrame(false);
    field->setAccessibleName(accessibleName);
    *panelOut = SunkenPanel(panelName, field, parent);
    return field;
}

QLabel* CaptionPanel(const QString& name, const QString& text, QWidget* parent, CaptionInset inset)
{
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(inset.filled);
    panel->setMargin(inset.margin);
    panel->setIndent(inset.indent);
    return panel;
}

QString PlainCaption(const QString& caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the '&' and copies the character after it unseen, so "A && B" becomes "A & B". A
        // lone '&' at the very end is dropped.
        if (caption[i] == QLatin1Char('&') && ++i == caption.size())
            break;
        plain += caption[i];
    }
    return plain;
}

QPushButton* CommandButton(const QString& name, const QString& caption, Topic help, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(PlainCaption(caption));
    SetHelpContext(*b, help);
    return b;
}

QPushButton* PictureButton(const QString& name, const QString& tag, Topic help, const PictureLook& look,
                           QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    SetTag(*b, tag);
    b->setAccessibleName(tag);
    b->setIcon(look.icon);
    // A default QSize is -1 by -1 and counts as empty, as does a size with just one side of 0 or
    // less.
    if (!look.iconSize.isEmpty())
        b->setIconSize(look.iconSize);
    if (!look.size.isEmpty())
        b->setFixedSize(look.size);
    SetHelpContext(*b, help);
    return b;
}

void SetTag(QWidget& control, const QString& tag)
{
    control.setProperty("tag", tag);
}

QString Indexed(const char* name, int index)
{
    // Indexed("key", 3) gives "key(3)".
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

} // namespace zifran
