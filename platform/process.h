#pragma once

#include "platform/command.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zifran {

struct ProgramAndArguments {
    std::string program; // resolved path, or the first word as given
    std::vector<std::string> arguments;
    bool found = false;    // the program names an existing file
    std::string ambiguity; // set when the longest run is an ambiguous name
};

// The runs of leading words, shortest first, as long as a longer run can
// still name an existing file or directory. Words are joined by their `gaps`
// (gaps[i] stands before words[i + 1]), else by single blanks.
void forEachLeadingRun(const std::vector<std::string>& words, const std::function<void(const std::string&)>& visit,
                       const std::vector<std::string>& gaps = {});

// The program is the longest run of leading words that names an existing file
// (so a directory with blanks needs no quotes); failing that, the first word.
// When that longest run is ambiguous in letter case, nothing is found and
// `ambiguity` says why: no other candidate is taken (`program` is that run).
// `gaps` (the blanks before each word but the first, as the line had them)
// join the runs; without them a single blank does.
ProgramAndArguments splitProgram(const std::vector<std::string>& words, const std::vector<std::string>& gaps = {});

// A command line as a person or a desktop entry writes it (a stored word
// processor, an association): words as splitWords gives them, the program as
// splitProgram finds it; a ".bat" program runs in the console. Zifran's own
// commands are made as values and never pass through here.
Command commandFromLine(const std::string& commandLine);
// The command of an association text (Desktop::fileAssociation) for `file`
// (empty: none): the text before "^" as a command line, the file one word of
// its own after a blank, else the end of the word before it ("--datei=^").
Command associationCommand(const std::string& association, const std::string& file);

// The full path of `name` on PATH, or empty. The search stops at a directory
// where the name is ambiguous in letter case, with the message in `ambiguity`.
std::string findOnPath(const std::string& name, const std::string& pathVariable, std::string* ambiguity = nullptr);

struct LaunchEnvironment {
    std::string terminal;     // $ZIFRAN_TERMINAL, may be empty
    std::string pathVariable; // $PATH
    std::string consolePath;  // our console program
    // When set, the console is asked to write its end status there (planLaunch).
    std::string statusFile{};
};

// The terminal emulator with its own arguments, before "-e PROGRAM ...":
// $ZIFRAN_TERMINAL if set, else x-terminal-emulator, else xterm in UTF-8 mode.
std::vector<std::string> terminalCommand(const LaunchEnvironment& env);

// A program that needs a terminal (a desktop entry with Terminal=true, $EDITOR),
// started in the terminal the console uses: TERMINAL... -e ARGV...
std::vector<std::string> inTerminal(const std::vector<std::string>& argv, const LaunchEnvironment& env);

// The terminal window's title for a batch file and its arguments: "Zifran –
// PGP" and what runs, e.g. "Zifran – PGP -ea brief.txt Greta" (file names
// without directories; a batch file other than dospgp.bat is named first).
// Control characters become '?'; after kTerminalTitleJobBytes bytes it is cut.
std::string terminalTitle(const std::string& batchFile, const std::vector<std::string>& arguments);
inline constexpr std::size_t kTerminalTitleJobBytes = 100;

// Tells the console, before the batch file, that its terminal shows UTF-8.
inline constexpr std::string_view kConsoleUtf8Option = "--utf8";
// Followed by a file: the console writes the batch file's end status there as it ends.
inline constexpr std::string_view kConsoleStatusOption = "--status";

// The argv to execute for a command: a batch file runs in the console inside
// a terminal emulator (titled by terminalTitle when it takes -T), anything
// else directly. A program named with a directory is looked up without regard
// to case, a bare name is left to the PATH search of the start. Empty when
// there is no program, when the batch file does not exist, and when the
// program's name is ambiguous in letter case; then `refusal` gets the message
// naming the candidates.
std::vector<std::string> planLaunch(const Command& command, const LaunchEnvironment& env,
                                    std::string* refusal = nullptr);

// Starts argv detached (no zombie, no waiting). Returns the system's error
// text when the program cannot be started, empty on success.
std::string spawnDetached(const std::vector<std::string>& argv, const std::string& workingDir = {});

// How startProcess starts a program. Without `prepareChild` it is
// posix_spawn'd; with it, the child is forked and runs it before exec. Either
// way the program is found on PATH (execvp's rules, a file without "#!" run
// by /bin/sh) before the child exists.
struct ProcessStart {
    bool searchPath = true; // as execvp, else the name as given (execv)
    // In its own session, with no signal blocked and SIGPIPE at its default,
    // reaped when it ends: no zombie, nothing to wait for. Takes no prepareChild.
    bool detached = false;
    // Where the program starts; empty: here.
    std::string workingDir{};
    // Runs in the child before exec, so async-signal-safe calls only. It gets
    // the close-on-exec descriptor that carries a start failure back and
    // returns it (moved, when it had to move it); failChild reports through it.
    std::function<int(int errorFd)> prepareChild;
    // Runs in the parent right after a successful fork or spawn, before the
    // start is known (not for a detached start).
    std::function<void(pid_t)> forked;
    // The child borrows the parent's memory until exec (vfork), which the
    // parent waits for anyway: no page tables copied, no copy-on-write. Then
    // prepareChild may only make system calls, and write nothing but its own
    // locals.
    bool borrowMemory = false;
};

struct StartedProcess {
    pid_t pid = -1; // -1 when no child was made; a detached start's child is already reaped
    int error = 0;  // the errno that kept the program from running, 0 when it runs
};

// Starts argv, and returns once the program runs or has failed to start. A
// program that is not found makes no child (pid -1); a forked child that
// failed to start is left to the caller to reap.
StartedProcess startProcess(const std::vector<std::string>& argv, const ProcessStart& how = {});

// In the child: reports `err` as the start failure and ends the child.
[[noreturn]] void failChild(int errorFd, int err);

} // namespace zifran
