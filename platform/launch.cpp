/*
 * Turns a command line into an argv and starts it as a process nobody has to wait for. planLaunch
 * splits the line into words, lets splitProgram find where the program ends, and puts the terminal
 * and the console in front of a batch file. spawnDetached forks twice and learns through a pipe
 * whether exec worked. An empty argv stands for a failed plan, which spawnDetached reports with
 * the text for ENOENT.
 */
#include "platform/launch.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/words.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zifran {

ProgramAndArguments splitProgram(const std::vector<std::string>& words)
{
    ProgramAndArguments result;
    if (words.empty())
        return result;
    std::string joined;
    size_t best = 0;
    std::string bestPath;
    for (size_t i = 0; i < words.size(); ++i) {
        // With the words "/opt/my", "tool" and "-x" and a file "/opt/my tool", the second run
        // matches, best becomes 2 and "-x" remains as the argument. The loop goes on after a match
        // because a longer run may replace it.
        joined += (i == 0 ? "" : " ") + words[i];
        if (fs::isRegularFile(joined)) {
            best = i + 1;
            bestPath = *fs::resolve(joined);
        }
    }
    if (best > 0) {
        result.program = bestPath;
        result.found = true;
    } else {
        result.program = words.front();
        best = 1;
    }
    result.arguments.assign(words.begin() + static_cast<long>(best), words.end());
    return result;
}

std::string findOnPath(const std::string& name, const std::string& pathVariable)
{
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    size_t start = 0;
    // The bound includes size() so that an empty last entry is tried too: for "/bin:" the second
    // round starts at 5 and tries "./" plus the name.
    while (start <= pathVariable.size()) {
        size_t end = pathVariable.find(':', start);
        if (end == std::string::npos)
            end = pathVariable.size();
        // An empty entry means the current directory.
        const std::string candidate =
            (end == start ? std::string(".") : pathVariable.substr(start, end - start)) + "/" + name;
        if (fs::isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> terminalCommand(const LaunchEnvironment& env)
{
    if (!env.terminal.empty())
        return splitWords(env.terminal);
    const std::string term = findOnPath("x-terminal-emulator", env.pathVariable);
    return {term.empty() ? "xterm" : term};
}

namespace {
bool isBatchName(const std::string& path)
{
    const std::string name = text::foldCase(fs::fileName(path));
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".bat") == 0;
}
} // namespace

std::vector<std::string> planLaunch(const std::string& commandLine, const LaunchEnvironment& env)
{
    const std::vector<std::string> words = splitWords(commandLine);
    const ProgramAndArguments split = splitProgram(words);
    if (split.program.empty())
        return {};
    if (!split.found) {
        // The terminal would start and close at once, taking the console's
        // message with it: a missing batch file fails here, as a missing program does.
        std::string joined;
        // splitProgram falls back to the first word, so a missing "my job.bat" would be planned as
        // the program "my". Joining the words again finds the batch name.
        for (const std::string& w : words) {
            joined += (joined.empty() ? "" : " ") + w;
            if (isBatchName(joined))
                return {};
        }
    }
    std::vector<std::string> argv;
    if (isBatchName(split.program)) {
        argv = terminalCommand(env);
        argv.push_back("-e");
        argv.push_back(env.consolePath);
    }
    argv.push_back(split.program);
    argv.insert(argv.end(), split.arguments.begin(), split.arguments.end());
    return argv;
}

std::string spawnDetached(const std::vector<std::string>& argv, const std::string& workingDir)
{
    if (argv.empty())
        return std::strerror(ENOENT);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipefd[2];
    // Close-on-exec lets a successful exec close the write end, so the parent reads end of file. A
    // step that fails sends its errno instead.
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return std::strerror(errno);
    const pid_t middle = ::fork();
    if (middle < 0) {
        // Saved first, because the two close calls may change errno.
        const int err = errno;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return std::strerror(err);
    }
    if (middle == 0) {
        // The middle process exits at once, so the program is adopted by init
        // and never becomes our zombie.
        ::close(pipefd[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
                int err = errno;
                (void)!::write(pipefd[1], &err, sizeof err);
                ::_exit(127);
            }
            ::execvp(args[0], args.data());
            int err = errno;
            (void)!::write(pipefd[1], &err, sizeof err);
            ::_exit(127);
        }
        if (child < 0) {
            int err = errno;
            (void)!::write(pipefd[1], &err, sizeof err);
        }
        ::_exit(0);
    }
    ::close(pipefd[1]);
    int status = 0;
    // Collects the middle process, so that it leaves no zombie either; a signal may interrupt the
    // wait.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(pipefd[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n == static_cast<ssize_t>(sizeof childErr))
        return std::strerror(childErr);
    return {};
}

} // namespace zifran
