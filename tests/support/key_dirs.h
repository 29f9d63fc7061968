#pragma once

#include "core/app_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

// The directories and ring of the key reader and key window tests.
namespace zifran::test {

// The ring's time; listings made after it are current.
inline constexpr std::int64_t kNoon = 1700000000;

// Sets the access and modification time of the file.
inline void setTime(const std::string& path, std::int64_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A program and a PGP directory in `dir`, named as given, the settings file
// in the program directory, and the PGP directory's pubring.pgp holding
// `ringBytes`, made at kNoon. Returns the ring's path.
inline std::string PlaceKeyDirs(AppState& state, const TempDir& dir, const std::string& programName,
                                const std::string& pgpName, const std::string& ringBytes)
{
    state.programDir = dir.mkdir(programName);
    state.pgpDir = dir.mkdir(pgpName);
    state.iniFile = state.programDir + "zifran.ini";
    const std::string ring = dir.write(pgpName + "/pubring.pgp", ringBytes);
    setTime(ring, kNoon);
    return ring;
}

} // namespace zifran::test
