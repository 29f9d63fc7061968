/*
 * Builds the fixed-size decryption dialog and turns its fields into PGP commands. The constructor
 * makes the widgets, connects them and then loads the option defaults, since the later steps use
 * the pointers the earlier ones set. Typing, dropping or choosing a file all change a field's
 * text, and the textChanged connections update the buttons and the pre-filled target from there.
 * Running and showing a command share one path, in which runDecryption lets PlanDecryption check
 * the input and passes the arguments to the CommandHandover. The buttons for viewing, starting and
 * copying a file skip that check and use the field's text directly.
 */
#include "decrypt/gui/decrypt_window.h"

#include "core/gui/panels.h"
#include "core/help_topics.h"
#include "core/program_files.h"
#include "core/stored_directory.h"
#include "decrypt/decrypt_command.h"
#include "launch/clipboard_bridge.h"
#include "launch/file_launcher.h"
#include "platform/file_system.h"
#include "platform/gui/context_menu_key.h"
#include "platform/gui/help_key.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <iterator>
#include <optional>

// Q_INIT_RESOURCE declares a function at the place where it is used, so it must stand outside
// every namespace. The constructor, which is inside zifran, therefore goes through this wrapper.
static void initDecryptQrc()
{
    Q_INIT_RESOURCE(decrypt);
}

namespace zifran {

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

// A text box in its panel; a file dropped on it goes to the window, not in as text.
QLineEdit* fieldInPanel(const QString& panelName, const QString& fieldName, const QString& label, QWidget* parent,
                        QFrame** panelOut)
{
    QLineEdit* field = FieldInPanel(panelName, fieldName, label, parent, panelOut);
    field->setAcceptDrops(false);
    return field;
}

// The one local file of a drag, if it carries exactly one.
std::optional<QString> droppedFile(const QMimeData* data)
{
    // A drag of several files is turned down as a whole, not cut down to its first file.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return std::nullopt;
    return data->urls().front().toLocalFile();
}

} // namespace

DecryptWindow::DecryptWindow(Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows, Settings settings,
                             std::string programDir)
    // A fixed dialog frame: a title, the system menu and the close box, nothing to minimise or maximise.
    : ConductedWindow(QStringLiteral("decrypt"), QStringLiteral("Entschlüsseln"),
                      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_desktop(desktop), m_handover(handover), m_settings(std::move(settings)), m_programDir(std::move(programDir))
{
    // The static initialiser runs once per process, however many windows are made. It has to
    // precede buildControls, whose picture buttons take their icons from these resources.
    static const bool resources = (initDecryptQrc(), true);
    (void)resources;
    buildControls();
    setHelp(m_desktop, file::InProgramDir(m_programDir, file::Help));
    setTaskWindow(taskWindows, TaskWindow::Decrypt);
    setAcceptDrops(true);
    OpenContextMenusWithShiftF10(*this);

    connectControls();

    // The fields start empty and have sent no textChanged yet, so the first state of the buttons
    // is set by hand.
    enableSourceButtons();
    enableTargetButtons();
    loadDecryptDefaults();

    // At 1440 twips to the inch this is about 474 by 212 pixels on a 96 dpi screen.
    setOuterSizeTwips(7104, 3180, Sizing::Fixed);
}

// The two row builders come before buildCommandRow, which passes their buttons to
// setCommandButtons along with its own. setReadingOrder comes last because it needs the widgets of
// all the builders; a button not yet made would leave it without a valid pointer.
void DecryptWindow::buildControls()
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel3D1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);

    // Rows as high as the text needs: 3180 twips hold four rows, the options
    // and the bottom buttons below a title bar.
    const int row = fontMetrics().height() + 6;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 3, 4, 3);
    panelLayout->setSpacing(1);
    buildSourceRows(panel, panelLayout, row);
    panelLayout->addStretch(1);
    buildTargetRows(panel, panelLayout, row);
    panelLayout->addStretch(1);
    panelLayout->addWidget(buildOptions(panel));
    buildCommandRow(panel, row);
    setReadingOrder();
}

// Command and picture buttons never share a number: 0, 4 and 8 are in m_button, while 1 to 3, 5 to
// 7, 9 and 10 are in m_befehl. Asking befehl() for 4 would therefore not find a button.
QPushButton* DecryptWindow::addCommand(int index, const QString& caption, Topic help, QWidget* parent)
{
    return m_befehl[index] = CommandButton(Indexed("befehl", index), caption, help, parent);
}

