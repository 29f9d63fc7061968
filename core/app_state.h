#pragma once

#include <string>

namespace zifran {

// The process-wide values of a running Zifran. Directories end in "/".
struct AppState {
    std::string programDir;
    std::string pgpDir;
    std::string iniFile;
    std::string ringPath; // upper case
    std::string commandLine;
    bool mainReady = false;
};

} // namespace zifran
