/*
 * Plays the desktop for window tests without showing anything. Prompts and program starts are
 * recorded first and answered afterwards, so a prompt that takeNext refuses with an exception is
 * still in `log`. Answers, file names, inputs and start errors have a queue each, which the test
 * fills before the call that takes from it.
 */
#include "support/scripted_desktop.h"

#include "platform/process.h"
#include "platform/text.h"
#include "platform/words.h"

namespace zifran {

namespace {
// Oldest entry first. `what` names the prompt in the exception, so the failing test shows which
// question had no answer. The value is moved out before pop_front destroys its element.
template <typename T>
T takeNext(std::deque<T>& queue, const std::string& what)
{
    if (queue.empty())
        throw std::logic_error("ScriptedDesktop: no answer queued for " + what);
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}
} // namespace

box::Answer ScriptedDesktop::messageBox(const std::string& text, box::Style style, const std::string& title)
{
    boxes.push_back({text, style, title});
    log.push_back("messageBox " + std::to_string(style.value()) + " " + title + ": " + text);
    // A box with only OK has nothing to answer; it never takes a queued answer
    // meant for a later question.
    if (style.buttons == box::Buttons::Ok)
        return box::Ok;
    return takeNext(m_answers, "message box \"" + text + "\"");
}

std::optional<std::string> ScriptedDesktop::inputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText)
{
    log.push_back("inputBox " + title + ": " + prompt + " [" + defaultText + "]");
    // A queued nullopt is an answer and is returned as one; an empty queue throws.
    return takeNext(m_inputs, "input box \"" + prompt + "\"");
}

std::optional<std::string> ScriptedDesktop::fileDialog(const FileDialogRequest& request, const std::string& kind)
{
    dialogs.push_back(request);
    log.push_back(kind + "FileDialog " + request.title);
    return takeNext(m_fileNames, kind + " dialog \"" + request.title + "\"");
}

std::optional<std::string> ScriptedDesktop::openFileDialog(const FileDialogRequest& request)
{
    return fileDialog(request, "open");
}

std::optional<std::string> ScriptedDesktop::saveFileDialog(const FileDialogRequest& request)
{
    return fileDialog(request, "save");
}

std::string ScriptedDesktop::nextStartError(const std::string& what)
{
    // Starts and edits share one queue, so an error goes to whichever call comes next. Unlike with
    // the prompts, an empty queue means success.
    if (m_startErrors.empty())
        return {};
    return takeNext(m_startErrors, what);
}

std::string commandText(const Command& command)
{
    std::string line = command.program;
    // An empty argument would vanish between the blanks, so it is written as a pair of quotes.
    for (const std::string& argument : command.arguments)
        line += " " + (argument.empty() ? std::string("\"\"") : quoteIfBlank(argument));
    return line;
}

std::string ScriptedDesktop::startProgram(const Command& command)
{
    commands.push_back(command);
    started.push_back(commandText(command));
    log.push_back("startProgram " + started.back());
    return nextStartError("start");
}

std::string ScriptedDesktop::startWatchedProgram(const Command& command, ProgramEnded ended)
{
    // The start is recorded even when it fails, but `ended` is kept only after success, so
    // `endings` can be shorter than `commands`.
    std::string error = startProgram(command);
    if (error.empty())
        endings.push_back(std::move(ended));
    return error;
}

std::string ScriptedDesktop::editTextFile(const std::string& path)
{
    edited.push_back(path);
    log.push_back("editTextFile " + path);
    return nextStartError("edit");
}

void ScriptedDesktop::setAssociation(const std::string& extension, std::string text)
{
    // Setting and looking up fold the case alike, so ".PGP" finds what was set for ".pgp".
    m_associations[text::foldCase(extension)] = std::move(text);
}

std::string ScriptedDesktop::fileAssociation(const std::string& extension)
{
    associationLookups.push_back(extension);
    auto it = m_associations.find(text::foldCase(extension));
    return it == m_associations.end() ? std::string() : it->second;
}

std::string ScriptedDesktop::startAssociation(const std::string& association, const std::string& file)
{
    // As the old table's text: what comes before "^", then the file.
    commands.push_back(associationCommand(association, file));
    // The association "gedit ^.txt" with an empty file gives the text "gedit " here, blank
    // included, while `commands` gets the program "gedit" without arguments.
    started.push_back(associationProgram(association) + quoteIfBlank(file));
    log.push_back("startProgram " + started.back());
    return nextStartError("start");
}

void ScriptedDesktop::showHelp(const std::string& helpFile, help::Command command, long data)
{
    helps.push_back({helpFile, command, data});
    log.push_back("showHelp " + std::to_string(value(command)) + " " + std::to_string(data));
}

std::optional<std::string> ScriptedDesktop::environment(const std::string& name)
{
    auto it = m_env.find(name);
    if (it == m_env.end())
        return std::nullopt;
    return it->second;
}

} // namespace zifran