QPushButton* DecryptWindow::addPicture(int index, const QString& tag, const char* icon, QWidget* parent)
{
    PictureLook look;
    look.icon = QIcon(QStringLiteral(":/decrypt/icons/%1.svg").arg(QLatin1String(icon)));
    // Picture buttons have no help topic of their own, nor their parents'.
    return m_button[index] = PictureButton(Indexed("button", index), tag, topic::None, look, parent);
}

// A caption row (caption, "Ansehen", "Starten") above its field row.
void DecryptWindow::sizeFileRow(QWidget* caption, QFrame* field, int view, int start, int row)
{
    // The callers must have added both buttons already, since they are fetched by number here. One
    // fixed width for source and target keeps the two pairs in line under each other.
    caption->setFixedHeight(row);
    field->setFixedHeight(row);
    for (int i : {view, start}) {
        befehl(i)->setFixedHeight(row);
        befehl(i)->setFixedWidth(pixelsX(900));
    }
}

void DecryptWindow::buildSourceRows(QFrame* panel, QVBoxLayout* into, int row)
{
    const CaptionInset inset{.margin = 0, .indent = 3};
    // Alt and the caption's letter puts the focus into its field.
    auto* caption =
        CaptionPanel(QStringLiteral("Panel3D2(0)"), QStringLiteral("&Datei zum Entschlüsseln:"), panel, inset);
    QFrame* field = nullptr;
    m_dattext = fieldInPanel(QStringLiteral("Panel3D3(0)"), QStringLiteral("dattext"), PlainCaption(caption->text()),
                             panel, &field);
    caption->setBuddy(m_dattext);
    SetHelpContext(*m_dattext, topic::Decrypt);
    addPicture(0, QStringLiteral("Datei zum Entschlüsseln auswählen"), "datei_waehlen", panel)
        ->setFixedSize(row + 2, row);
    // Two of each caption: the name tells a screen reader which file is meant.
    addCommand(9, QStringLiteral("Ansehen"), topic::Decrypt, panel)
        ->setAccessibleName(QStringLiteral("Datei zum Entschlüsseln ansehen"));
    addCommand(6, QStringLiteral("Starten"), topic::Decrypt, panel)
        ->setAccessibleName(QStringLiteral("Datei zum Entschlüsseln starten"));
    sizeFileRow(caption, field, 9, 6, row);

    // The caption and the field get stretch 1 and so take the width that the fixed-size buttons
    // leave over.
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(2);
    captionRow->addWidget(caption, 1);
    captionRow->addWidget(befehl(9));
    captionRow->addWidget(befehl(6));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(2);
    fieldRow->addWidget(field, 1);
    fieldRow->addWidget(button(0));
    into->addLayout(captionRow);
    into->addLayout(fieldRow);
}

void DecryptWindow::buildTargetRows(QFrame* panel, QVBoxLayout* into, int row)
{
    const CaptionInset inset{.margin = 0, .indent = 3};
    auto* caption = CaptionPanel(QStringLiteral("Panel3D2(1)"), QStringLiteral("&Zieldatei (optional):"), panel, inset);
    // Made in the order Tab visits them, which is the order a screen reader goes through them.
    addPicture(8, QStringLiteral("Text aus Zieldatei in die Zwischenablage kopieren"), "in_ablage", panel)
        ->setFixedSize(row + 2, row);
    QFrame* field = nullptr;
    m_zieltext = fieldInPanel(QStringLiteral("Panel3D3(1)"), QStringLiteral("zieltext"), PlainCaption(caption->text()),
                              panel, &field);
    caption->setBuddy(m_zieltext);
    SetHelpContext(*m_zieltext, topic::Decrypt);
    addPicture(4, QStringLiteral("Zieldatei auswählen"), "ziel_waehlen", panel)->setFixedSize(row + 2, row);
    addCommand(10, QStringLiteral("Ansehen"), topic::Decrypt, panel)
        ->setAccessibleName(QStringLiteral("Zieldatei ansehen"));
    addCommand(7, QStringLiteral("Starten"), topic::Decrypt, panel)
        ->setAccessibleName(QStringLiteral("Zieldatei starten"));
    sizeFileRow(caption, field, 10, 7, row);

    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(2);
    captionRow->addWidget(caption, 1);
    captionRow->addWidget(befehl(10));
    captionRow->addWidget(befehl(7));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(2);
    fieldRow->addWidget(button(8));
    fieldRow->addWidget(field, 1);
    fieldRow->addWidget(button(4));
    into->addLayout(captionRow);
    into->addLayout(fieldRow);
}

