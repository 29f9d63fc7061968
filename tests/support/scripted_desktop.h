#pragma once

#include "platform/desktop.h"

#include <deque>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zifran {

// A command as one line, as the runner's command lines were written: the
// program as it is, then each argument as a composed argument string writes
// it (a word with a blank or a quote in double quotes).
std::string commandText(const Command& command);

inline void PrintTo(const Command& command, std::ostream* out)
{
    *out << commandText(command);
}

namespace box {
// Failures show a style as the number the system gives it.
inline void PrintTo(const Style& style, std::ostream* out)
{
    *out << style.value();
}
} // namespace box

inline void PrintTo(Pointer pointer, std::ostream* out)
{
    *out << static_cast<int>(pointer);
}

namespace help {
inline void PrintTo(Command command, std::ostream* out)
{
    *out << value(command);
}
} // namespace help

struct MessageBoxCall {
    std::string text;
    box::Style style;
    std::string title;
};

struct HelpCall {
    std::string helpFile;
    help::Command command{};
    long data = 0;
};

// A desktop for tests: records every call and answers from queues. A question
// box (Yes/No buttons) or dialog with no queued answer throws, so an
// unexpected prompt fails the test instead of passing silently; a box with
// only OK is answered OK without taking from the queue.
class ScriptedDesktop : public Desktop {
public:
    void queueAnswer(box::Answer answer) { m_answers.push_back(answer); }
    void queueFileName(std::optional<std::string> name) { m_fileNames.push_back(std::move(name)); }
    void queueInput(std::optional<std::string> text) { m_inputs.push_back(std::move(text)); }
    // The next startProgram (or editTextFile) call fails with this text.
    void queueStartError(std::string error) { m_startErrors.push_back(std::move(error)); }
    void setEnvironment(const std::string& name, std::optional<std::string> value) { m_env[name] = std::move(value); }
    void setCommandLine(std::string text) { m_commandLine = std::move(text); }
    void setScreen(ScreenSize size) { m_screen = size; }
    // Extensions match without regard to case, as in the old association table.
    void setAssociation(const std::string& extension, std::string text);

    box::Answer messageBox(const std::string& text, box::Style style, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
    // Recorded in `commands`, and in `started` and `log` as commandText().
    std::string startProgram(const Command& command) override;
    // Recorded as startProgram; the test ends it through `endings`.
    std::string startWatchedProgram(const Command& command, ProgramEnded ended) override;
    std::string editTextFile(const std::string& path) override;
    std::string fileAssociation(const std::string& extension) override;
    // Recorded as startProgram of associationCommand(), in `started` and
    // `log` as the association's text before "^" followed by the file.
    std::string startAssociation(const std::string& association, const std::string& file) override;
    std::string clipboardText() override { return m_clipboard; }
    void setClipboardText(const std::string& text) override { m_clipboard = text; }
    // Logged with the command's number: "showHelp 1 20".
    void showHelp(const std::string& helpFile, help::Command command, long data) override;
    std::optional<std::string> environment(const std::string& name) override;
    std::string commandLine() override { return m_commandLine; }
    ScreenSize screenSize() override { return m_screen; }
    void setPointer(Pointer pointer) override { pointers.push_back(pointer); }

    bool answersLeft() const { return !m_answers.empty() || !m_fileNames.empty() || !m_inputs.empty(); }

    // Everything that happened, in order, one line per call, for tests that
    // care about the sequence across services.
    std::vector<std::string> log;
    std::vector<MessageBoxCall> boxes;
    std::vector<FileDialogRequest> dialogs;
    std::vector<Command> commands;
    // The same as text, for tests that compare command lines.
    std::vector<std::string> started;
    // The `ended` of each successful startWatchedProgram, in order.
    std::vector<ProgramEnded> endings;
    std::vector<std::string> edited;
    std::vector<HelpCall> helps;
    std::vector<Pointer> pointers;
    // Extensions asked for, in order (queries stay out of `log`).
    std::vector<std::string> associationLookups;

private:
    std::optional<std::string> fileDialog(const FileDialogRequest& request, const std::string& kind);
    // Empty (started) unless a start error is queued.
    std::string nextStartError(const std::string& what);

    std::deque<box::Answer> m_answers;
    std::deque<std::optional<std::string>> m_fileNames;
    std::deque<std::optional<std::string>> m_inputs;
    std::deque<std::string> m_startErrors;
    std::map<std::string, std::optional<std::string>> m_env;
    std::map<std::string, std::string> m_associations; // by folded extension
    std::string m_commandLine;
    std::string m_clipboard;
    ScreenSize m_screen{1024 * 15, 768 * 15};
};

} // namespace zifran
