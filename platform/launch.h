#pragma once

#include <string>
#include <vector>

namespace zifran {

struct ProgramAndArguments {
    std::string program;           // resolved path, or the first word as given
    std::vector<std::string> arguments;
    bool found = false;            // the program names an existing file
};

// The program is the longest run of leading words that names an existing file
// (so a directory with blanks needs no quotes); failing that, the first word.
ProgramAndArguments splitProgram(const std::vector<std::string>& words);

// The full path of `name` on PATH, or empty.
std::string findOnPath(const std::string& name, const std::string& pathVariable);

struct LaunchEnvironment {
    std::string terminal;     // $ZIFRAN_TERMINAL, may be empty
    std::string pathVariable; // $PATH
    std::string consolePath;  // our console program
};

// The terminal emulator with its own arguments, before "-e PROGRAM ...":
// $ZIFRAN_TERMINAL if set, else x-terminal-emulator, else xterm.
std::vector<std::string> terminalCommand(const LaunchEnvironment& env);

// The argv to execute for a command line: batch files run in the console inside
// a terminal emulator, anything else directly. Empty when there are no words
// or the batch file does not exist.
std::vector<std::string> planLaunch(const std::string& commandLine, const LaunchEnvironment& env);

// Starts argv detached (no zombie, no waiting). Returns the system's error
// text when the program cannot be started, empty on success.
std::string spawnDetached(const std::vector<std::string>& argv, const std::string& workingDir = {});

} // namespace zifran