// The index gives a box its meaning: 0 becomes PGP's letter p and 1 the letter m in
// ComposeDecryptArguments. runDecryption and loadDecryptDefaults rely on the same order, so a swap
// here must be made there too.
QGroupBox* DecryptWindow::buildOptions(QFrame* panel)
{
    auto* options = new QGroupBox(QStringLiteral("Optionen:"), panel);
    options->setObjectName(QStringLiteral("Frame3D2(1)"));
    // Access keys beside S, A, P and E of the buttons and D and Z of the fields.
    m_decheck[0] = new QCheckBox(QStringLiteral("&Originaldateiname wiederherstellen (Recover File Name)"), options);
    m_decheck[1] =
        new QCheckBox(QStringLiteral("Entschlüsselten Text nur auf dem &Bildschirm anzeigen (For Eyes only)"), options);
    auto* layout = new QVBoxLayout(options);
    layout->setContentsMargins(6, 2, 6, 3);
    layout->setSpacing(1);
    for (int i = 0; i < 2; ++i) {
        m_decheck[i]->setObjectName(QStringLiteral("decheck(%1)").arg(i));
        m_decheck[i]->setAccessibleName(PlainCaption(m_decheck[i]->text()));
        SetHelpContext(*m_decheck[i], topic::DecryptOptions);
        layout->addWidget(m_decheck[i]);
    }
    return options;
}

void DecryptWindow::buildCommandRow(QFrame* panel, int row)
{
    addCommand(5, QStringLiteral("&Standard"), topic::Settings, this);
    addCommand(2, QStringLiteral("&Abbrechen"), topic::Decrypt, this);
    addCommand(3, QStringLiteral("&PGP-Befehl..."), topic::PgpCommand, this);
    addCommand(1, QStringLiteral("&Entschlüsseln"), topic::Decrypt, this);
    setCommandButtons({befehl(1), befehl(2), befehl(3), befehl(5), befehl(6), befehl(7), befehl(9), befehl(10)},
                      befehl(1), befehl(2));
    for (int i : {1, 2, 3, 5}) {
        befehl(i)->setFixedHeight(row + 3);
        befehl(i)->setFixedWidth(pixelsX(1400));
    }

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(befehl(5));
    bottom->addStretch(1);
    bottom->addWidget(befehl(2));
    bottom->addWidget(befehl(3));
    bottom->addWidget(befehl(1));

    // Given the window as parent, this becomes the window's own layout. Only the panel stretches,
    // so spare height goes there and the bottom row keeps its place.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 3, 4, 3);
    outer->setSpacing(3);
    outer->addWidget(panel, 1);
    outer->addLayout(bottom);
}

