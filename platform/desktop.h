#pragma once

#include "platform/command.h"

#include <functional>
#include <optional>
#include <string>

namespace zifran {

// Message boxes: what one shows and what the user answers, numbered as the
// system numbers them (value()), since the windows' own numbers are those.
namespace box {
enum class Icon : int { None = 0, Stop = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class Buttons : int { Ok = 0, YesNoCancel = 3, YesNo = 4 };

struct Style {
    constexpr Style(Icon shown = Icon::None, Buttons offered = Buttons::Ok) : icon(shown), buttons(offered) {}
    constexpr Style(Buttons offered) : buttons(offered) {}
    constexpr int value() const { return static_cast<int>(icon) + static_cast<int>(buttons); }
    bool operator==(const Style&) const = default;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};
constexpr Style operator|(Icon icon, Buttons buttons)
{
    return {icon, buttons};
}

inline constexpr Style Plain{};
inline constexpr Icon Stop = Icon::Stop;
inline constexpr Icon Question = Icon::Question;
inline constexpr Icon Exclamation = Icon::Exclamation;
inline constexpr Icon Information = Icon::Information;
inline constexpr Buttons YesNoCancel = Buttons::YesNoCancel;
inline constexpr Buttons YesNo = Buttons::YesNo;

enum class Answer : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
inline constexpr Answer Ok = Answer::Ok;
inline constexpr Answer Cancel = Answer::Cancel;
inline constexpr Answer Yes = Answer::Yes;
inline constexpr Answer No = Answer::No;
} // namespace box

// Mouse pointer values.
enum class Pointer : int { Default = 0, Hourglass = 11 };
inline constexpr Pointer PointerDefault = Pointer::Default;
inline constexpr Pointer PointerHourglass = Pointer::Hourglass;

// A context number of the help file, the number its topic carries there
// (value()). Its own type, so a topic cannot stand where a control's index or
// a size is meant; a help file may number topics of its own beyond those the
// windows name.
enum class Topic : int {};
constexpr int value(Topic topic)
{
    return static_cast<int>(topic);
}

// Help engine commands, numbered as the system numbers them (value()).
namespace help {
enum class Command : int { Context = 1, Index = 3, HelpOnHelp = 4, PartialKey = 0x105 };
constexpr int value(Command command)
{
    return static_cast<int>(command);
}
inline constexpr Command Context = Command::Context;
inline constexpr Command Index = Command::Index;
inline constexpr Command HelpOnHelp = Command::HelpOnHelp;
inline constexpr Command PartialKey = Command::PartialKey;
inline constexpr Command kCommands[] = {Context, Index, HelpOnHelp, PartialKey};
} // namespace help

struct FileDialogRequest {
    std::string title;
    // "text|patterns|text|patterns|": the filter list as the windows give it.
    std::string filter;
    std::string initialName;
    std::string initialDir;
    std::string defaultExt;
    int helpContext = 0;
    bool fileMustExist = false;
    bool confirmOverwrite = false;
};

struct ScreenSize {
    int widthTwips = 0;
    int heightTwips = 0;
};

// The one way windows and procedures reach the desktop. The Qt implementation
// lives in platform/gui; tests use ScriptedDesktop.
class Desktop {
public:
    virtual ~Desktop() = default;

    // An empty title means the application title.
    virtual box::Answer messageBox(const std::string& text, box::Style style, const std::string& title) = 0;
    // nullopt when the user cancels.
    virtual std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText) = 0;
    // nullopt when the user cancels.
    virtual std::optional<std::string> openFileDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> saveFileDialog(const FileDialogRequest& request) = 0;

    // Starts a command asynchronously in a normal, activated window (a batch
    // file in the console's terminal). Returns the platform's error text,
    // empty on success.
    virtual std::string startProgram(const Command& command) = 0;
    // The same for a batch file, whose end is awaited: `ended` gets the
    // console's end status (the last program's exit code; 0 success) on the
    // user-interface thread once the batch file has run to its end or the
    // console was ended by a signal. It is never called when the start fails,
    // and not when the console vanished without a word (kill -9).
    using ProgramEnded = std::function<void(int status)>;
    virtual std::string startWatchedProgram(const Command& command, ProgramEnded ended) = 0;
    // Opens a text file in the user's text editor; error text as above.
    virtual std::string editTextFile(const std::string& path) = 0;
    // The association of a file extension (given without its dot) as a
    // command text in which "^" stands for the file name without its
    // extension, e.g. "gedit ^.txt"; empty when nothing is associated.
    virtual std::string fileAssociation(const std::string& extension) = 0;
    // Starts the program of `association` (as fileAssociation gave it) with
    // `file` (empty: none) in a normal, activated window; error text as
    // startProgram. As a command that is associationCommand(). The Qt desktop starts the default program behind
    // the association through GIO instead, as the desktop itself does, so the
    // file goes where the program's desktop entry puts it (a Flatpak program's
    // "@@" block, a D-Bus activated editor).
    virtual std::string startAssociation(const std::string& association, const std::string& file) = 0;

    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;

    // `data` is the context number for help::Context, else 0.
    virtual void showHelp(const std::string& helpFile, help::Command command, long data) = 0;

    virtual std::optional<std::string> environment(const std::string& name) = 0;
    // The process arguments after the program name, joined by single blanks.
    virtual std::string commandLine() = 0;
    virtual ScreenSize screenSize() = 0;
    virtual void setPointer(Pointer pointer) = 0;
};

} // namespace zifran
