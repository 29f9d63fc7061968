#pragma once

#include <string>
#include <termios.h>
#include <vector>

// The console's process side: the program a line runs, the signals that end
// the console, the end status it leaves behind.
namespace zifran::console {

// From now on a signal that ends the console (TERM, HUP, INT, QUIT) goes to
// a running program first, and the console ends once the program has; one
// the console was started with ignoring stays ignored.
void catchEndingSignals();

// Where writeStatus writes (--status); set before catchEndingSignals.
void setStatusFile(const std::string& file);
// The end status, whole or not at all; async-signal-safe.
void writeStatus(int status);

// The terminal's modes while "pause" has it raw, given back when a signal
// ends the console meanwhile.
void holdTerminalModes(const termios& saved);
void releaseTerminalModes();

// Runs argv with our standard streams (stdout replaced by `out` when it is
// not -1) and waits for it, its end status in *exitStatus. Returns the errno
// of a failed start, else 0.
int execute(const std::vector<std::string>& argv, int out, int* exitStatus);

} // namespace zifran::console
