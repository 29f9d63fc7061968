/*
 * Opens a file by its extension, or in the text editor, and tells the user when that cannot be
 * done. StartFile checks that the file exists, then sorts by extension: PGP files and files
 * without an extension or association end in a question that may lead to ViewFile, programs start
 * directly, and the rest go to their associated program. Both entry points test with FileMatches
 * and pass names on through existingName. Nothing is kept between calls; the Desktop does the
 * starting and shows the messages.
 */
#include "launch/file_launcher.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/words.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace zifran {

namespace {

constexpr const char* kStartTitle = "Datei starten";
constexpr const char* kViewTitle = "Datei ansehen";
constexpr const char* kAskEditor = "Soll die Datei ihren Texteditor geladen werden?";

// The file for the started program: the name that exists (letter case as on
// disk, since the program compares exactly), never read as one of its options.
std::string existingName(const std::string& path)
{
    // When nothing on disk resolves, the name goes on as given, with only its separators
    // normalized.
    std::string name = fs::resolve(path).value_or(fs::normalizeSeparators(path));
    // A relative name such as "-e.txt" becomes "./-e.txt", the same file but no longer shaped like
    // an option.
    if (!name.empty() && name.front() == '-')
        name = "./" + name;
    return name;
}

// The hourglass shows for exactly as long as the start takes.
template <typename Start>
std::string withHourglass(Desktop& desktop, Start start)
{
    desktop.setPointer(PointerHourglass);
    const std::string error = start();
    // The pointer is reset before the error is returned, so a message box the caller shows for it
    // does not appear under the hourglass.
    desktop.setPointer(PointerDefault);
    return error;
}

void offerEditor(Desktop& desktop, const std::string& question, const std::string& path)
{
    if (desktop.messageBox(question + "\r\n" + kAskEditor, box::Question | box::YesNo, kStartTitle) == box::Yes)
        ViewFile(desktop, path);
}

} // namespace

std::optional<std::string> LaunchExtension(const std::string& path)
{
    const std::string name = fs::fileName(path);
    // Skips leading dots: ".profile" has no extension, ".a.txt" has "txt", and a name made only of
    // dots has none.
    const size_t first = name.find_first_not_of('.');
    if (first == std::string::npos)
        return std::nullopt;
    const size_t dot = name.find('.', first);
    if (dot == std::string::npos)
        return std::nullopt;
    // The cut is at the first dot, so "brief.tar.gz" gives "tar.gz". "brief." gives an empty
    // string, which is not the same as nullopt: StartFile then still asks for an association.
    return name.substr(dot + 1);
}

bool FileMatches(const std::string& pathOrPattern)
{
    const std::string path = fs::normalizeSeparators(pathOrPattern);
    const std::string name = fs::fileName(path);
    if (name.empty())
        return false;
    // Without a wildcard one lookup decides; the directory is read only for patterns.
    if (name.find_first_of("*?") == std::string::npos)
        return fs::isRegularFile(path);
    const std::string dir = fs::directoryOf(path);
    // A bare pattern such as "*.txt" has no directory part and searches the current directory.
    const std::optional<std::string> realDir = dir.empty() ? std::optional<std::string>(".") : fs::resolve(dir);
    if (!realDir)
        return false;
    DIR* d = ::opendir(realDir->c_str());
    if (!d)
        return false;
    const std::string pattern = text::foldCase(name);
    const std::string prefix = realDir->back() == '/' ? *realDir : *realDir + "/";
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(d);
        if (!entry)
            break;
        // Both sides are case-folded, so "*.TXT" finds "Brief.txt". FNM_PERIOD keeps a leading
        // wildcard from matching hidden files; ".*" still does.
        if (::fnmatch(pattern.c_str(), text::foldCase(entry->d_name).c_str(), FNM_PERIOD) != 0)
            continue;
        struct stat st;
        // The entry holds only a name, so the directory must be put in front. stat follows links:
        // a link to an ordinary file counts, while a dangling one fails and the search goes on.
        found = ::stat((prefix + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    ::closedir(d);
    return found;
}

void StartFile(Desktop& desktop, const std::string& path)
{
    if (!FileMatches(path)) {
        desktop.messageBox("Datei " + path + " nicht gefunden.", box::Exclamation, kStartTitle);
        return;
    }
    const std::optional<std::string> extension = LaunchExtension(path);
    if (!extension) {
        offerEditor(desktop, "Für Dateien ohne Erweiterung gibt es keine Verknüpfungen.", path);
        return;
    }
    // Upper case serves the comparisons below; the association lookup and the message use the
    // extension as typed.
    const std::string upper = text::toUpper(*extension);
    // Decided before any lookup, so an association for this extension is not consulted here.
    if (upper == "PGP") {
        if (desktop.messageBox("PGP - Dateien sollten mit dem Zifran bearbeitet werden.\r\n"
                               "Soll die Datei trotzdem ihren Texteditor geladen werden?",
                               box::Question | box::YesNo, kStartTitle) == box::Yes)
            ViewFile(desktop, path);
        return;
    }
    if (upper == "EXE" || upper == "COM" || upper == "BAT" || upper == "PIF") {
        // A program that cannot start says why, as any other start failure does.
        const RunIn where = upper == "BAT" ? RunIn::Console : RunIn::OwnWindow;
        // The file named, also without a directory: never a program on PATH.
        const std::string error = desktop.startProgram(Command{fs::absolute(existingName(path)), {}, where});
        if (!error.empty())
            desktop.messageBox(error, box::Plain, {});
        return;
    }
    const std::string association = desktop.fileAssociation(*extension);
    if (association.empty()) {
        offerEditor(desktop, "Für die Erweiterung " + *extension + " wurde keine Verknüpfung gefunden.", path);
        return;
    }
    // A failure of the associated program stays silent.
    withHourglass(desktop, [&] { return desktop.startAssociation(association, existingName(path)); });
}

void ViewFile(Desktop& desktop, const std::string& path)
{
    // An empty path means an editor without a file, so there is nothing to check.
    if (!path.empty() && !FileMatches(path)) {
        desktop.messageBox("Datei " + path + " nicht gefunden.", box::Exclamation, kViewTitle);
        return;
    }
    const std::string association = desktop.fileAssociation("txt");
    // Without a ".txt" association the desktop's own editor choice stands in.
    const std::string file = path.empty() ? std::string() : existingName(path);
    const std::string error = withHourglass(desktop, [&] {
        return association.empty() ? desktop.editTextFile(file) : desktop.startAssociation(association, file);
    });
    // Unlike the associated start in StartFile, a failure here is shown, with the error text as
    // the message.
    if (!error.empty())
        desktop.messageBox(error, box::Plain, {});
}

} // namespace zifran
