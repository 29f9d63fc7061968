// GIO first: Qt's "signals" keyword clashes with a GIO struct member.
#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include "platform/gui/qt_desktop.h"

#include "platform/dialog_folder.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/words.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>

#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include <cstring>
#include <cstdio>
#include <cerrno>
#include <algorithm>
#include <QTimer>

namespace zifran {

namespace {

QString withNewlines(const std::string& s)
{
    QString t = q(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// vim, nano, mc: a desktop entry that says Terminal=true shows nothing
// unless it is started in a terminal.
bool needsTerminal(GAppInfo* app)
{
    // The type check comes first because only desktop entries have a Terminal key; an entry
    // without the key reads as FALSE.
    return G_IS_DESKTOP_APP_INFO(app) && g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "Terminal");
}

// An unset variable and an empty one both come back as empty; QtDesktop::environment() tells them
// apart.
std::string getenvString(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

// Turns "label|patterns" pairs into Qt name filters. "Text (*.txt)|*.txt;*.asc|Alle|*.*" gives
// "Text (*.txt *.asc)" and "Alle (*)". A last label without a pattern part is dropped, since the
// loop needs both halves of a pair.
std::vector<std::string> convertFilter(const std::string& filter)
{
    const std::vector<std::string> parts = text::split(filter, '|');
    std::vector<std::string> result;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const std::string& p : splitWords(parts[i + 1])) {
            for (std::string one : text::split(p, ';')) {
                // Qt would match "*.*" only against names that contain a dot; "*" matches every
                // name.
                if (one == "*.*")
                    one = "*";
                if (!one.empty())
                    patterns += (patterns.empty() ? "" : " ") + one;
            }
        }
        // Qt reads the patterns from the parentheses, so a pattern list already in the label is
        // cut off before the converted one is appended; otherwise it would show twice.
        std::string label = parts[i];
        const size_t open = label.rfind('(');
        if (!label.empty() && label.back() == ')' && open != std::string::npos)
            label = label.substr(0, open);
        while (!label.empty() && label.back() == ' ')
            label.pop_back();
        result.push_back(label + " (" + patterns + ")");
    }
    return result;
}

QtDesktop::QtDesktop(std::vector<std::string> arguments, std::string consolePath)
    : m_arguments(std::move(arguments)), m_consolePath(std::move(consolePath))
{
}

// Boxes and dialogs belong to the active window.
QWidget* QtDesktop::parent() const
{
    // Null while no window of the program is active; the box or dialog then opens without an
    // owner.
    return QApplication::activeWindow();
}

box::Answer QtDesktop::messageBox(const std::string& text, box::Style style, const std::string& title)
{
    QMessageBox box(parent());
    box.setWindowTitle(q(title.empty() ? m_defaultTitle : title));
    box.setText(withNewlines(text));
    switch (style.icon) {
    case box::Stop: box.setIcon(QMessageBox::Critical); break;
    case box::Question: box.setIcon(QMessageBox::Question); break;
    case box::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case box::Information: box.setIcon(QMessageBox::Information); break;
    case box::Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (style.buttons) {
    case box::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case box::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case box::Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return box::Yes;
    case QMessageBox::No: return box::No;
    case QMessageBox::Cancel: return box::Cancel;
    // The OK button arrives here, having no case of its own. A box with a Cancel button answers
    // Cancel for any other result, not Ok.
    default: return style.buttons == box::YesNoCancel ? box::Cancel : box::Ok;
    }
}

std::optional<std::string> QtDesktop::inputBox(const std::string& prompt, const std::string& title,
                                               const std::string& defaultText)
{
    bool ok = false;
    QString text = QInputDialog::getText(parent(), q(title.empty() ? m_defaultTitle : title), withNewlines(prompt),
                                         QLineEdit::Normal, q(defaultText), &ok);
    // Only cancelling gives nullopt; an empty text that was confirmed comes back as an empty
    // string.
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

// Shared by the open and save dialogs. It runs modally and returns nullopt when the user cancels;
// m_lastDialogFolder then keeps its old value.
std::optional<std::string> QtDesktop::fileDialog(const FileDialogRequest& request, bool save)
{
    QFileDialog dialog(parent(), q(request.title));
    // Qt's own dialog is a widget of this process, so the help shortcut attached to it below
    // receives its key.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile
                            : (request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    // Qt asks before overwriting by default in save mode, so the question has to be switched off,
    // not on.
    if (!request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const std::string& f : convertFilter(request.filter))
        filters << q(f);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultExt.empty())
        dialog.setDefaultSuffix(q(request.defaultExt));
    const DialogFolders folders{
        m_lastDialogFolder,
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
        QDir::homePath().toStdString(),
    };
    // The check is handed in as a callback. It follows links, and a path that cannot be examined
    // counts as no folder. An empty result leaves the dialog in its default directory.
    const std::string start = dialogStartFolder(request.initialDir, folders, [](const std::string& dir) {
        struct stat st;
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });
    if (!start.empty())
        dialog.setDirectory(q(start));
    // A name with wildcards only filters, as it did in the old dialogs.
    if (!request.initialName.empty() && request.initialName.find_first_of("*?") == std::string::npos)
        dialog.selectFile(q(request.initialName));
    if (request.helpContext > 0) {
        // The dialog is a window of its own, so a help shortcut belonging to the window behind it
        // does not act while the dialog is open.
        auto* f1 = new QShortcut(QKeySequence::HelpContents, &dialog);
        const int context = request.helpContext;
        QObject::connect(f1, &QShortcut::activated, &dialog, [this, context] { showHelp({}, help::Context, context); });
    }
    dialog.setObjectName(save ? QStringLiteral("saveDialog") : QStringLiteral("openDialog"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().front();
    // Open and save dialogs share this folder, so a choice in one is offered as a starting point
    // to the other.
    m_lastDialogFolder = QFileInfo(chosen).absolutePath().toStdString();
    return chosen.toStdString();
}

std::optional<std::string> QtDesktop::openFileDialog(const FileDialogRequest& request)
{
    return fileDialog(request, false);
}

std::optional<std::string> QtDesktop::saveFileDialog(const FileDialogRequest& request)
{
    return fileDialog(request, true);
}

LaunchEnvironment QtDesktop::launchEnvironment() const
{
    // Read afresh at each call, so a changed variable takes effect at the next start.
    // startWatchedProgram adds its status file to its own copy.
    return {getenvString("ZIFRAN_TERMINAL"), getenvString("PATH"), m_consolePath};
}

// Returns an error text, empty on success. A refusal from planLaunch is passed on as that text and
// nothing is spawned.
std::string QtDesktop::startProgram(const Command& command)
{
    std::string refusal;
    const std::vector<std::string> argv = planLaunch(command, launchEnvironment(), &refusal);
    return refusal.empty() ? spawnDetached(argv) : refusal;
}

namespace {

// Waits for the console's status file in a directory of its own, which it
// removes with itself: at the end, or when Zifran quits first. The directory
// is watched, so the end is seen as it is written; the slow poll is for file
// systems that do not tell.
class ConsoleEndWatch : public QObject {
public:
    // Being a child of the application object is what triggers the clean-up at quit; after a
    // successful console start nobody else holds a pointer to the watch.
    ConsoleEndWatch(std::string dir, Desktop::ProgramEnded ended)
        : QObject(QCoreApplication::instance()), m_dir(std::move(dir)), m_ended(std::move(ended))
    {
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ConsoleEndWatch::look);
        m_watcher.addPath(q(m_dir));
        connect(&m_timer, &QTimer::timeout, this, &ConsoleEndWatch::look);
        m_timer.start(kPollMs);
    }
    // rmdir removes only an empty directory, so the status file and its ".tmp" neighbour go first.
    // Either may be missing, and the results are ignored.
    ~ConsoleEndWatch() override
    {
        ::unlink(statusFile().c_str());
        ::unlink((statusFile() + ".tmp").c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string statusFile() const { return m_dir + "/status"; }

private:
    static constexpr int kPollMs = 1000;

    // Called by both the directory watcher and the timer. The first call that can open the status
    // file settles the result, so the file has to be complete by the time it appears under this
    // name.
    void look()
    {
        // deleteLater() leaves the object alive until control is back in the event loop, and
        // another notification may arrive before that; without this check the file would be read
        // again.
        if (m_seen)
            return;
        // A missing file means the program has not ended yet. The "e" flag closes the handle on
        // exec, so programs started meanwhile do not inherit it.
        std::FILE* file = std::fopen(statusFile().c_str(), "re");
        if (!file)
            return;
        char line[32] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        m_seen = true;
        m_timer.stop();
        char* end = nullptr;
        const long status = read ? std::strtol(line, &end, 10) : 1;
        // Only a whole number at the start of the line, ended by a newline or the end of the text,
        // counts. "3\n" reports 3, while "3x", a blank line and an empty file all report 1.
        const bool number = read && end != line && (*end == '\n' || *end == '\0');
        // The callback moves to a local so that it outlives this object, whatever happens while it
        // runs, for example when it opens a dialog with an event loop of its own.
        Desktop::ProgramEnded ended = std::move(m_ended);
        deleteLater();
        if (ended)
            ended(number ? static_cast<int>(status) : 1);
    }

    std::string m_dir;
    Desktop::ProgramEnded m_ended;
    QFileSystemWatcher m_watcher;
    QTimer m_timer;
    bool m_seen = false;
};

// A private directory for one status file: the user's runtime directory, else /tmp.
std::string makeStatusDir()
{
    std::string base = getenvString("XDG_RUNTIME_DIR");
    struct stat st;
    if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        base = "/tmp";
    // mkdtemp replaces the X's in place, hence the writable string, and creates the directory with
    // mode 0700. An empty return tells the caller that this failed.
    std::string pattern = base + "/zifran-ende-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace

// `ended` is called at most once, later from the event loop, and only for a console command that
// started. In the other cases the watch is deleted, which removes the directory, and `ended` is
// dropped without a call.
std::string QtDesktop::startWatchedProgram(const Command& command, ProgramEnded ended)
{
    const std::string dir = makeStatusDir();
    if (dir.empty())
        return std::strerror(errno);
    // The watch exists before the program starts, so even a program that ends at once finds the
    // directory in place and observed.
    auto* watch = new ConsoleEndWatch(dir, std::move(ended));
    LaunchEnvironment env = launchEnvironment();
    env.statusFile = watch->statusFile();
    std::string refusal;
    const std::vector<std::string> argv = planLaunch(command, env, &refusal);
    std::string error = refusal.empty() ? spawnDetached(argv) : refusal;
    // Only the console writes a status: anything else has nothing to wait for.
    if (!error.empty() || command.runIn != RunIn::Console)
        delete watch;
    return error;
}

// Tries the desktop's default editor, then VISUAL, then EDITOR, then xdg-open, and stops at the
// first that starts. Errors of the earlier attempts are dropped; only the last one's is returned.
std::string QtDesktop::editTextFile(const std::string& path)
{
    // The desktop's editor for plain text.
    if (GAppInfo* app = g_app_info_get_default_for_type("text/plain", FALSE)) {
        const std::string error = launch(app, path);
        g_object_unref(app);
        if (error.empty())
            return {};
    }
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const std::string editor = getenvString(var);
        if (editor.empty())
            continue;
        // The variable may hold arguments as well as a program name, so it is split into words
        // before the path is added as a word of its own.
        std::vector<std::string> argv = splitWords(editor);
        if (!path.empty())
            argv.push_back(path);
        if (spawnDetached(inTerminal(argv, launchEnvironment())).empty())
            return {};
    }
    // Without a path there is no file to hand over, so the current directory is opened.
    return spawnDetached({"xdg-open", path.empty() ? "." : path});
}

namespace {

// A desktop entry's Exec line without its field codes ("%f", "%U", ...);
// "%%" stands for "%". Other words stay as written, quotes included.
std::string withoutFieldCodes(const std::string& exec)
{
    std::string out;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = exec.find(' ', i);
        if (end == std::string::npos)
            end = exec.size();
        std::string word = exec.substr(i, end - i);
        i = end;
        // Only a word that is nothing but a field code is dropped: "prog %U" becomes "prog", while
        // "--file=%f" stays as it is.
        if (word.size() == 2 && word[0] == '%' && std::string("fFuUdDnNickvm").find(word[1]) != std::string::npos)
            continue;
        // Searching on from p + 1 steps over the "%" just kept, so "%%%%" becomes "%%" and does
        // not shrink to a single one.
        for (size_t p = word.find("%%"); p != std::string::npos; p = word.find("%%", p + 1))
            word.erase(p, 1);
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

} // namespace

// For "txt" and a default program with the Exec line "prog %f" this returns "prog ^.txt". Empty
// when the type is unknown or no program is registered for it.
std::string QtDesktop::fileAssociation(const std::string& extension)
{
    // The desktop's default program for files of this extension, in the form
    // of the old association table: "program ^.ext".
    if (extension.empty())
        return {};
    gboolean uncertain = FALSE;
    // The type is guessed from a made-up file name alone, with no content, so no such file has to
    // exist.
    gchar* type = g_content_type_guess(("x." + extension).c_str(), nullptr, 0, &uncertain);
    if (!type)
        return {};
    std::string association;
    if (!g_content_type_is_unknown(type)) {
        if (GAppInfo* app = g_app_info_get_default_for_type(type, FALSE)) {
            const char* exec = g_app_info_get_commandline(app);
            std::string program = withoutFieldCodes(exec ? exec : "");
            if (!program.empty() && needsTerminal(app)) {
                std::string terminal;
                // With no command to run, inTerminal yields just the terminal's own words, which
                // go in front of the program.
                for (const std::string& w : inTerminal({}, launchEnvironment()))
                    terminal += quoteIfBlank(w) + " ";
                program = terminal + program;
            }
            if (!program.empty()) {
                association = program + " ^." + extension;
                // The desktop entry's id is kept under the complete association text.
                // startAssociation looks it up there and can launch the real entry rather than the
                // text shown to the user.
                if (const char* id = g_app_info_get_id(app))
                    m_associatedApps[association] = id;
            }
            // `exec` and `id` point into `app`, so both are copied before this reference is given
            // up.
            g_object_unref(app);
        }
    }
    g_free(type);
    return association;
}

// An association that fileAssociation returned earlier is started through its desktop entry. One
// that is not in the map, or whose entry can no longer be loaded, is run as a command line
// instead.
std::string QtDesktop::startAssociation(const std::string& association, const std::string& file)
{
    const auto known = m_associatedApps.find(association);
    GDesktopAppInfo* app = known == m_associatedApps.end() ? nullptr : g_desktop_app_info_new(known->second.c_str());
    if (!app)
        return startProgram(associationCommand(association, file));
    const std::string error = launch(G_APP_INFO(app), file);
    g_object_unref(app);
    return error;
}

namespace {

// `app` started by `terminal` ("TERMINAL... -e"): a desktop entry of its own
// whose Exec line is the terminal's words before the program's Exec line, so
// that GIO still fills in the program's field codes. Nothing when the
// terminal cannot be found.
GAppInfo* inTerminalEntry(GAppInfo* app, const std::vector<std::string>& terminal)
{
    // The string belongs to `app` and must not be freed here. The entry returned at the end is a
    // new reference that the caller releases.
    const char* exec = g_app_info_get_commandline(app);
    if (!exec)
        return nullptr;
    std::string line;
    for (const std::string& word : terminal) {
        gchar* quoted = g_shell_quote(word.c_str());
        std::string one = quoted;
        g_free(quoted);
        // A "%" of the terminal's words is no field code.
        for (size_t p = one.find('%'); p != std::string::npos; p = one.find('%', p + 2))
            one.insert(p, 1, '%');
        line += one + " ";
    }
    // Appended unquoted, because it is already in Exec syntax and its field codes must stay
    // recognisable to GIO.
    line += exec;
    GKeyFile* keys = g_key_file_new();
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, g_app_info_get_name(app));
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, line.c_str());
    if (G_IS_DESKTOP_APP_INFO(app)) {
        // Path is the entry's working directory; without copying it, the program would start
        // somewhere else in the terminal than it does directly.
        if (gchar* dir = g_desktop_app_info_get_string(G_DESKTOP_APP_INFO(app), G_KEY_FILE_DESKTOP_KEY_PATH)) {
            g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_PATH, dir);
            g_free(dir);
        }
    }
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_keyfile(keys);
    g_key_file_unref(keys);
    return entry ? G_APP_INFO(entry) : nullptr;
}

} // namespace

// Returns an error text, empty on success. The reference to `app` stays with the caller; the
// terminal entry and the file list are made and released here.
std::string QtDesktop::launch(GAppInfo* app, const std::string& file) const
{
    GAppInfo* inTerminal = nullptr;
    if (needsTerminal(app)) {
        // The qualified name is needed because the local variable hides the function inTerminal.
        inTerminal = inTerminalEntry(app, zifran::inTerminal({}, launchEnvironment()));
        if (!inTerminal)
            return std::strerror(ENOENT);
    }
    // A null list is an empty GList, so without a file the program starts with no document.
    GList* files = file.empty() ? nullptr : g_list_append(nullptr, g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    const bool started = g_app_info_launch(inTerminal ? inTerminal : app, files, nullptr, &error);
    // The text is copied out before g_clear_error frees the GError it comes from.
    std::string message = started ? std::string() : error ? error->message : std::strerror(ENOENT);
    g_clear_error(&error);
    g_list_free_full(files, g_object_unref);
    if (inTerminal)
        g_object_unref(inTerminal);
    return message;
}

std::string QtDesktop::clipboardText()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

void QtDesktop::setClipboardText(const std::string& text)
{
    QGuiApplication::clipboard()->setText(q(text));
}

void QtDesktop::showHelp(const std::string& helpFile, help::Command command, long data)
{
    // Help is delegated to the handler in m_help; until one is set, the user only gets a message
    // box.
    if (m_help) {
        m_help(helpFile, command, data);
        return;
    }
    messageBox("Die Hilfe ist nicht verfügbar.", box::Exclamation, "Hilfe");
}

std::optional<std::string> QtDesktop::environment(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

std::string QtDesktop::commandLine()
{
    std::string line;
    // Starts at 1 to leave out the program's own name. Arguments are joined by single blanks
    // without quoting: "a b" and "c" give "a b c".
    for (size_t i = 1; i < m_arguments.size(); ++i)
        line += (i == 1 ? "" : " ") + m_arguments[i];
    return line;
}

ScreenSize QtDesktop::screenSize()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the caller gets a default ScreenSize, so there may be no usable dimensions
    // to divide by or centre on.
    if (!screen)
        return {};
    const QRect g = screen->geometry();
    return {twipsX(g.width()), twipsY(g.height())};
}

void QtDesktop::setPointer(Pointer pointer)
{
    // Qt keeps override cursors on a stack. m_hourglass allows one entry at a time, so two
    // requests for the hourglass followed by one for the default pointer still bring the normal
    // cursor back, and a default request without an hourglass removes nothing.
    if (pointer == PointerHourglass && !m_hourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_hourglass = true;
    } else if (pointer == PointerDefault && m_hourglass) {
        QApplication::restoreOverrideCursor();
        m_hourglass = false;
    }
}

} // namespace zifran
