#pragma once

#include "tools/pgp/gpg_status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs gpg1 with an argument vector (fork and exec, never a shell) and talks
// to it through its status and command channels. gpg1 gets SIGTERM when the
// stand-in dies, however it dies.
namespace zifran::standin {

struct GpgCall {
    std::vector<std::string> args; // after the program name
    // The child gets the terminal (standard input included) and asks its own
    // questions; there are no status or command channels then.
    bool interactive = false;
    bool captureOutput = false; // standard output into GpgResult::output
    // Standard output is this descriptor (a work file the caller owns);
    // when gpg1 fails, the file is tried for a write it refuses (outputError).
    int outputFd = -1;
    // A large output in outputFd is sent to the disk while gpg1 writes, for a
    // work file that is flushed before it takes its name.
    bool writeBack = true;
    // A key ring that exists only as this descriptor (a memfd): gpg1 gets it
    // as descriptor kRingFd, to be named "/dev/fd/5". Not with interactive.
    int ringFd = -1;
    // An options file as a descriptor (a memfd), for options that must not
    // show in the process list: descriptor kOptionsFd. Only with ringFd.
    int optionsFd = -1;
    // Standard error goes here instead of the stand-in's own (-1).
    int errorFd = -1;
    // gpg1 is stopped when outputFd's disk would have fewer bytes free.
    std::uint64_t keepFree = 0;
    // Answers a GET_BOOL, GET_LINE or GET_HIDDEN request, given the status
    // lines so far; nullopt stops gpg1.
    std::function<std::optional<std::string>(const StatusLine&, const std::vector<StatusLine>&)> answer;
};

struct GpgResult {
    bool started = false;
    std::string startError; // the system's text when gpg1 could not be run
    int exitCode = -1;      // -1 when ended by a signal
    bool interrupted = false;
    bool stopped = false;           // an answer was refused and gpg1 was ended
    bool outOfRoom = false;         // ended at GpgCall::keepFree
    std::vector<StatusLine> status; // the requests and their GOT_IT left out
    std::string output;
    std::string outputError; // why outputFd took no more bytes when gpg1 failed
};

inline constexpr int kRingFd = 5;
inline constexpr int kOptionsFd = 6;

GpgResult RunGpg(const std::string& program, const GpgCall& call);

} // namespace zifran::standin
