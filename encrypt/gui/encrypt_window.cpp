/*
 * Gathers a file, recipients and options for PGP and passes them as one EncryptChoices to
 * RunEncryption, which checks them and hands the command over. Text changes run through
 * fileChanged or updateEncryptButtons and method changes through selectMethod, so the enabling
 * rules hold whether the user or the code made the change. Files come in by typing, dialog, drop,
 * setFile or the clipboard, and all of these end in the text of m_dattext. For the clipboard's
 * transfer file, encrypt() also prepares a callback that puts PGP's armoured result back into the
 * clipboard once the run has ended.
 */
#include "encrypt/gui/encrypt_window.h"

#include "core/gui/panels.h"
#include "core/help_topics.h"
#include "core/program_files.h"
#include "core/stored_directory.h"
#include "launch/clipboard_bridge.h"
#include "launch/file_launcher.h"
#include "platform/file_system.h"
#include "platform/gui/context_menu_key.h"
#include "platform/gui/help_key.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"

#include <QCheckBox>
#include <QCursor>
#include <QPointer>
#include <QToolTip>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and would not
// link from inside zifran.
static void initEncryptQrc()
{
    Q_INIT_RESOURCE(encrypt);
}

namespace zifran {

namespace {

// The icon name is looked up in the compiled-in resources, so initEncryptQrc must have run before
// the first call. Sizes are in twips, 1440 to the inch: at 96 dpi the icon's 300 become 20 pixels
// and the button's 390 become 26.
QPushButton* pictureButton(int index, const char* tag, const char* icon, QWidget* parent)
{
    PictureLook look;
    look.icon = QIcon(QStringLiteral(":/encrypt/icons/%1.svg").arg(QLatin1String(icon)));
    look.iconSize = QSize(pixelsX(300), pixelsY(300));
    look.size = QSize(pixelsX(390), pixelsY(390));
    auto* b = PictureButton(Indexed("button", index), QString::fromUtf8(tag), topic::Encrypt, look, parent);
    // Qt makes push buttons in a dialog autoDefault, and Enter would then press a picture button
    // that has the focus.
    b->setAutoDefault(false);
    return b;
}

QPushButton* commandButton(int index, const QString& caption, Topic help, QWidget* parent)
{
    return CommandButton(Indexed("befehl", index), caption, help, parent);
}

// Long enough to be read once the console has closed.
constexpr int kResultTipMs = 10000;

// A field of blanks is not empty.
bool isEmptyField(const QLineEdit* field)
{
    return field->text().isEmpty();
}

} // namespace

// The controls must exist before the defaults are loaded, because loading sets radio buttons and
// boxes through their pointers. An empty pickKeys is allowed; the recipients button then does
// nothing.
EncryptWindow::EncryptWindow(Desktop& desktop, Settings settings, CommandHandover& handover, TaskWindows& taskWindows,
                             std::string programDir, KeyPicker pickKeys)
    : ConductedWindow(QStringLiteral("encrypt"), QStringLiteral("Verschlüsseln"),
                      Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_desktop(desktop), m_settings(std::move(settings)), m_handover(handover), m_programDir(std::move(programDir)),
      m_pickKeys(std::move(pickKeys))
{
    // The comma expression registers the icons once per process, however many windows are made,
    // and does so before build() loads the first of them.
    static const bool resources = (initEncryptQrc(), true);
    (void)resources;
    build();
    // Uses the member, since the parameter programDir has already been moved from; the same goes
    // for settings and pickKeys.
    setHelp(m_desktop, file::InProgramDir(m_programDir, file::Help));
    SetHelpContext(*this, topic::Encrypt);
    setTaskWindow(taskWindows, TaskWindow::Encrypt);
    setAcceptDrops(true);
    OpenContextMenusWithShiftF10(*this);

    setOuterSizeTwips(7104, 3432, Sizing::Fixed);

    loadEncryptDefaults();
    // No textChanged has fired yet, so the buttons that depend on an empty file field are set by
    // hand here.
    fileChanged();
}

// The order matters: buildCommandRow registers m_start and m_view, which buildFileRows makes, and
// setReadingOrder and connectControls need every control to exist. The options go below the two
// field rows, across all five grid columns.
void EncryptWindow::build()
{
    auto* rahmen = new QFrame(this);
    rahmen->setObjectName(QStringLiteral("encryptrahmen"));
    rahmen->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QGridLayout* grid = buildFileRows(rahmen);
    grid->addWidget(buildOptions(rahmen), 2, 0, 1, 5);
    buildCommandRow(rahmen);
    setReadingOrder();
    connectControls();
}

// Makes the frame's grid and returns it so that build() can add the options in row 2. The panels
// around the fields come back through the last argument of FieldInPanel, because the grid takes
// the panels and not the fields themselves.
QGridLayout* EncryptWindow::buildFileRows(QFrame* rahmen)
{
    // Alt and the caption's letter puts the focus into its field.
    const QString fileCaption = QStringLiteral("&Datei zum Verschlüsseln:");
    const QString recipientsCaption = QStringLiteral("&Empfänger (Name oder ID):");
    // Made in the order they stand, which is the order a screen reader goes through them.
    QFrame* filePanel = nullptr;
    QFrame* recipientsPanel = nullptr;
    auto* fileLabel = CaptionPanel(QStringLiteral("Panel3D2(0)"), fileCaption, rahmen);
    m_dattext = FieldInPanel(QStringLiteral("Panel3D3(0)"), QStringLiteral("dattext"), PlainCaption(fileCaption),
                             rahmen, &filePanel);
    m_chooseFile = pictureButton(13, "Datei zum Verschlüsseln auswählen", "datei", rahmen);
    m_clipboard = pictureButton(3, "Text aus Zwischenablage in Datei schreiben", "ablage", rahmen);
    m_start = commandButton(1, QStringLiteral("Starten"), topic::Encrypt, rahmen);
    auto* recipientsLabel = CaptionPanel(QStringLiteral("Panel3D2(1)"), recipientsCaption, rahmen);
    m_idtext = FieldInPanel(QStringLiteral("Panel3D3(1)"), QStringLiteral("idtext"), PlainCaption(recipientsCaption),
                            rahmen, &recipientsPanel);
    m_recipients = pictureButton(0, "Empfänger auswählen", "empfaenger", rahmen);
    m_view = commandButton(4, QStringLiteral("Ansehen"), topic::Encrypt, rahmen);
    // Heard away from the row they sit in: which file they open.
    m_start->setAccessibleName(QStringLiteral("Datei zum Verschlüsseln starten"));
    m_view->setAccessibleName(QStringLiteral("Datei zum Verschlüsseln ansehen"));
    fileLabel->setBuddy(m_dattext);
    recipientsLabel->setBuddy(m_idtext);
    SetHelpContext(*m_dattext, topic::Encrypt);
    SetHelpContext(*m_idtext, topic::Encrypt);
    // Drops of files land on the window, whichever field is under the mouse.
    for (QLineEdit* field : {m_dattext, m_idtext})
        field->installEventFilter(this);

    auto* grid = new QGridLayout(rahmen);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(4);
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(filePanel, 0, 1);
    grid->addWidget(m_chooseFile, 0, 2);
    grid->addWidget(m_clipboard, 0, 3);
    grid->addWidget(m_start, 0, 4);
    grid->addWidget(recipientsLabel, 1, 0);
    grid->addWidget(recipientsPanel, 1, 1);
    grid->addWidget(m_recipients, 1, 2);
    // Column 3 stays empty in this row, so that "Ansehen" lines up under "Starten".
    grid->addWidget(m_view, 1, 4);
    // Extra width goes to the fields, and extra height to the options in row 2.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return grid;
}

// The index of a radio button is the method number used in EncryptChoices and in the stored
// setting. The boxes are 0 wipe, 1 armour and 2 signature; that numbering differs from their order
// on screen, so use the index and not the position when changing them.
QGroupBox* EncryptWindow::buildOptions(QFrame* rahmen)
{
    auto* options = new QGroupBox(QStringLiteral("Optionen:"), rahmen);
    options->setObjectName(QStringLiteral("Frame3D1"));
    // Access keys unique in the window, beside V, P, A and S of the buttons
    // and D and E of the fields.
    const char* const optionCaptions[3] = {"&RSA Verschlüsselung", "&Idea (tm) Verschlüsselung (konventionell)",
                                           "&Unverschlüsselter ASCII-Text mit Signatur"};
    const char* const checkCaptions[3] = {"&Klartext löschen (Wipe Files)", "ASCII Ar&mor Datei", "mit Si&gnatur"};
    for (int i = 0; i < 3; ++i) {
        auto* option = new QRadioButton(QString::fromUtf8(optionCaptions[i]), options);
        option->setObjectName(QStringLiteral("KOption(%1)").arg(i));
        option->setAccessibleName(PlainCaption(option->text()));
        SetHelpContext(*option, topic::EncryptOptions);
        // Whoever selects it: the mouse, the keyboard, assistive technology or code.
        connect(option, &QRadioButton::toggled, this, [this, i](bool on) {
            // A change of method toggles two buttons. Going from 0 to 2, button 0 reports false
            // and is ignored, and button 2 reports true and selects method 2.
            if (on)
                selectMethod(i);
        });
        m_kOption[static_cast<size_t>(i)] = option;
    }
    // Top down as they stand: armour, signature, wipe.
    for (int i : {1, 2, 0}) {
        auto* check = new QCheckBox(QString::fromUtf8(checkCaptions[i]), options);
        check->setObjectName(QStringLiteral("kCheck(%1)").arg(i));
        check->setAccessibleName(PlainCaption(check->text()));
        SetHelpContext(*check, topic::EncryptOptions);
        m_kCheck[static_cast<size_t>(i)] = check;
    }
    auto* optionGrid = new QGridLayout(options);
    optionGrid->setContentsMargins(6, 2, 6, 3);
    optionGrid->setVerticalSpacing(2);
    for (int i = 0; i < 3; ++i)
        optionGrid->addWidget(m_kOption[static_cast<size_t>(i)], i, 0);
    // Armour and signature first: the two boxes the clear-signed method forces.
    optionGrid->addWidget(m_kCheck[1], 0, 1);
    optionGrid->addWidget(m_kCheck[2], 1, 1);
    optionGrid->addWidget(m_kCheck[0], 2, 1);
    optionGrid->setColumnStretch(0, 1);
    return options;
}

// These four buttons belong to the window and not to the frame, and stand in a row beneath it. The
// outer layout gives all spare height to the frame.
void EncryptWindow::buildCommandRow(QFrame* rahmen)
{
    m_encrypt = commandButton(12, QStringLiteral("&Verschlüsseln"), topic::Encrypt, this);
    m_command = commandButton(10, QStringLiteral("&PGP-Befehl..."), topic::PgpCommand, this);
    m_cancel = commandButton(11, QStringLiteral("&Abbrechen"), topic::Encrypt, this);
    m_defaults = commandButton(2, QStringLiteral("&Standard"), topic::Settings, this);
    // Takes all six command buttons, two of them from the frame, with m_encrypt and m_cancel named
    // once more for their special roles.
    setCommandButtons({m_start, m_view, m_encrypt, m_command, m_cancel, m_defaults}, m_encrypt, m_cancel);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    for (QPushButton* b : {m_encrypt, m_command, m_cancel, m_defaults})
        bottom->addWidget(b);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(5);
    outer->addWidget(rahmen, 1);
    outer->addLayout(bottom);
}

void EncryptWindow::setReadingOrder()
{
    // As the window reads: each row left to right, the methods, the boxes
    // top down, then the bottom row.
    QWidget* const order[] = {m_dattext,   m_chooseFile, m_clipboard,  m_start,      m_idtext,    m_recipients,
                              m_view,      m_kOption[0], m_kOption[1], m_kOption[2], m_kCheck[1], m_kCheck[2],
                              m_kCheck[0], m_encrypt,    m_command,    m_cancel,     m_defaults};
    // Links neighbours pairwise: 17 controls give 16 calls. A new control has to be entered in the
    // array at its place on screen.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// textChanged also fires for setText and clear, so files set by a drop, a dialog or the clipboard
// update the buttons without further calls. The radio buttons are connected in buildOptions.
void EncryptWindow::connectControls()
{
    connect(m_dattext, &QLineEdit::textChanged, this, [this] { fileChanged(); });
    // The recipients don't affect "Starten" and "Ansehen", so fileChanged isn't needed here.
    connect(m_idtext, &QLineEdit::textChanged, this, [this] { updateEncryptButtons(); });
    connect(m_encrypt, &QPushButton::clicked, this, [this] { encrypt(HandoverMode::Run); });
    connect(m_command, &QPushButton::clicked, this, [this] { encrypt(HandoverMode::Show); });
    connect(m_cancel, &QPushButton::clicked, this, &EncryptWindow::cancel);
    connect(m_defaults, &QPushButton::clicked, this, &EncryptWindow::loadEncryptDefaults);
    connect(m_start, &QPushButton::clicked, this, [this] { StartFile(m_desktop, filePath()); });
    connect(m_view, &QPushButton::clicked, this, [this] { ViewFile(m_desktop, filePath()); });
    connect(m_recipients, &QPushButton::clicked, this, &EncryptWindow::pickRecipients);
    connect(m_clipboard, &QPushButton::clicked, this, &EncryptWindow::takeClipboard);
    connect(m_chooseFile, &QPushButton::clicked, this, &EncryptWindow::chooseFile);
}

// The numbers are those given to commandButton when the buttons were made, and both places must
// agree. Any other number gives nullptr, so callers must not use the result unchecked for an index
// they don't know.
QPushButton* EncryptWindow::befehl(int index) const
{
    switch (index) {
    case 1: return m_start;
    case 2: return m_defaults;
    case 4: return m_view;
    case 10: return m_command;
    case 11: return m_cancel;
    case 12: return m_encrypt;
    default: return nullptr;
    }
}

// Same scheme as befehl(), with the numbers given to pictureButton.
QPushButton* EncryptWindow::button(int index) const
{
    switch (index) {
    case 0: return m_recipients;
    case 3: return m_clipboard;
    case 13: return m_chooseFile;
    default: return nullptr;
    }
}

// show() alone would leave a window that is already visible behind the others.
void EncryptWindow::showFromBar()
{
    show();
    raise();
    activateWindow();
}

void EncryptWindow::setFile(const std::string& path)
{
    m_dattext->setText(q(path));
}

// Serves the constructor and the "Standard" button. It resets the method and the three boxes, and
// leaves file and recipients as they are.
void EncryptWindow::loadEncryptDefaults()
{
    int method = m_settings.read(setting::Encrypt);
    // The settings dialog writes 0 to 2 only; anything else is taken as RSA.
    if (method < 0 || method > 2)
        method = 0;
    selectMethod(method);
    m_kCheck[2]->setChecked(m_settings.read(setting::Signatur) != 0);
    m_kCheck[1]->setChecked(m_settings.read(setting::ArmorAscii) != 0);
    m_kCheck[0]->setChecked(m_settings.read(setting::WipeFiles) != 0);
    // Needed a second time: with method 2 stored and Signatur 0, the lines above have just
    // unticked the signature box, and this ticks it again.
    applyOptionRules();
}

// Expects 0 to 2, since the number indexes m_kOption directly. If the button was not yet checked,
// its toggled signal calls this method again from within setChecked; that inner call finds it
// checked, so no further signal follows and the recursion ends.
void EncryptWindow::selectMethod(int method)
{
    m_kOption[static_cast<size_t>(method)]->setChecked(true);
    applyOptionRules();
    // Must follow applyOptionRules, because the check asks whether m_idtext is enabled.
    updateEncryptButtons();
}

// Conventional encryption takes no recipients, so their field and button are disabled, but the
// typed text stays for a return to another method. Clear-signed text forces signature and armour.
// On leaving that method the two boxes can be changed again but stay ticked.
void EncryptWindow::applyOptionRules()
{
    const bool conventional = m_kOption[1]->isChecked();
    m_idtext->setEnabled(!conventional);
    m_recipients->setEnabled(!conventional);
    const bool clearSigned = m_kOption[2]->isChecked();
    if (clearSigned) {
        m_kCheck[2]->setChecked(true);
        m_kCheck[1]->setChecked(true);
    }
    m_kCheck[2]->setEnabled(!clearSigned);
    m_kCheck[1]->setEnabled(!clearSigned);
}

void EncryptWindow::updateEncryptButtons()
{
    // An enabled recipients field must be filled as well as the file field. With method 1 it is
    // disabled, and the file alone is enough.
    const bool ready =
        m_idtext->isEnabled() ? !isEmptyField(m_dattext) && !isEmptyField(m_idtext) : !isEmptyField(m_dattext);
    m_encrypt->setEnabled(ready);
    m_command->setEnabled(ready);
}

void EncryptWindow::fileChanged()
{
    updateEncryptButtons();
    const bool file = !isEmptyField(m_dattext);
    m_start->setEnabled(file);
    m_view->setEnabled(file);
}

// Expands "~" for the calls that open or compare the file. choices() keeps the text as typed
// instead, because RunEncryption expands it itself and shows the typed form in its messages.
std::string EncryptWindow::filePath() const
{
    return fs::expandHome(m_dattext->text().toStdString(), m_desktop);
}

EncryptChoices EncryptWindow::choices() const
{
    EncryptChoices c;
    c.fileName = m_dattext->text().toStdString();
    for (int i = 0; i < 3; ++i)
        if (m_kOption[static_cast<size_t>(i)]->isChecked())
            c.method = i;
    c.sign = m_kCheck[2]->isChecked();
    c.armor = m_kCheck[1]->isChecked();
    c.wipe = m_kCheck[0]->isChecked();
    c.recipients = m_idtext->text().toStdString();
    // The recipients' text is passed on even when the field is disabled, and this flag makes
    // ComposeEncryptArguments leave it out. With method 1 and "Anna" still in the field, the
    // command has the option letter c and the file, but no Anna.
    c.recipientsEnabled = m_idtext->isEnabled();
    return c;
}

void EncryptWindow::encrypt(HandoverMode mode)
{
    // Prepared before RunEncryption, because it stamps the old result file, which RunEncryption
    // may delete and PGP may write anew. In Show mode there is no callback.
    Desktop::ProgramEnded ended = mode == HandoverMode::Run ? resultToClipboard() : Desktop::ProgramEnded();
    switch (RunEncryption(m_desktop, m_settings, m_handover, m_programDir, choices(), mode, std::move(ended))) {
    case EncryptionOutcome::FileNotFound: m_dattext->setFocus(); break;
    case EncryptionOutcome::TooManyWords:
        // The message box took the activation: the window gets it back afterwards.
        m_focusOnActivation = m_idtext;
        m_idtext->setFocus();
        break;
    default: break;
    }
}

void EncryptWindow::chooseFile()
{
    FileDialogRequest request;
    request.title = "Datei zum Verschlüsseln auswählen";
    request.filter = "Alle Dateien (*.*)|*.*|Textdateien (*.txt)|*.txt|Winword Dokumente (*.doc)|*.doc";
    request.initialName = "*.*";
    request.helpContext = value(topic::Encrypt);
    request.fileMustExist = true;
    // Without a usable start no dialog opens, and the field keeps its text, as it does when the
    // dialog is cancelled.
    if (!StartInStoredDirectory(m_desktop, m_settings.read(setting::EncryptDir), request))
        return;
    if (const std::optional<std::string> chosen = m_desktop.openFileDialog(request))
        m_dattext->setText(q(*chosen));
}

void EncryptWindow::pickRecipients()
{
    if (!m_pickKeys)
        return;
    // An empty answer leaves the typed recipients alone; any other replaces the whole text rather
    // than adding to it.
    const std::string keys = m_pickKeys();
    if (!keys.empty())
        m_idtext->setText(q(keys));
}

void EncryptWindow::takeClipboard()
{
    const ClipboardToFileResult result = ClipboardToFile(m_desktop, m_programDir);
    switch (result.outcome) {
    case ClipboardToFileResult::Outcome::Written:
        // PGP gives a result that replaces an old one the old one's mode.
        fs::makePrivate(TransferResultPath(m_programDir));
        m_dattext->setText(q(m_programDir + "ABLAGE.TXT"));
        return;
    case ClipboardToFileResult::Outcome::NoText:
        m_desktop.messageBox("In der Zwischenablage befindet sich zur Zeit kein Text.", box::Information,
                             "Zwischenablage");
        break;
    case ClipboardToFileResult::Outcome::NotWritten:
        // Never leave the field on an old transfer file: it would be encrypted instead.
        m_desktop.messageBox("Der Text der Zwischenablage konnte nicht in die Datei " + TransferFilePath(m_programDir) +
                                 " geschrieben werden:\r\n" + result.error,
                             box::Exclamation, "Zwischenablage");
        break;
    }
    // Reached after both failures. Clearing the field also disables the buttons for encrypting,
    // starting and viewing, through fileChanged.
    m_dattext->clear();
}

// Returns an empty callback unless the chosen file resolves to the transfer file and the result
// will be text. Method 2 counts as text whatever the armour box says. Both names are resolved
// first, so different spellings of the same path still match.
Desktop::ProgramEnded EncryptWindow::resultToClipboard()
{
    // Only the clipboard's own text, and only as armoured text: a binary
    // result is no text for the clipboard.
    const EncryptChoices c = choices();
    const std::optional<std::string> source = fs::resolve(filePath());
    const std::optional<std::string> transfer = fs::resolve(TransferFilePath(m_programDir));
    if (!source || !transfer || fs::absolute(*source) != fs::absolute(*transfer) || !(c.armor || c.method == 2))
        return {};
    const ArmourKind kind = c.method == 2 ? ArmourKind::SignedText : ArmourKind::Message;
    const std::string result = TransferResultPath(m_programDir);
    // Taken before the run so that the callback can tell a result PGP has just written from one
    // left by an earlier run.
    const FileStamp before = StampFile(result);
    // The window may be gone when the console closes, hence the QPointer. Result path, stamp and
    // kind are copied, so changes made in the window during the run do not affect how its result
    // is handled.
    return [window = QPointer<EncryptWindow>(this), result, before, kind](int status) {
        if (!window)
            return;
        switch (ArmouredResultToClipboard(window->m_desktop, result, before, status, kind)) {
        case ResultCopy::Copied:
            window->tellResult(kind == ArmourKind::SignedText
                                   ? "Der signierte Text steht jetzt in der Zwischenablage."
                                   : "Der verschlüsselte Text steht jetzt in der Zwischenablage.");
            break;
        case ResultCopy::PgpFailed:
            window->tellResult("PGP meldete einen Fehler; die Zwischenablage bleibt unverändert.");
            break;
        case ResultCopy::NoNewResult:
        case ResultCopy::Incomplete:
            window->tellResult(
                "PGP hat kein vollständiges Ergebnis geschrieben; die Zwischenablage bleibt unverändert.");
            break;
        }
    };
}

void EncryptWindow::tellResult(const std::string& note)
{
    // A tip beside the clipboard button the text came from: seen when the
    // console closes, gone without a click. Away from the window, at the mouse.
    const QPoint at = isVisible() ? m_clipboard->mapToGlobal(QPoint(0, m_clipboard->height())) : QCursor::pos();
    // Without a visible window the tip gets no owner widget, as its position no longer relates to
    // the button.
    QToolTip::showText(at, q(note), isVisible() ? m_clipboard : nullptr, {}, kResultTipMs);
}

// The fields are emptied before hiding, so the next showing starts without file and recipients;
// method and boxes stay as they were set.
void EncryptWindow::cancel()
{
    m_dattext->clear();
    m_idtext->clear();
    hideTask();
}

void EncryptWindow::activated()
{
    QLineEdit* field = m_focusOnActivation ? m_focusOnActivation : m_dattext;
    // The request holds for one activation; later ones go back to the file field.
    m_focusOnActivation = nullptr;
    field->setFocus();
}

// Installed on both text fields. Returning true for files keeps the line edit from inserting their
// addresses as text; a drag without local files goes on to the field's own handling.
bool EncryptWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        // The filter runs before the field handles the event, and a mouse click would then clear a
        // selection made here. The zero timer selects after both; with m_dattext as its context it
        // is dropped if the field is destroyed.
        if (watched == m_dattext)
            QTimer::singleShot(0, m_dattext, [field = m_dattext] { field->selectAll(); });
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so the one cast fits both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!droppedFiles(drag->mimeData()).empty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> files = droppedFiles(drop->mimeData());
        if (!files.empty()) {
            drop->acceptProposedAction();
            takeDrop(files);
            return true;
        }
        break;
    }
    default: break;
    }
    return ConductedWindow::eventFilter(watched, event);
}

// Keeps the order of the drop and skips URLs that are not local files, such as a link from a
// browser. An empty result means there is nothing here to take.
std::vector<std::string> EncryptWindow::droppedFiles(const QMimeData* mime)
{
    std::vector<std::string> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

// Handles drags over the window itself, while those over the text fields are caught in
// eventFilter. Both use droppedFiles, so they accept the same things.
void EncryptWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void EncryptWindow::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> files = droppedFiles(event->mimeData());
    if (files.empty())
        return;
    event->acceptProposedAction();
    takeDrop(files);
}

// The list must not be empty; both callers check that first. Of three files the first goes into
// the field and the message names it, while the other two are ignored.
void EncryptWindow::takeDrop(const std::vector<std::string>& files)
{
    m_dattext->setText(q(files.front()));
    if (files.size() > 1)
        m_desktop.messageBox("Es wird jeweils eine Datei verschlüsselt.\r\nÜbernommen wurde die erste: " +
                                 files.front(),
                             box::Information, "Verschlüsseln");
}

} // namespace zifran
