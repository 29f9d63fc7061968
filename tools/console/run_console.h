#pragma once

// The console's program: a batch file run line by line.
namespace zifran::console {

// argv is [--utf8] [--status FILE] BATCHFILE PARAM...; returns the exit code.
// With --status, the error level of the last program line (or 1 for the
// console's own failure, 128 + signal when one ended it) is written to FILE,
// whole, as the console ends.
int runConsole(int argc, char** argv);

} // namespace zifran::console
