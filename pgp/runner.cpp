#include "pgp/runner.h"

#include "core/program_files.h"

namespace zifran {

void RunCommandLine(Desktop& desktop, const std::string& commandLine)
{
    const std::string error = desktop.startProgram(commandLine);
    if (!error.empty())
        desktop.messageBox(error, box::Plain, {});
}

void RunCommandLine(Desktop& desktop, const std::string& commandLine, Desktop::ProgramEnded ended)
{
    const std::string error = desktop.startWatchedProgram(commandLine, std::move(ended));
    if (!error.empty())
        desktop.messageBox(error, box::Plain, {});
}

std::string CommandHandover::dospgpCommand(const std::string& arguments) const
{
    return file::InProgramDir(m_programDir, file::PgpBatch) + (" " + arguments);
}

void CommandHandover::run(const std::string& arguments, Desktop::ProgramEnded ended)
{
    if (ended)
        RunCommandLine(m_desktop, dospgpCommand(arguments), std::move(ended));
    else
        RunCommandLine(m_desktop, dospgpCommand(arguments));
}

void CommandHandover::handOver(HandoverMode mode, const std::string& arguments, Desktop::ProgramEnded ended)
{
    switch (mode) {
    case HandoverMode::Run: run(arguments, std::move(ended)); break;
    case HandoverMode::Show:
        if (m_showReview)
            m_showReview(arguments);
        break;
    }
}

} // namespace zifran
