#pragma once

#include "tools/pgp/gpg_engine.h"

#include <string>
#include <vector>

namespace zifran::standin {

// The whole run: arguments parsed, the PGP directory and config.txt read,
// the command carried out. Returns the exit code.
int RunStandIn(const std::vector<std::string>& args, const Environment& env);

} // namespace zifran::standin
