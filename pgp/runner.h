#pragma once

#include "platform/desktop.h"

#include <functional>
#include <string>

namespace zifran {

// Starts a command; a start failure is shown with the system's error text.
void RunCommandLine(Desktop& desktop, const Command& command);
// The same, and `ended` gets the console's end status (Desktop::startWatchedProgram).
void RunCommandLine(Desktop& desktop, const Command& command, Desktop::ProgramEnded ended);

// ProgramDir + "dospgp.bat" with a composed PGP argument string, which is
// cut into the batch file's parameters here, once: at blanks, a word in
// double quotes kept whole (splitWords).
Command DospgpCommand(const std::string& programDir, const std::string& arguments);

// Run starts dospgp.bat at once, Show puts the arguments into the review
// window first.
enum class HandoverMode { Run, Show };

// How a task window hands over a composed PGP argument string.
class CommandHandover {
public:
    using ShowReview = std::function<void(const std::string& arguments)>;

    CommandHandover(Desktop& desktop, std::string programDir, ShowReview showReview = {})
        : m_desktop(desktop), m_programDir(std::move(programDir)), m_showReview(std::move(showReview))
    {
    }

    void setShowReview(ShowReview showReview) { m_showReview = std::move(showReview); }

    // In mode Run, a given `ended` hears how the console ended; Show without a
    // review window does nothing.
    void handOver(HandoverMode mode, const std::string& arguments, Desktop::ProgramEnded ended = {});
    void run(const std::string& arguments, Desktop::ProgramEnded ended = {});

private:
    Desktop& m_desktop;
    std::string m_programDir;
    ShowReview m_showReview;
};

} // namespace zifran
