#pragma once

#include <string>
#include <vector>

namespace zifran {

// Where a started program runs.
enum class RunIn {
    // A batch file: our console runs it in a terminal window of its own.
    Console,
    // Any other program, started detached; it opens its own window.
    OwnWindow,
};

// A program to start, handed on as it is: each argument stays one word for
// the program, whatever it holds, and nothing searches the disk for where the
// program's name ends.
struct Command {
    std::string program; // a path, or a bare name that is looked up on PATH
    std::vector<std::string> arguments{};
    RunIn runIn = RunIn::OwnWindow;

    bool operator==(const Command&) const = default;
};

} // namespace zifran