void DecryptWindow::setReadingOrder()
{
    // Source, target, options, then the bottom row.
    QWidget* const order[] = {m_dattext,    button(0), befehl(9),  befehl(6), button(8),
                              m_zieltext,   button(4), befehl(10), befehl(7), m_decheck[0],
                              m_decheck[1], befehl(5), befehl(2),  befehl(3), befehl(1)};
    // Each call links two neighbours, so 15 widgets take 14 calls. They must run from front to
    // back, as each link builds on the one before.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void DecryptWindow::connectControls()
{
    // textChanged is also sent for setText, unlike textEdited. Files that were dropped, chosen or
    // filled in thus update the buttons just as typing does.
    connect(m_dattext, &QLineEdit::textChanged, this, &DecryptWindow::enableSourceButtons);
    connect(m_zieltext, &QLineEdit::textChanged, this, &DecryptWindow::enableTargetButtons);
    connect(m_zieltext, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_prefill.targetChanged(s(text)); });
    // With vertrag.txt filled in for vertrag.txt.pgp, a single further letter in the source
    // empties the target. A target the user gave comes back unchanged, and setText is then skipped
    // because it would move the cursor and drop the undo history.
    connect(m_dattext, &QLineEdit::textChanged, this, [this] {
        const std::string target = s(m_zieltext->text());
        if (const std::string after = m_prefill.sourceChanged(target); after != target)
            m_zieltext->setText(q(after));
    });
    // toggled is sent for a click as well as for setChecked, but only when the state really
    // changes.
    for (QCheckBox* box : m_decheck)
        connect(box, &QCheckBox::toggled, this, &DecryptWindow::applyOptionRule);
    // The filter sees the key presses of the target field before the field itself does; see
    // eventFilter.
    m_zieltext->installEventFilter(this);

    // This button and "PGP-Befehl..." differ only in the mode, so the command shown has been
    // through the same checks as the one that runs.
    connect(befehl(1), &QPushButton::clicked, this, [this] { runDecryption(HandoverMode::Run); });
    connect(befehl(2), &QPushButton::clicked, this, &DecryptWindow::cancel);
    connect(befehl(3), &QPushButton::clicked, this, [this] { runDecryption(HandoverMode::Show); });
    connect(befehl(5), &QPushButton::clicked, this, &DecryptWindow::loadDecryptDefaults);
    connect(befehl(6), &QPushButton::clicked, this, [this] { StartFile(m_desktop, path(m_dattext)); });
    connect(befehl(9), &QPushButton::clicked, this, [this] { ViewFile(m_desktop, path(m_dattext)); });
    connect(befehl(7), &QPushButton::clicked, this, [this] { StartFile(m_desktop, path(m_zieltext)); });
    connect(befehl(10), &QPushButton::clicked, this, [this] { ViewFile(m_desktop, path(m_zieltext)); });
    connect(button(0), &QPushButton::clicked, this, &DecryptWindow::chooseSource);
    connect(button(4), &QPushButton::clicked, this, &DecryptWindow::chooseTarget);
    connect(button(8), &QPushButton::clicked, this, [this] { FileToClipboard(m_desktop, path(m_zieltext)); });
}

// Only "~" is expanded here. A relative name stays relative, whereas PlanDecryption joins it to
// the current directory because PGP runs in another one.
std::string DecryptWindow::path(const QLineEdit* field) const
{
    return fs::expandHome(s(field->text()), m_desktop);
}

void DecryptWindow::showWindow()
{
    // show() does nothing for a window that is already visible, so it is also brought to the front
    // and given the focus.
    show();
    raise();
    activateWindow();
}

void DecryptWindow::runDecryption(HandoverMode mode)
{
    const DecryptFields fields{s(m_dattext->text()), s(m_zieltext->text()), m_decheck[0]->isChecked(),
                               m_decheck[1]->isChecked()};
    // The current directory and HOME are read at each press, not kept from an earlier one. Without
    // HOME an empty string is passed.
    const DecryptPlan plan =
        PlanDecryption(fields, fs::currentDirectory(), m_desktop.environment("HOME").value_or(std::string()));
    if (!plan.runs()) {
        m_desktop.messageBox(plan.message, box::Exclamation, kDecryptTitle);
        QLineEdit* field = plan.focus == DecryptPlan::Focus::Target ? m_zieltext : m_dattext;
        // While an option is ticked the target field is disabled and cannot take the focus, yet
        // its text is still checked. In that case the message alone points to the field.
        if (field->isEnabled())
            field->setFocus();
        return;
    }
    // After the composition: the name is for the steps that follow, not for this command.
    if (plan.prefill) {
        // Recorded first, because setText calls targetChanged at once; that finds the same name
        // and keeps it marked as filled in. From then on the field is no longer empty, so a second
        // press for the same source checks this name as a target and passes it with "-o".
        m_prefill.filled(*plan.prefill);
        m_zieltext->setText(q(*plan.prefill));
    }
    m_handover.handOver(mode, plan.arguments);
}

// Serves both the constructor and the "Standard" button. Settings are read from the file each
// time, so the button brings back what is stored now, not what was stored when the window was
// made.
void DecryptWindow::loadDecryptDefaults()
{
    // Every value other than 0 ticks the box, not just the -1 that stands for on.
    m_decheck[0]->setChecked(m_settings.read(setting::RecoverFileNames) != 0);
    m_decheck[1]->setChecked(m_settings.read(setting::ForEyesOnly) != 0);
    // Called directly because setChecked sends no signal when a box already has the wanted state;
    // with both options off in a new window, nothing else would apply the rule.
    applyOptionRule();
}

