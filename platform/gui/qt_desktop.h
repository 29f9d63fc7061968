#pragma once

#include "platform/desktop.h"
#include "platform/process.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;
typedef struct _GAppInfo GAppInfo;

namespace zifran {

// The desktop as Qt and POSIX provide it.
class QtDesktop : public Desktop {
public:
    using HelpHandler = std::function<void(const std::string& helpFile, help::Command command, long data)>;

    QtDesktop(std::vector<std::string> arguments, std::string consolePath);

    // The help viewer registers itself here; until then help says it is missing.
    void setHelpHandler(HelpHandler handler) { m_help = std::move(handler); }
    // The title of boxes that are given none. Qt's application display name is
    // not used for it: Qt would append that name to every window's caption.
    void setDefaultTitle(std::string title) { m_defaultTitle = std::move(title); }

    box::Answer messageBox(const std::string& text, box::Style style, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
    std::string startProgram(const Command& command) override;
    std::string startWatchedProgram(const Command& command, ProgramEnded ended) override;
    std::string editTextFile(const std::string& path) override;
    std::string fileAssociation(const std::string& extension) override;
    std::string startAssociation(const std::string& association, const std::string& file) override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    void showHelp(const std::string& helpFile, help::Command command, long data) override;
    std::optional<std::string> environment(const std::string& name) override;
    std::string commandLine() override;
    ScreenSize screenSize() override;
    void setPointer(Pointer pointer) override;

private:
    std::optional<std::string> fileDialog(const FileDialogRequest& request, bool save);
    QWidget* parent() const;
    LaunchEnvironment launchEnvironment() const;
    // Starts `app` with `file` (empty: none) as the desktop does; an entry
    // that says Terminal=true in the console's terminal. Error text, empty on success.
    std::string launch(GAppInfo* app, const std::string& file) const;

    std::vector<std::string> m_arguments;
    std::string m_consolePath;
    std::string m_defaultTitle;
    HelpHandler m_help;
    // Where a file dialog that names no folder opens next.
    std::string m_lastDialogFolder;
    // The desktop entry behind each association text handed out.
    std::map<std::string, std::string> m_associatedApps;
    bool m_hourglass = false;
};

// "text|patterns|text|patterns|" as Qt name filters.
std::vector<std::string> convertFilter(const std::string& filter);

} // namespace zifran
