#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

// For tests of the real desktop: GIO reading only a desktop made in a
// temporary directory, and programs it starts that leave a file behind.
namespace zifran::test {

// Before GIO reads anything: the applications and associations under `dir`'s
// data/ and config/, and only the system's MIME types besides.
inline void UseDesktopIn(const TempDir& dir)
{
    ::setenv("XDG_CONFIG_HOME", (dir.path() + "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() + "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir.path() + "data:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir.path() + "config").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
}

// The file a started program writes, once it is there (at most ten seconds),
// removed so that the next start is seen afresh.
inline std::string TakeWhenWritten(const std::string& path)
{
    for (int i = 0; i < 200 && !fileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string text = readBytes(path);
    std::filesystem::remove(path);
    return text;
}

} // namespace zifran::test
