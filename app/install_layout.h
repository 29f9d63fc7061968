#pragma once

#include <string>

namespace zifran {

// Where Zifran's own files lie. A build tree keeps them all beside the
// executable; an installed prefix has zifran in bin/, the console and the
// stand-in in libexec/zifran/ and the help file in share/zifran/.

// True when the executable's directory belongs to an installed prefix: it is
// never Zifran's own directory, even where it is writable (~/.local/bin, or
// /usr/bin for root).
bool IsInstalledPrefix(const std::string& executableDir);

// The companion program `name` (zifran-console, zifran-pgp): beside the
// executable, else in the prefix's libexec/zifran/. When neither exists, the
// path beside the executable, so that a start failure names it.
std::string CompanionProgram(const std::string& executableDir, const std::string& name);

} // namespace zifran
