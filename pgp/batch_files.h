#pragma once

#include <string>
#include <vector>

namespace zifran {

// The PGP program both batch files run, in the PGP directory.
inline constexpr const char* kPgpProgram = "PGP.EXE";

// The lines of dospgp.bat and keyliste.bat for a PGP directory and a program
// directory, both ending in their separator.
std::vector<std::string> DospgpBatLines(const std::string& pgpDir);
std::vector<std::string> KeylisteBatLines(const std::string& pgpDir, const std::string& programDir);

// Writes both batch files into programDir. Returns false when one of them
// could not be written; the rest is still attempted.
bool WriteBatchFiles(const std::string& pgpDir, const std::string& programDir);

} // namespace zifran
