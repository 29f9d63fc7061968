/*
 * Builds the window in which the user names a public ring and a key ID and starts a key command on
 * them. The build methods make the widgets, and the steps for button roles, tab order and signals
 * then work on those widgets, so they have to run afterwards. A click on a command button gathers
 * the ID, the ring path and the chosen option at that moment and hands them to RunKeyCommand. The
 * ring path lives in the shared application state: choosing a ring writes it there, and each
 * activation copies it back into the field.
 */
#include "keys/gui/keys_window.h"

#include "core/gui/panels.h"
#include "core/help.h"
#include "core/help_topics.h"
#include "platform/gui/context_menu_key.h"
#include "keys/key_commands.h"
#include "platform/gui/help_key.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"
#include "platform/text.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zifran {

namespace {

// Heights in twips, 1440 to the inch: 300 is 15 points and 330 is 16.5. They go through pixelsY
// before use.
constexpr int kButtonTwips = 300;
constexpr int kRowTwips = 330;

// An ampersand in the title marks the access key, and a doubled one shows as a plain ampersand.
// The parent owns the box.
QGroupBox* frame(const QString& name, const QString& title, QWidget* parent)
{
    auto* f = new QGroupBox(title, parent);
    f->setObjectName(name);
    return f;
}

QFrame* fieldPanel(const QString& name, QLineEdit* field, QWidget* parent)
{
    // The line edit gives up its own frame because the sunken panel around it draws the edge.
    field->setFrame(false);
    SetHelpContext(*field, topic::KeyManagement);
    return SunkenPanel(name, field, parent);
}

QPushButton* commandButton(const QString& name, const QString& caption, QWidget* parent)
{
    return CommandButton(name, caption, topic::KeyManagement, parent);
}

QPushButton* pictureButton(const QString& name, const QString& tag, QWidget* parent)
{
    PictureLook look;
    look.icon = parent->style()->standardIcon(QStyle::SP_DirOpenIcon);
    // The height is that of the standard ring button and the ID caption, so the controls in a row
    // line up.
    look.size = QSize(pixelsX(390), pixelsY(kRowTwips));
    return PictureButton(name, tag, topic::KeyManagement, look, parent);
}

} // namespace

KeysWindow::KeysWindow(AppState& state, Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows,
                       KeyFileDialogs& dialogs, KeyPicker pickKeys, std::string helpFile)
    : ConductedWindow(QStringLiteral("keys"), QStringLiteral("Schlüsselverwaltung"),
                      Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_state(state), m_desktop(desktop), m_handover(handover), m_dialogs(dialogs), m_pickKeys(std::move(pickKeys)),
      m_helpFile(std::move(helpFile))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(2);
    layout->addWidget(buildRingAndKey());
    // The stretch of 1 gives spare height to the command area; the other two rows have none.
    layout->addWidget(buildCommands(), 1);
    layout->addLayout(buildBottomRow());
    setButtonRoles();
    setReadingOrder();
    setHelp(m_desktop, m_helpFile);
    connectControls();

    // 7104 by 5088 twips are about 4.93 by 3.53 inches.
    setOuterSizeTwips(7104, 5088);

    setTaskWindow(taskWindows, TaskWindow::KeyManagement);
}

