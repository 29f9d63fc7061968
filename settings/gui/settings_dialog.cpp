/*
 * Shows the settings as a window of framed options and check boxes and carries their values to and
 * from the stored settings. The constructor creates the controls and connects them last;
 * loadSettingsDialog fills them and brings the window up. User changes arrive as toggled signals,
 * and changed() then enables the button m_befehl[3]. On saving, choices() reads the controls back,
 * and saveSettings passes them on with two things no control shows: the directories in m_pending
 * and the flag m_relayout. A control is known by its index in its array, which often differs from
 * its place on the screen.
 */
#include "settings/gui/settings_dialog.h"

#include "core/gui/panels.h"
#include "core/help.h"
#include "core/help_topics.h"
#include "platform/gui/help_key.h"
#include "platform/gui/twips.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zifran {

namespace {
// An & in a caption marks the Alt letter and is not meant to be read out: "&OK" becomes "OK".
// Works on a copy, since remove() changes the string it is called on.
QString plain(const QString& caption)
{
    QString s = caption;
    return s.remove(QLatin1Char('&'));
}

// A raised 3-D panel holding one titled frame.
QGroupBox* framedPanel(QWidget* parent, const QString& panelName, const QString& frameName, const QString& title,
                       QVBoxLayout* into)
{
    // The panel belongs to `parent` and the frame to the panel, so Qt deletes them with the
    // window. Only the inner frame is returned, for the caller to give it a layout; the panel is
    // already placed in `into`.
    auto* panel = new QFrame(parent);
    panel->setObjectName(panelName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(3, 0, 3, 2);
    auto* frame = new QGroupBox(title, panel);
    frame->setObjectName(frameName);
    layout->addWidget(frame);
    into->addWidget(panel);
    return frame;
}

// Unlike framedPanel, this adds the frame to no layout; the caller has to do that.
QGroupBox* frameIn(QWidget* panel, const QString& name, const QString& title)
{
    auto* frame = new QGroupBox(title, panel);
    frame->setObjectName(name);
    return frame;
}

// Makes a check box or an option with its object name, accessible name and help topic in one step,
// so that the frame builders cannot forget one of them. The caller still has to add it to a
// layout.
template <typename Control>
Control* control(QWidget* parent, const QString& name, const QString& caption, Topic help)
{
    auto* c = new Control(caption, parent);
    c->setObjectName(name);
    c->setAccessibleName(plain(caption));
    SetHelpContext(*c, help);
    return c;
}

} // namespace

SettingsDialog::SettingsDialog(const AppState& state, const Settings& settings, Desktop& desktop,
                               TooltipSwitch& tooltips, TaskWindows& taskWindows, std::function<void()> arrangeBar,
                               std::string helpFile)
    : ConductedWindow(QStringLiteral("Einstell"), QStringLiteral("Grundeinstellungen"),
                      Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_state(state), m_settings(settings), m_desktop(desktop), m_taskWindows(taskWindows), m_helpFile(helpFile),
      m_target(settings, state.pgpDir, state.programDir, desktop, tooltips, std::move(arrangeBar))
{
    // Creates the controls that loadSettingsDialog, choices and the click handlers use without a
    // null check.
    build();
    // m_helpFile took its copy in the initializer list, so the parameter can be moved away here,
    // but not used after this line.
    setHelp(m_desktop, std::move(helpFile));
    setTaskWindow(taskWindows, TaskWindow::Settings);

    setOuterSizeTwips(7104, 5424, Sizing::Fixed);
}

void SettingsDialog::build()
{
    auto* root = new QVBoxLayout(this);
    // Keeps the layout from forcing its own minimum size on the window, whose size the constructor
    // fixes.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(3);

    // Created in tab order: frame by frame, top to bottom, then the bottom row.
    buildEncryptFrame(root);
    buildDecryptFrame(root);
    buildPgpFrame(root);
    buildLowerPanel(root);
    buildCommandRow(root);
    // Comes last because it goes through all the arrays and needs each control in them to exist.
    connectControls();
}

void SettingsDialog::buildEncryptFrame(QVBoxLayout* root)
{
    QGroupBox* encrypt = framedPanel(this, QStringLiteral("encryptrahmen"), QStringLiteral("Frame3D1"),
                                     QStringLiteral("Verschlüsselung:"), root);
    auto* encryptGrid = new QGridLayout(encrypt);
    encryptGrid->setContentsMargins(6, 0, 6, 2);
    encryptGrid->setVerticalSpacing(1);
    encryptGrid->setHorizontalSpacing(8);
    // Every option and box has an Alt letter of its own in the whole dialog.
    const char* methods[] = {"&RSA Verschlüsselung", "&Idea (tm) Verschlüsselung (konventionell)",
                             "&Unverschlüsselter ASCII-Text mit Signatur"};
    for (int i = 0; i < 3; ++i) {
        m_enoption[i] = control<QRadioButton>(encrypt, Indexed("enoption", i), QString::fromUtf8(methods[i]),
                                              topic::EncryptOptions);
        encryptGrid->addWidget(m_enoption[i], i, 0);
    }
    // The number is the index of the box, the position in this list its row. Rows can therefore be
    // reordered freely, but the numbers must stay, since choices() reads signing from 2, armour
    // from 1 and wiping from 0.
    const std::pair<int, const char*> encryptChecks[] = {
        {2, "mit &Signatur"}, {1, "AS&CII Armor Datei"}, {0, "&Klartext löschen (Wipe Files)"}};
    // The button shares the top row with the short "mit Signatur"; the longer
    // boxes below reach under it.
    for (int row = 0; row < 3; ++row) {
        const auto [i, caption] = encryptChecks[row];
        m_encheck[i] =
            control<QCheckBox>(encrypt, Indexed("encheck", i), QString::fromUtf8(caption), topic::EncryptOptions);
        encryptGrid->addWidget(m_encheck[i], row, 1, 1, row == 0 ? 1 : 2);
    }
    m_befehl[4] = CommandButton(Indexed("befehl", 4), QStringLiteral("Verzeichnis..."), topic::EncryptOptions, encrypt);
    // Two buttons of that caption: the name says which directory.
    m_befehl[4]->setAccessibleName(QStringLiteral("Verzeichnis zum Verschlüsseln"));
    m_befehl[4]->setAccessibleDescription(
        QStringLiteral("Standardverzeichnis für die Dateiauswahl im Fenster Verschlüsseln angeben"));
    encryptGrid->addWidget(m_befehl[4], 0, 2, Qt::AlignRight);
    // Column 1 takes the spare width, which keeps the button in column 2 at the right edge.
    encryptGrid->setColumnStretch(1, 1);
}

void SettingsDialog::buildDecryptFrame(QVBoxLayout* root)
{
    QGroupBox* decrypt =
        framedPanel(this, QStringLiteral("Panel3D1"), Indexed("Frame3D2", 1), QStringLiteral("Entschlüsselung:"), root);
    auto* decryptGrid = new QGridLayout(decrypt);
    decryptGrid->setContentsMargins(6, 0, 6, 2);
    decryptGrid->setVerticalSpacing(1);
    const char* decryptChecks[] = {"Originaldateiname &wiederherstellen (Recover File Name)",
                                   "&Entschlüsselten Text nur auf dem Bildschirm anzeigen (For Eyes only)"};
    for (int i = 0; i < 2; ++i) {
        m_decheck[i] = control<QCheckBox>(decrypt, Indexed("decheck", i), QString::fromUtf8(decryptChecks[i]),
                                          topic::DecryptOptions);
        // The first box leaves column 1 of its row to the button; the second spans both columns
        // and runs on below it.
        decryptGrid->addWidget(m_decheck[i], i, 0, 1, i == 0 ? 1 : 2);
    }
    m_befehl[5] = CommandButton(Indexed("befehl", 5), QStringLiteral("Verzeichnis..."), topic::DecryptOptions, decrypt);
    m_befehl[5]->setAccessibleName(QStringLiteral("Verzeichnis zum Entschlüsseln"));
    m_befehl[5]->setAccessibleDescription(
        QStringLiteral("Standardverzeichnis für die Dateiauswahl im Fenster Entschlüsseln angeben"));
    decryptGrid->addWidget(m_befehl[5], 0, 1, Qt::AlignRight);
    decryptGrid->setColumnStretch(0, 1);
}

void SettingsDialog::buildPgpFrame(QVBoxLayout* root)
{
    QGroupBox* pgp = framedPanel(this, Indexed("Panel3D2", 0), Indexed("Frame3D2", 0), QStringLiteral("PGP:"), root);
    auto* pgpRows = new QVBoxLayout(pgp);
    pgpRows->setContentsMargins(6, 0, 6, 2);
    pgpRows->setSpacing(1);
    // Index 3 is shown above index 2. choices() and loadSettingsDialog go by the index: 3 is the
    // German messages, 2 the list of recipients.
    const std::pair<int, const char*> pgpChecks[] = {
        {0, "&Mantra während der Eingabe am Bildschirm zeigen (Showpass)"},
        {1, "&Detaillierte PGP Meldungen anzeigen (Verbose)"},
        {3, "Deutsche Meldungen in &PGP aktivieren (nicht immer möglich)"},
        {2, "Mehrere Empfänger in Datei zusammen&fassen (erst ab PGP 2.6.3 möglich)"}};
    for (const auto& [i, caption] : pgpChecks) {
        m_gcheck[i] = control<QCheckBox>(pgp, Indexed("gcheck", i), QString::fromUtf8(caption), topic::PgpOptions);
        pgpRows->addWidget(m_gcheck[i]);
    }
}

// Builds its panel by hand, because framedPanel puts a single frame into a panel and this one
// holds two side by side.
void SettingsDialog::buildLowerPanel(QVBoxLayout* root)
{
    auto* lower = new QFrame(this);
    lower->setObjectName(Indexed("Panel3D2", 1));
    lower->setFrameStyle(QFrame::Panel | QFrame::Raised);
    lower->setAutoFillBackground(true);
    auto* lowerRow = new QHBoxLayout(lower);
    lowerRow->setContentsMargins(3, 0, 3, 2);
    root->addWidget(lower);
    // With a stretch of 1 against 0, this frame takes the spare width. It is also created before
    // the position frame, which puts its boxes first in the tab order.
    lowerRow->addWidget(buildOwnFrame(lower), 1);
    lowerRow->addWidget(buildPositionFrame(lower));
}

QGroupBox* SettingsDialog::buildOwnFrame(QWidget* lower)
{
    QGroupBox* own = frameIn(lower, Indexed("Frame3D2", 3), QStringLiteral("Zifran:"));
    auto* ownRows = new QVBoxLayout(own);
    ownRows->setContentsMargins(6, 0, 6, 2);
    ownRows->setSpacing(1);
    m_tipCheck =
        control<QCheckBox>(own, QStringLiteral("TipCheck"), QStringLiteral("&Tips zeigen"), topic::ZifranOptions);
    m_pgpcheck = control<QCheckBox>(own, QStringLiteral("pgpcheck"),
                                    QString::fromUtf8("Meldung vor 'Schlüsselbund &neu lesen'"), topic::ZifranOptions);
    ownRows->addWidget(m_tipCheck);
    ownRows->addWidget(m_pgpcheck);
    // Takes up the spare height, so that the two boxes stay together at the top when the frame
    // beside them is taller.
    ownRows->addStretch();
    return own;
}

QGroupBox* SettingsDialog::buildPositionFrame(QWidget* lower)
{
    QGroupBox* position = frameIn(lower, Indexed("Frame3D2", 4), QStringLiteral("Position:"));
    auto* positionRow = new QHBoxLayout(position);
    positionRow->setContentsMargins(6, 0, 6, 2);
    // A parent of their own: Qt counts every option below one parent, the
    // corners' included, as one group, and Tab would then skip the corners.
    auto* orientationGroup = new QWidget(position);
    orientationGroup->setAccessibleName(QStringLiteral("Ausrichtung der Leiste"));
    auto* orientation = new QVBoxLayout(orientationGroup);
    orientation->setContentsMargins(0, 0, 0, 0);
    orientation->setSpacing(1);
    const char* orientations[] = {"Hori&zontal", "&Vertikal"};
    for (int i = 0; i < 2; ++i) {
        m_richtOption[i] = control<QRadioButton>(orientationGroup, Indexed("richtOption", i),
                                                 QString::fromLatin1(orientations[i]), topic::ZifranOptions);
        orientation->addWidget(m_richtOption[i]);
    }
    orientation->addStretch();
    positionRow->addWidget(orientationGroup);

    // A small screen with one option in each corner.
    auto* picture = new QFrame(position);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setFrameStyle(QFrame::Box | QFrame::Plain);
    picture->setAutoFillBackground(true);
    QPalette screen = picture->palette();
    screen.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
    picture->setPalette(screen);
    const QSize pictureSize(pixelsX(960), pixelsY(600));
    // The corner options are placed by coordinates worked out from this size, with no layout to
    // move them later, so the picture must not change its size.
    picture->setFixedSize(pictureSize);
    // Clockwise from the top left. The points in `at` below follow the same order, and the index
    // is what is stored as the corner, so the two lists must be changed together.
    const char* corners[] = {"Leiste in der Ecke oben links", "Leiste in der Ecke oben rechts",
                             "Leiste in der Ecke unten rechts", "Leiste in der Ecke unten links"};
    for (int i = 0; i < 4; ++i) {
        // Has no caption, so it is not made by control(), which would derive an empty accessible
        // name from it.
        auto* option = new QRadioButton(picture);
        option->setObjectName(Indexed("eckeoption", i));
        option->setAccessibleName(QString::fromUtf8(corners[i]));
        SetHelpContext(*option, topic::ZifranOptions);
        // Without a layout nothing else sizes the option, and `right` and `bottom` need its final
        // width and height. In a picture 64 pixels wide, an option of 16 gets right = 64 - 16 - 2
        // = 46, which leaves a margin of two pixels as on the left.
        option->setFixedSize(option->sizeHint());
        const int right = pictureSize.width() - option->width() - 2;
        const int bottom = pictureSize.height() - option->height() - 2;
        const QPoint at[] = {{2, 2}, {right, 2}, {right, bottom}, {2, bottom}};
        option->move(at[i]);
        m_eckeoption[i] = option;
    }
    positionRow->addWidget(picture, 0, Qt::AlignVCenter);
    return position;
}

void SettingsDialog::buildCommandRow(QVBoxLayout* root)
{
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Shown in the order 0, 2, 1, 3; befehlClicked chooses the action by the index, not by the
    // place in the row.
    const std::pair<int, const char*> bottomRow[] = {
        {0, "&Hilfe..."}, {2, "&OK"}, {1, "&Abbrechen"}, {3, "&Übernehmen"}};
    for (const auto& [i, caption] : bottomRow) {
        m_befehl[i] = CommandButton(Indexed("befehl", i), QString::fromUtf8(caption), topic::Settings, this);
        buttons->addWidget(m_befehl[i]);
    }
    root->addLayout(buttons);

    // Includes the two directory buttons, so the encrypt and decrypt frames must have been built
    // before this row.
    setCommandButtons({m_befehl[0], m_befehl[2], m_befehl[1], m_befehl[3], m_befehl[4], m_befehl[5]}, m_befehl[2],
                      m_befehl[1]);
}

void SettingsDialog::connectControls()
{
    // `i` is captured by value, so each button keeps its own index after the loop has ended.
    for (int i = 0; i < 6; ++i)
        connect(m_befehl[i], &QPushButton::clicked, this, [this, i] { befehlClicked(i); });
    // On the change of state, whoever makes it: mouse, keyboard, assistive technology or code.
    auto onSelected = [this](void (SettingsDialog::*handler)()) {
        // Choosing another option toggles two of them, the old one off and the new one on. Only
        // the one going on calls the handler, so a choice is handled once. The handler is captured
        // by value because the slot outlives this method.
        return [this, handler](bool on) {
            if (on)
                (this->*handler)();
        };
    };
    // Tab enters an option group at its chosen option (Qt would take the first
    // one until the group has had the focus once).
    auto tabToChosen = [this](auto& group) {
        // `group` refers to a member array, not to a local, so the reference stays good as long as
        // the dialog that receives the signal.
        for (QRadioButton* o : group)
            connect(o, &QRadioButton::toggled, this, [&group](bool on) {
                if (!on)
                    return;
                // StrongFocus accepts Tab and click, ClickFocus the click alone. That leaves the
                // chosen option as the one Tab stop of its group.
                for (QRadioButton* other : group)
                    other->setFocusPolicy(other->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
            });
    };
    tabToChosen(m_enoption);
    tabToChosen(m_richtOption);
    tabToChosen(m_eckeoption);
    for (QRadioButton* o : m_enoption)
        connect(o, &QRadioButton::toggled, this, onSelected(&SettingsDialog::methodClicked));
    for (QRadioButton* o : m_richtOption)
        connect(o, &QRadioButton::toggled, this, onSelected(&SettingsDialog::layoutClicked));
    for (QRadioButton* o : m_eckeoption)
        connect(o, &QRadioButton::toggled, this, onSelected(&SettingsDialog::layoutClicked));
    for (QCheckBox* c : {m_encheck[0], m_encheck[1], m_encheck[2], m_decheck[0], m_decheck[1], m_gcheck[0], m_gcheck[1],
                         m_gcheck[2], m_gcheck[3], m_tipCheck, m_pgpcheck})
        connect(c, &QCheckBox::toggled, this, &SettingsDialog::changed);
}

// Marks the form as having something to save. Loading and saving disable the button again.
void SettingsDialog::changed()
{
    m_befehl[3]->setEnabled(true);
}

void SettingsDialog::methodClicked()
{
    changed();
    // Clear-signed text is always signed and armoured.
    const bool clearSigned = m_enoption[2]->isChecked();
    // The boxes are ticked but never unticked here. Leaving the clear-signed option makes them
    // usable again and keeps them ticked, whatever they were before.
    for (QCheckBox* c : {m_encheck[2], m_encheck[1]}) {
        if (clearSigned)
            c->setChecked(true);
        c->setEnabled(!clearSigned);
    }
}

void SettingsDialog::layoutClicked()
{
    // The bar reads orientation and corner together, so either one moves it.
    changed();
    // Stays set until saveSettings has passed it on, even if the old position is chosen again in
    // between.
    m_relayout = true;
}

void SettingsDialog::loadSettingsDialog()
{
    const SettingsChoices c = LoadSettingsChoices(m_settings, m_state.pgpDir);
    auto tick = [this](QCheckBox* box, bool on) {
        box->setChecked(on);
        changed();
    };
    // The stored numbers are used as array indexes without a check: encrypt must be 0 to 2,
    // orientation 0 or 1, corner 0 to 3.
    m_enoption[c.encrypt]->setChecked(true);
    // Called directly because toggled is sent only when the state changes. If this option was
    // already on, no signal comes, and the two dependent boxes still need their enabled state.
    methodClicked();
    // After methodClicked, so that the stored values have the last word on the two boxes it may
    // have ticked.
    tick(m_encheck[2], c.sign);
    tick(m_encheck[0], c.wipeFiles);
    tick(m_encheck[1], c.armorAscii);
    tick(m_decheck[0], c.recoverFileNames);
    tick(m_decheck[1], c.forEyesOnly);
    tick(m_gcheck[0], c.showPass);
    tick(m_gcheck[1], c.verbose);
    tick(m_gcheck[3], c.german);
    tick(m_gcheck[2], c.recipientsList);
    tick(m_tipCheck, c.tips);
    tick(m_pgpcheck, c.noticeBeforeReading);
    m_richtOption[c.orientation]->setChecked(true);
    // Direct for the same reason as methodClicked above. It also sets m_relayout, so the first
    // save after loading passes true even when the position was left alone.
    layoutClicked();
    m_eckeoption[c.corner]->setChecked(true);
    layoutClicked();
    // Must follow all the steps above, as they enable the button through changed(). Freshly loaded
    // values leave nothing to save.
    m_befehl[3]->setEnabled(false);
    show();
    raise();
    activateWindow();
}

SettingsChoices SettingsDialog::choices() const
{
    // The index of the checked option, or 0 when none is checked, so the result is a valid index
    // in either case.
    auto firstOn = [](const auto& options) {
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i]->isChecked())
                return static_cast<int>(i);
        return 0;
    };
    SettingsChoices c;
    c.encrypt = firstOn(m_enoption);
    c.wipeFiles = m_encheck[0]->isChecked();
    c.armorAscii = m_encheck[1]->isChecked();
    c.sign = m_encheck[2]->isChecked();
    c.recoverFileNames = m_decheck[0]->isChecked();
    c.forEyesOnly = m_decheck[1]->isChecked();
    c.showPass = m_gcheck[0]->isChecked();
    c.verbose = m_gcheck[1]->isChecked();
    c.recipientsList = m_gcheck[2]->isChecked();
    c.german = m_gcheck[3]->isChecked();
    c.tips = m_tipCheck->isChecked();
    c.noticeBeforeReading = m_pgpcheck->isChecked();
    c.orientation = firstOn(m_richtOption);
    c.corner = firstOn(m_eckeoption);
    return c;
}

void SettingsDialog::saveSettings()
{
    zifran::SaveSettings(choices(), m_pending, m_relayout, m_state.pgpDir, m_target);
    // Cleared only after the call has read it. A second save passes false unless layoutClicked has
    // run in between.
    m_relayout = false;
}

void SettingsDialog::askDirectory(DirectoryKind which)
{
    // A reference into m_pending, so that whatever AskDefaultDirectory writes to it is there when
    // saveSettings passes m_pending on. Only a true result counts as a change.
    std::string& pending = which == DirectoryKind::Encrypt ? m_pending.encrypt : m_pending.decrypt;
    if (AskDefaultDirectory(which, m_settings, m_desktop, pending))
        changed();
}

void SettingsDialog::befehlClicked(int index)
{
    m_taskWindows.setOpen(TaskWindow::Settings, false);
    switch (index) {
    case 0: ShowHelp(m_desktop, m_helpFile, topic::Settings); break;
    // Hides the window without saving. The controls keep their unsaved values until
    // loadSettingsDialog fills them again.
    case 1: hideTask(); break;
    case 2:
        m_befehl[3]->setEnabled(false);
        saveSettings();
        hideTask();
        break;
    case 3:
        // Saves like case 2 but leaves the window open; the button stays disabled until the next
        // change.
        m_befehl[3]->setEnabled(false);
        saveSettings();
        break;
    case 4: askDirectory(DirectoryKind::Encrypt); break;
    case 5: askDirectory(DirectoryKind::Decrypt); break;
    default: break;
    }
}

} // namespace zifran
