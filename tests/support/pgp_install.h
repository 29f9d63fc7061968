#pragma once

#include "platform/command.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

// Set-ups shared by the end-to-end tests that run the console and the PGP
// stand-in for real.
namespace zifran::test {

inline const std::string kConsole = ZIFRAN_BIN_DIR "/zifran-console";

// "Zifran Programm" in `home`, with batch files that run PGP in `pgpDir`;
// the directory, ending in "/".
std::string MakeProgramDir(const TempDir& home, const std::string& pgpDir);

// The built stand-in as `pgpDir`'s pgp.exe, and a program directory for it
// in `home` (MakeProgramDir).
std::string InstallStandIn(const TempDir& home, const std::string& pgpDir);

// What the terminal would run of the command a runner was asked to start:
// the console and its words, everything after "-e". Empty when there is no "-e".
std::vector<std::string> ConsolePart(const Command& command);

} // namespace zifran::test