QGroupBox* KeysWindow::buildRingAndKey()
{
    // The frame's access key goes to the ring field (see eventFilter).
    auto* top =
        frame(QStringLiteral("Frame3D2(0)"), QStringLiteral("Öffentlicher Schlüssel&bund && ggf. Schlüssel:"), this);
    top->installEventFilter(this);
    m_ringFrame = top;
    m_standard = commandButton(QStringLiteral("befehl(6)"), QStringLiteral("&P"), top);
    SetTag(*m_standard, QStringLiteral("Standardschlüsselbund"));
    // "P" alone says nothing to a screen reader.
    m_standard->setAccessibleName(QStringLiteral("Standardschlüsselbund"));
    m_standard->setFixedSize(pixelsX(360), pixelsY(kRowTwips));
    m_keytext = new QLineEdit;
    m_keytext->setObjectName(QStringLiteral("keytext"));
    m_keytext->setAccessibleName(QStringLiteral("Öffentlicher Schlüsselbund"));
    auto* ringPanel = fieldPanel(QStringLiteral("Panel3D3(2)"), m_keytext, top);
    // Unnamed, a panel in the frame would be read as the frame's caption.
    ringPanel->setAccessibleName(m_keytext->accessibleName());
    m_ringButton = pictureButton(QStringLiteral("button(0)"), QStringLiteral("Schlüsselbund auswählen"), top);
    auto* idCaption =
        CaptionPanel(QStringLiteral("Panel3D2"), QStringLiteral("&ID"), top, {.margin = 0, .filled = false});
    idCaption->setAlignment(Qt::AlignCenter);
    idCaption->setFixedSize(pixelsX(360), pixelsY(kRowTwips));
    m_idText = new QLineEdit;
    m_idText->setObjectName(QStringLiteral("idText"));
    m_idText->setAccessibleName(QStringLiteral("ID des Schlüssels"));
    // The access key of the caption, Alt+I, moves the focus to its buddy, so the field must exist
    // before this call.
    idCaption->setBuddy(m_idText);
    auto* idPanel = fieldPanel(QStringLiteral("Panel3D3(0)"), m_idText, top);
    idPanel->setAccessibleName(m_idText->accessibleName());
    m_keyButton = pictureButton(QStringLiteral("button(1)"), QStringLiteral("Schlüsselbund auswählen"), top);
    // Both folder buttons carry the same tag; the second one picks a key.
    m_ringButton->setAccessibleDescription(QStringLiteral("Schlüsselbund für das Feld Öffentlicher Schlüsselbund"));
    m_keyButton->setAccessibleName(QStringLiteral("Schlüssel auswählen"));
    m_keyButton->setAccessibleDescription(QStringLiteral("Schlüssel aus dem Schlüsselbund für das Feld ID"));
    auto* topGrid = new QGridLayout(top);
    topGrid->setContentsMargins(4, 0, 4, 2);
    topGrid->setSpacing(2);
    topGrid->addWidget(m_standard, 0, 0);
    topGrid->addWidget(ringPanel, 0, 1);
    topGrid->addWidget(m_ringButton, 0, 2);
    topGrid->addWidget(idCaption, 1, 0);
    topGrid->addWidget(idPanel, 1, 1);
    topGrid->addWidget(m_keyButton, 1, 2);
    topGrid->setColumnStretch(1, 1);
    return top;
}