void DecryptWindow::chooseSource()
{
    FileDialogRequest request;
    request.title = "Datei zum Entschlüsseln auswählen";
    // Captions and patterns alternate, separated by "|"; several patterns for one caption are
    // separated by ";".
    request.filter = "PGP Dateien|*.pgp;*.as*|Alle Dateien (*.*)|*.*|GnuPG Dateien (*.gpg)|*.gpg";
    request.initialName = "*.pgp;*.as*";
    request.helpContext = value(topic::Decrypt);
    request.fileMustExist = true;
    // The dialog starts there; the process's current directory stays as it is.
    if (!StartInStoredDirectory(m_desktop, m_settings.read(setting::DecryptDir), request))
        return;
    // No name comes back when the user cancels, and the field then keeps its text. A chosen name
    // replaces it and, through textChanged, also clears a target that was filled in for the
    // earlier source.
    if (const std::optional<std::string> name = m_desktop.openFileDialog(request))
        m_dattext->setText(q(*name));
}

void DecryptWindow::chooseTarget()
{
    // Unlike chooseSource, this sets no starting directory from the settings.
    FileDialogRequest request;
    request.title = "Zieldatei auswählen / eingeben (optional)";
    request.filter =
        "Alle Dateien (*.*)|*.*|Textdateien (*.txt)|*.txt|Dokumente (*.doc)|*.doc|ASCII Dateien (*.asc)|*.asc";
    request.initialName = "*.*";
    request.helpContext = value(topic::Decrypt);
    // The question about overwriting belongs to the dialog; a target typed into the field does not
    // pass through it.
    request.confirmOverwrite = true;
    if (const std::optional<std::string> name = m_desktop.saveFileDialog(request))
        m_zieltext->setText(q(*name));
}

void DecryptWindow::cancel()
{
    // Clearing the source already removes a target that was filled in for it. The second call is
    // needed for a target the user gave, which sourceChanged leaves alone.
    m_dattext->clear();
    m_zieltext->clear();
    hideTask();
}

void DecryptWindow::enableSourceButtons()
{
    // Any text is enough here. Whether it names a usable file is only checked when the command is
    // run or shown, so typing causes no file access.
    const bool source = !m_dattext->text().isEmpty();
    for (int i : {1, 3, 6, 9})
        befehl(i)->setEnabled(source);
}

void DecryptWindow::enableTargetButtons()
{
    const bool target = !m_zieltext->text().isEmpty();
    befehl(7)->setEnabled(target);
    befehl(10)->setEnabled(target);
}

// Recovering the original name or showing the text on the screen leaves no target to choose, so
// either option disables the field and its selection button. Once both are off, the buttons for
// viewing and starting the target depend on its text again.
void DecryptWindow::applyOptionRule()
{
    // The target keeps its text while disabled, and is still used.
    const bool option = m_decheck[0]->isChecked() || m_decheck[1]->isChecked();
    m_zieltext->setEnabled(!option);
    button(4)->setEnabled(!option);
    const bool target = !option && !m_zieltext->text().isEmpty();
    befehl(7)->setEnabled(target);
    befehl(10)->setEnabled(target);
}

bool DecryptWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the target field acts as "Entschlüsseln" and Escape as "Abbrechen". Returning true
    // ends the handling of the key here, so neither the field nor the window acts on it a second
    // time.
    if (watched == m_zieltext && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (befehl(1)->isEnabled())
                befehl(1)->click();
            // Enter is also swallowed while the button is disabled, that is, as long as there is
            // no source.
            return true;
        }
        if (key == Qt::Key_Escape) {
            befehl(2)->click();
            return true;
        }
    }
    // Other keys and events must go on to the base class, or the field could not be typed in.
    return ConductedWindow::eventFilter(watched, event);
}

void DecryptWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the drop only to a widget that accepted the drag on entry, so without this
    // dropEvent would not be called.
    if (droppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void DecryptWindow::dropEvent(QDropEvent* event)
{
    // The file replaces the whole source text. As with typing, textChanged then enables the
    // buttons and empties a target filled in for the earlier source.
    if (const std::optional<QString> file = droppedFile(event->mimeData())) {
        m_dattext->setText(*file);
        event->acceptProposedAction();
    }
}

} // namespace zifran
