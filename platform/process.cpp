#include "platform/process.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/words.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zifran {

void forEachLeadingRun(const std::vector<std::string>& words, const std::function<void(const std::string&)>& visit,
                       const std::vector<std::string>& gaps)
{
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            joined += i - 1 < gaps.size() ? gaps[i - 1] : std::string(" ");
        joined += words[i];
        visit(joined);
        // A longer run names something only through an entry of this run's
        // directory whose name goes on from the last component with a blank.
        // Stopping here keeps a line of many words linear.
        const std::string path = fs::normalizeSeparators(joined);
        const std::string dir = fs::directoryOf(path);
        const std::string stem = text::foldCase(fs::fileName(path)) + ' ';
        const std::optional<std::string> realDir = dir.empty() ? std::optional<std::string>(".") : fs::resolve(dir);
        if (!realDir)
            return;
        bool goesOn = false;
        if (DIR* d = ::opendir(realDir->c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (text::foldCase(e->d_name).starts_with(stem)) {
                    goesOn = true;
                    break;
                }
            }
            ::closedir(d);
        }
        if (!goesOn)
            return;
    }
}

ProgramAndArguments splitProgram(const std::vector<std::string>& words, const std::vector<std::string>& gaps)
{
    ProgramAndArguments result;
    if (words.empty())
        return result;
    size_t best = 0;
    size_t run = 0;
    forEachLeadingRun(
        words,
        [&](const std::string& joined) {
            ++run;
            const fs::Lookup found = fs::lookUp(joined);
            struct stat st;
            if (found.path && ::stat(found.path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                best = run;
                result.program = *found.path;
                result.ambiguity.clear();
            } else if (!found.ambiguity.empty()) {
                // It may name the program, so no shorter run is taken instead.
                best = run;
                result.program = joined;
                result.ambiguity = found.ambiguity;
            }
        },
        gaps);
    if (best > 0 && result.ambiguity.empty()) {
        result.found = true;
    } else if (best == 0) {
        result.program = words.front();
        best = 1;
    }
    result.arguments.assign(words.begin() + static_cast<long>(best), words.end());
    return result;
}

std::string findOnPath(const std::string& name, const std::string& pathVariable, std::string* ambiguity)
{
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    size_t start = 0;
    while (start <= pathVariable.size()) {
        size_t end = pathVariable.find(':', start);
        if (end == std::string::npos)
            end = pathVariable.size();
        // An empty entry means the current directory. The directories of PATH
        // are the system's own and taken as written; only the name is matched
        // without regard to case, and the name as the line writes it wins.
        const std::string dir = end == start ? std::string(".") : pathVariable.substr(start, end - start);
        const fs::Lookup found = fs::lookUpIn(dir, name, {}, fs::Spelling::AsWritten);
        if (!found.ambiguity.empty()) {
            // A later directory would be a guess at which program was meant.
            if (ambiguity)
                *ambiguity = found.ambiguity;
            return {};
        }
        struct stat st;
        if (found.path && ::stat(found.path->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(found.path->c_str(), X_OK) == 0)
            return *found.path;
        start = end + 1;
    }
    return {};
}

namespace {

struct Terminal {
    std::vector<std::string> argv;
    bool utf8 = false;  // known to show UTF-8 whatever the locale
    bool title = false; // takes "-T TITLE"
};

// Debian's x-terminal-emulator must take -T, xterm and its wrappers do. Any
// other emulator in $ZIFRAN_TERMINAL gets no title: one that does not know the
// option would not start at all.
bool takesTitleOption(const std::string& program)
{
    const std::string name = fs::fileName(program);
    return name == "x-terminal-emulator" || name == "xterm" || name == "uxterm" || name == "lxterm";
}

Terminal chooseTerminal(const LaunchEnvironment& env)
{
    if (!env.terminal.empty()) {
        std::vector<std::string> argv = splitWords(env.terminal);
        const bool title = !argv.empty() && takesTitleOption(argv.front());
        return {std::move(argv), false, title};
    }
    const std::string term = findOnPath("x-terminal-emulator", env.pathVariable);
    if (!term.empty())
        return {{term}, false, true};
    // Our texts are UTF-8; xterm would otherwise take the locale's character set.
    return {{"xterm", "-u8"}, true, true};
}

bool isBatchName(const std::string& path)
{
    const std::string name = text::foldCase(fs::fileName(path));
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".bat") == 0;
}

} // namespace

std::string terminalTitle(const std::string& batchFile, const std::vector<std::string>& arguments)
{
    // The name without ".bat" (planLaunch only titles batch files).
    std::string job = fs::fileName(batchFile);
    job.resize(job.size() > 4 ? job.size() - 4 : 0);
    if (text::foldCase(job) == "dospgp")
        job.clear();
    // File names without their directories keep the title short.
    for (const std::string& a : arguments)
        job += (job.empty() ? "" : " ") + fs::fileName(a);
    std::string shown;
    for (size_t i = 0; i < job.size(); ++i) {
        const auto c = static_cast<unsigned char>(job[i]);
        const bool c1 = c == 0xC2 && i + 1 < job.size() && static_cast<unsigned char>(job[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(job[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            shown += '?';
            i += c1 ? 1 : 0;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (shown.size() > kTerminalTitleJobBytes) {
        size_t cut = kTerminalTitleJobBytes;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown = shown.substr(0, cut) + "…";
    }
    return shown.empty() ? "Zifran – PGP" : "Zifran – PGP " + shown;
}

std::vector<std::string> terminalCommand(const LaunchEnvironment& env)
{
    return chooseTerminal(env).argv;
}

std::vector<std::string> inTerminal(const std::vector<std::string>& argv, const LaunchEnvironment& env)
{
    std::vector<std::string> result = chooseTerminal(env).argv;
    result.push_back("-e");
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}

Command commandFromLine(const std::string& commandLine)
{
    const ProgramAndArguments split = splitProgram(splitWords(commandLine));
    return {split.program, split.arguments, isBatchName(split.program) ? RunIn::Console : RunIn::OwnWindow};
}

Command associationCommand(const std::string& association, const std::string& file)
{
    const std::string head = associationProgram(association);
    // "prog --datei=^.txt": the file ends the word written before it.
    if (!file.empty() && !head.empty() && head.back() != ' ')
        return commandFromLine(head + quoteIfBlank(file));
    Command command = commandFromLine(head);
    if (!file.empty())
        command.arguments.push_back(file);
    return command;
}

std::vector<std::string> planLaunch(const Command& command, const LaunchEnvironment& env, std::string* refusal)
{
    if (command.program.empty())
        return {};
    std::string program = command.program;
    if (command.program.find_first_of("/\\") != std::string::npos || command.runIn == RunIn::Console) {
        const fs::Lookup found = fs::lookUp(command.program);
        if (!found.ambiguity.empty()) {
            if (refusal)
                *refusal = found.ambiguity;
            return {};
        }
        struct stat st;
        const bool isFile = found.path && ::stat(found.path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // The terminal would start and close at once, taking the console's
        // message with it: a missing batch file fails here, as a missing program does.
        if (command.runIn == RunIn::Console && !isFile)
            return {};
        if (isFile)
            program = *found.path;
    }
    std::vector<std::string> argv;
    if (command.runIn == RunIn::Console) {
        const Terminal terminal = chooseTerminal(env);
        argv = terminal.argv;
        if (terminal.title) {
            argv.push_back("-T");
            argv.push_back(terminalTitle(program, command.arguments));
        }
        argv.push_back("-e");
        argv.push_back(env.consolePath);
        if (terminal.utf8)
            argv.push_back(std::string(kConsoleUtf8Option));
        if (!env.statusFile.empty()) {
            argv.push_back(std::string(kConsoleStatusOption));
            argv.push_back(env.statusFile);
        }
    }
    argv.push_back(program);
    argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    return argv;
}

std::string spawnDetached(const std::vector<std::string>& argv, const std::string& workingDir)
{
    if (argv.empty())
        return std::strerror(ENOENT);
    ProcessStart how;
    how.detached = true;
    how.workingDir = workingDir;
    const StartedProcess started = startProcess(argv, how);
    return started.error != 0 ? std::strerror(started.error) : std::string();
}

void failChild(int errorFd, int err)
{
    (void)!::write(errorFd, &err, sizeof err);
    ::_exit(127);
}

namespace {

// What a start executes, made before the child exists: searching PATH is no
// work for a child that may only make async-signal-safe calls.
struct Program {
    std::string path;
    std::vector<char*> args;
    // "/bin/sh PATH ARGS...", for a file without "#!" (as execvp runs it).
    std::vector<char*> shellArgs;
    bool shellFallback = false;
};

// The file execvp would run for `name`: the name itself when it holds a "/"
// or no search is asked for, else the first executable file of that name on
// PATH. 0, or the errno execvp would give.
int findProgram(const std::string& name, bool searchPath, std::string& found)
{
    if (!searchPath || name.find('/') != std::string::npos) {
        found = name;
        return 0;
    }
    if (name.empty())
        return ENOENT;
    const char* variable = std::getenv("PATH");
    const std::string path = variable ? variable : "/bin:/usr/bin";
    int error = ENOENT;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        // An empty entry is the current directory.
        const std::string dir = end == start ? std::string(".") : path.substr(start, end - start);
        start = end + 1;
        const std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return 0;
        }
        error = EACCES;
    }
    return error;
}

// In the child: only async-signal-safe calls until exec.
[[noreturn]] void execChild(const Program& program, const ProcessStart& how, int errorFd)
{
    if (how.prepareChild)
        errorFd = how.prepareChild(errorFd);
    ::execv(program.path.c_str(), program.args.data());
    if (errno == ENOEXEC && program.shellFallback)
        ::execv("/bin/sh", program.shellArgs.data());
    failChild(errorFd, errno);
}

// The errno the child sent, 0 when the pipe closed without one (exec worked).
int readStartError(int readFd)
{
    int err = 0;
    ssize_t n;
    do {
        n = ::read(readFd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// A start without steps of its own before exec: posix_spawn, which copies
// nothing of this process and runs no code of ours in the child.
StartedProcess spawnProgram(const Program& program, const ProcessStart& how)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_init(&actions);
    short flags = 0;
    if (how.detached) {
        // Its own session with the signals as a desktop start gets them:
        // none blocked, SIGPIPE not ignored.
        sigset_t none, pipe;
        sigemptyset(&none);
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &pipe);
        flags |= POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    ::posix_spawnattr_setflags(&attributes, flags);
    if (!how.workingDir.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, how.workingDir.c_str());
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.path.c_str(), &actions, &attributes, program.args.data(), environ);
    if (error == ENOEXEC && program.shellFallback)
        error = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, program.shellArgs.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return {-1, error};
    if (how.detached) {
        // Reaped when it ends, however long it runs, so it never stays our zombie.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } else if (how.forked) {
        how.forked(pid);
    }
    return {pid, 0};
}

} // namespace

StartedProcess startProcess(const std::vector<std::string>& argv, const ProcessStart& how)
{
    if (argv.empty())
        return {-1, ENOENT};
    // A detached start runs no steps of ours: there is no child to run them in.
    if (how.detached && how.prepareChild)
        return {-1, EINVAL};
    Program program;
    if (const int error = findProgram(argv.front(), how.searchPath, program.path); error != 0)
        return {-1, error};
    for (const std::string& a : argv)
        program.args.push_back(const_cast<char*>(a.c_str()));
    program.args.push_back(nullptr);
    program.shellFallback = how.searchPath;
    static char shell[] = "/bin/sh";
    program.shellArgs = {shell, program.path.data()};
    program.shellArgs.insert(program.shellArgs.end(), program.args.begin() + 1, program.args.end());

    if (!how.prepareChild)
        return spawnProgram(program, how);

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return {-1, errno};
    const pid_t pid = how.borrowMemory ? ::vfork() : ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return {-1, err};
    }
    if (pid == 0)
        execChild(program, how, pipefd[1]);
    if (how.forked)
        how.forked(pid);
    ::close(pipefd[1]);
    const int err = readStartError(pipefd[0]);
    ::close(pipefd[0]);
    return {pid, err};
}

} // namespace zifran