QFrame* KeysWindow::buildCommands()
{
    auto* lower = new QFrame(this);
    lower->setObjectName(QStringLiteral("Panel3D1"));
    lower->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // By KeyCommandGroup: keys, the ring, general commands.
    QGroupBox* frames[3] = {frame(QStringLiteral("Frame3D1(1)"), QStringLiteral("Schlüssel:"), lower),
                            frame(QStringLiteral("Frame3D1(0)"), QStringLiteral("Schlüsselbund:"), lower),
                            frame(QStringLiteral("Frame3D1(2)"), QStringLiteral("Generell:"), lower)};
    // Runs parallel to the frames: the same index stands for the same command group in both
    // arrays.
    QVBoxLayout* frameLayouts[3];
    for (int i = 0; i < 3; ++i) {
        frameLayouts[i] = new QVBoxLayout(frames[i]);
        frameLayouts[i]->setContentsMargins(4, 0, 4, 1);
        frameLayouts[i]->setSpacing(0);
    }
    for (size_t i = 0; i < kKeyCommands.size(); ++i) {
        const KeyCommand& c = kKeyCommands[i];
        // The group's number is used directly as an index into both arrays, so a further group
        // needs a frame and a layout of its own, and the loops over 3 must grow with them.
        const int f = static_cast<int>(c.group);
        // The name carries the command's own index, not its place in the table: index 4 gives
        // "kbefehl(4)". The same index is the key in m_commands and the argument to RunKeyCommand,
        // so it has to be unique; a second entry with it would replace the first button in
        // m_commands.
        auto* b = commandButton(QStringLiteral("kbefehl(%1)").arg(c.index), QString::fromUtf8(c.caption), frames[f]);
        SetTag(*b, QString::fromUtf8(c.option));
        b->setFixedHeight(pixelsY(kButtonTwips));
        frameLayouts[f]->addWidget(b);
        // The fields are read when the button is clicked, so the command gets what they hold then.
        // m_run is created only further down, which works because nothing here touches it before a
        // click. The index is captured by value.
        connect(b, &QPushButton::clicked, this, [this, index = c.index] {
            RunKeyCommand(index, {m_idText->text().toStdString(), m_keytext->text().toStdString(), m_run->isChecked()},
                          m_desktop, m_dialogs, m_handover);
        });
        m_commands[c.index] = b;
    }
    // The stretch at the end takes the spare height and keeps the buttons together at the top of
    // their frame.
    for (QVBoxLayout* l : frameLayouts)
        l->addStretch(1);

    auto* options = frame(QStringLiteral("Frame3D3"), QStringLiteral("Optionen:"), lower);
    // Both radio buttons have the same parent and so exclude each other. That is why the command
    // buttons ask only m_run: if it is off, the other choice is on.
    m_run = new QRadioButton(QStringLiteral("Befehl &direkt ausführen"), options);
    m_run->setObjectName(QStringLiteral("pgpcheck(0)"));
    m_run->setAccessibleName(QStringLiteral("Befehl direkt ausführen"));
    m_run->setChecked(true);
    SetHelpContext(*m_run, topic::KeyManagement);
    m_show = new QRadioButton(QStringLiteral("PGP Befehl a&nzeigen"), options);
    m_show->setObjectName(QStringLiteral("pgpcheck(1)"));
    m_show->setAccessibleName(QStringLiteral("PGP Befehl anzeigen"));
    SetHelpContext(*m_show, topic::PgpCommand);
    auto* optionRow = new QHBoxLayout(options);
    optionRow->setContentsMargins(4, 0, 4, 2);
    optionRow->addWidget(m_run);
    optionRow->addWidget(m_show);
    optionRow->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    // The ring and general commands share the right column beside the key commands, and the
    // general frame takes the extra height. The options run below across both columns.
    right->addWidget(frames[1]);
    right->addWidget(frames[2], 1);
    auto* lowerGrid = new QGridLayout(lower);
    lowerGrid->setContentsMargins(3, 2, 3, 2);
    lowerGrid->setSpacing(2);
    lowerGrid->addWidget(frames[0], 0, 0);
    lowerGrid->addLayout(right, 0, 1);
    lowerGrid->addWidget(options, 1, 0, 1, 2);
    return lower;
}

QHBoxLayout* KeysWindow::buildBottomRow()
{
    m_help = commandButton(QStringLiteral("befehl(0)"), QStringLiteral("&Hilfe..."), this);
    m_cancel = commandButton(QStringLiteral("befehl(2)"), QStringLiteral("&Abbrechen"), this);
    // Made without a parent; the constructor's addLayout takes it over. The buttons already belong
    // to the window.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_help);
    bottom->addStretch(1);
    bottom->addWidget(m_cancel);
    return bottom;
}

// The command buttons in the order of the frames, as they are tabbed through.
std::vector<QPushButton*> KeysWindow::commandsInOrder() const
{
    // Follows the table, not the groups, so Tab goes frame by frame only while the table keeps
    // each group together. Call it only after buildCommands has filled m_commands.
    std::vector<QPushButton*> commands;
    for (const KeyCommand& c : kKeyCommands)
        commands.push_back(m_commands.at(c.index));
    return commands;
}

void KeysWindow::setButtonRoles()
{
    // No default button: Enter presses only the button that has the focus.
    setCommandButtons({m_standard, m_ringButton, m_keyButton, m_help, m_cancel}, nullptr, m_cancel);
    for (QPushButton* b : commandsInOrder()) {
        // Auto-default lets Enter press the button while it has the focus, without making it the
        // window's default.
        b->setAutoDefault(true);
        b->setDefault(false);
    }
}

