/*
 * Keeps one setting, the user's word processor, and starts the program it names. A start with
 * nothing stored goes to the choosing loop instead, which only stores its result. That loop shows
 * the file dialog again until its candidate is a regular file with execute permission, and the
 * single write comes after it, so a cancel changes nothing.
 */
#include "app/word_processor.h"

#include "core/help_topics.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/words.h"

#include <unistd.h>

namespace zifran {

namespace {

// Only leading blanks are dropped, so a value of nothing but blanks counts as none stored.
std::string storedWordProcessor(const Settings& settings)
{
    return text::trimLeft(settings.read(setting::WordProcessor));
}
} // namespace

FileDialogRequest WordProcessorDialog(const std::string& stored, const std::string& home)
{
    FileDialogRequest request;
    request.title = "Bevorzugte Textverarbeitung angeben";
    // Programs here carry no extension; the dialog cannot tell them by name.
    request.filter = "Programme|*|AppImages (*.AppImage)|*.AppImage|Shell-Skripte (*.sh)|*.sh|";
    request.initialName = "*";
    // With home "/home/u" the folder becomes "/home/u/", and the dialog opens in
    // "/home/u/Applications/" if that is a directory.
    if (stored.empty() && !home.empty()) {
        const std::string folder = home.back() == '/' ? home : home + "/";
        request.initialDir = fs::isDirectory(folder + "Applications") ? folder + "Applications/" : folder;
    }
    request.helpContext = value(topic::WordProcessor);
    request.fileMustExist = true;
    return request;
}

void StartWordProcessor(const Settings& settings, Desktop& desktop)
{
    const std::string value = storedWordProcessor(settings);
    if (value.empty()) {
        ChooseWordProcessor(settings, desktop);
        return;
    }
    // A chosen program path is the program whatever it holds; anything else
    // is a command line as the user wrote it.
    desktop.startProgram(fs::isRegularFile(value) ? Command{fs::absolute(value)} : commandFromLine(value));
}

void ChooseWordProcessor(const Settings& settings, Desktop& desktop)
{
    std::string candidate = storedWordProcessor(settings);
    for (;;) {
        const std::optional<std::string> chosen =
            desktop.openFileDialog(WordProcessorDialog(candidate, desktop.environment("HOME").value_or(std::string())));
        if (!chosen)
            return;
        // An empty answer or a pattern such as the initial "*" leaves the candidate as it was, so
        // a stored program that still passes the checks is accepted again.
        if (!chosen->empty() && chosen->find_first_of("*?") == std::string::npos)
            candidate = *chosen;
        if (fs::isRegularFile(candidate)) {
            if (::access(fs::resolve(candidate).value_or(candidate).c_str(), X_OK) == 0)
                break;
            desktop.messageBox("Die Datei " + candidate +
                                   " ist kein ausführbares Programm.\r\nBitte ein Programm wählen.",
                               box::Exclamation, "Textverarbeitung");
            // Back to the stored value, or a pattern answered next would test the rejected file
            // again.
            candidate = storedWordProcessor(settings);
            continue;
        }
        desktop.messageBox("Das Programm " + text::toUpper(candidate) + " wurde nicht gefunden.\r\nBitte korrigieren.",
                           box::Exclamation, "Textverarbeitung");
    }
    settings.write(setting::WordProcessor, candidate);
}

} // namespace zifran
