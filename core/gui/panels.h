#pragma once

#include "core/help_topics.h"
#include "platform/gui/help_key.h"

#include <QIcon>
#include <QSize>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace zifran {

// A control sunk into a panel of its own, as the old 3-D panels held text
// boxes and lists: the panel takes the control and keeps a 1-pixel margin.
QFrame* SunkenPanel(const QString& panelName, QWidget* control, QWidget* parent);

// A frameless text box with its name and accessible name in such a panel.
QLineEdit* FieldInPanel(const QString& panelName, const QString& fieldName, const QString& accessibleName,
                        QWidget* parent, QFrame** panelOut);

// Where the text of a caption panel sits; the windows differ in the old margins.
struct CaptionInset {
    int margin = 2;
    int indent = -1; // -1: the label's own
    bool filled = true;
};

// A raised 3-D panel showing a caption, as above fields and lists.
QLabel* CaptionPanel(const QString& name, const QString& text, QWidget* parent, CaptionInset inset = {});

// A caption as it reads: without the '&' that marks its access key ("&&" is one '&').
QString PlainCaption(const QString& caption);

// A command button: the accessible name is the caption without its '&'.
QPushButton* CommandButton(const QString& name, const QString& caption, Topic help, QWidget* parent);

struct PictureLook {
    QIcon icon;
    QSize size;     // empty: as large as the style makes it
    QSize iconSize; // empty: the style's own
};

// A button showing a picture; its tag (for the tooltips) is its accessible name.
QPushButton* PictureButton(const QString& name, const QString& tag, Topic help, const PictureLook& look,
                           QWidget* parent);

// The tag the tooltip engine shows. Never also Qt's own tool tip: that one
// would show beside the engine's, and even with tips switched off.
void SetTag(QWidget& control, const QString& tag);

// "name(index)", the names of controls in an array.
QString Indexed(const char* name, int index);

} // namespace zifran
