/*
 * Turns a composed PGP argument string into a start of the batch file, either at once or by way of
 * the review callback.
 */
#include "pgp/runner.h"

#include "core/program_files.h"
#include "platform/words.h"

namespace zifran {

void RunCommandLine(Desktop& desktop, const Command& command)
{
    const std::string error = desktop.startProgram(command);
    if (!error.empty())
        desktop.messageBox(error, box::Plain, {});
}

// When the start fails, `ended` is not called; the message box is then the only sign.
void RunCommandLine(Desktop& desktop, const Command& command, Desktop::ProgramEnded ended)
{
    const std::string error = desktop.startWatchedProgram(command, std::move(ended));
    if (!error.empty())
        desktop.messageBox(error, box::Plain, {});
}

Command DospgpCommand(const std::string& programDir, const std::string& arguments)
{
    // For example, -e "Mein Brief.txt" Greta becomes three arguments.
    return {file::InProgramDir(programDir, file::PgpBatch), splitWords(arguments), RunIn::Console};
}

void CommandHandover::run(const std::string& arguments, Desktop::ProgramEnded ended)
{
    if (ended)
        RunCommandLine(m_desktop, DospgpCommand(m_programDir, arguments), std::move(ended));
    else
        RunCommandLine(m_desktop, DospgpCommand(m_programDir, arguments));
}

void CommandHandover::handOver(HandoverMode mode, const std::string& arguments, Desktop::ProgramEnded ended)
{
    switch (mode) {
    case HandoverMode::Run: run(arguments, std::move(ended)); break;
    case HandoverMode::Show:
        // Calling an empty std::function would throw. `ended` is not passed on in this mode.
        if (m_showReview)
            m_showReview(arguments);
        break;
    }
}

} // namespace zifran