void KeysWindow::setReadingOrder()
{
    // Each call places the second widget right after the first, so the links are made from front
    // to back. The chain runs through the ring and ID rows, then the command buttons, then the
    // options and the bottom row.
    QWidget* order[] = {m_standard, m_keytext, m_ringButton, m_idText, m_keyButton};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    QWidget* previous = m_keyButton;
    for (QPushButton* b : commandsInOrder()) {
        setTabOrder(previous, b);
        previous = b;
    }
    // The casts give the list one element type, which the loop needs for radio buttons and push
    // buttons together.
    for (QWidget* w : {static_cast<QWidget*>(m_run), static_cast<QWidget*>(m_show), static_cast<QWidget*>(m_help),
                       static_cast<QWidget*>(m_cancel)}) {
        setTabOrder(previous, w);
        previous = w;
    }
}

void KeysWindow::connectControls()
{
    // Puts the ring from the state back into the field. Text typed there by hand is not written to
    // the state by this window, so it is replaced.
    connect(m_standard, &QPushButton::clicked, this, [this] { m_keytext->setText(q(m_state.ringPath)); });
    connect(m_ringButton, &QPushButton::clicked, this, &KeysWindow::chooseRing);
    connect(m_keyButton, &QPushButton::clicked, this, &KeysWindow::pickKey);
    connect(m_help, &QPushButton::clicked, this, [this] { ShowHelp(m_desktop, m_helpFile, topic::KeyManagement); });
    // The open flag stays set: the key picker stays in single-selection mode.
    connect(m_cancel, &QPushButton::clicked, this, [this] { hide(); });
    OpenContextMenusWithShiftF10(*this);
}

bool KeysWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A frame's access key would go to its first button, "&P".
    if (watched == m_ringFrame && event->type() == QEvent::Shortcut) {
        // With this focus reason a line edit selects its text as it does on Tab. Returning true
        // then ends the event before the group box can pass the focus on.
        m_keytext->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return ConductedWindow::eventFilter(watched, event);
}

QPushButton* KeysWindow::befehl(int index) const
{
    // The numbers match the object names, such as "befehl(6)". Any other number gives a null
    // pointer, which the caller must expect.
    switch (index) {
    case 0: return m_help;
    case 2: return m_cancel;
    case 6: return m_standard;
    default: return nullptr;
    }
}

void KeysWindow::showFromBar()
{
    // Showing does nothing for a window that is already visible, so it is also raised and
    // activated to come out from behind others.
    show();
    raise();
    activateWindow();
}

void KeysWindow::setVisible(bool visible)
{
    // The base call has to come first, since the loop below undoes what showing the dialog sets.
    ConductedWindow::setVisible(visible);
    // Showing a dialog without a default button makes the first auto-default
    // button after the focus the default; this window has none, so Enter in
    // a field presses nothing.
    if (visible)
        for (QPushButton* b : findChildren<QPushButton*>())
            b->setDefault(false);
}

void KeysWindow::activated()
{
    // Runs on each activation, so a ring changed in the shared state meanwhile appears here, in
    // place of whatever the field held. The focus goes to the ID field only the first time; later
    // it stays where the user left it.
    m_keytext->setText(q(m_state.ringPath));
    if (!m_focused) {
        m_focused = true;
        m_idText->setFocus();
    }
}

void KeysWindow::chooseRing()
{
    // No value means that no ring was chosen, and both the state and the field stay as they are.
    const std::optional<std::string> chosen = m_dialogs.chooseRing();
    if (!chosen)
        return;
    // The path is stored in capitals, so "c:\keys\ring.pgp" becomes "C:\KEYS\RING.PGP". The field
    // is then filled from the state, so both hold the same text.
    m_state.ringPath = text::toUpper(*chosen);
    m_keytext->setText(q(m_state.ringPath));
}

void KeysWindow::pickKey()
{
    // The picker may be unset, and the button then does nothing.
    if (!m_pickKeys)
        return;
    // An empty answer keeps the ID already in the field; any other replaces it whole and
    // unchanged.
    const std::string keys = m_pickKeys();
    if (!keys.empty())
        m_idText->setText(q(keys));
}

} // namespace zifran
