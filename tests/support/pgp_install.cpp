/*
 * Sets up a PGP directory and a program directory for the end-to-end tests and picks the console's
 * part out of a planned terminal command. InstallStandIn ends in MakeProgramDir, so both return
 * the program directory.
 */
#include "support/pgp_install.h"

#include "pgp/batch_files.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace zifran::test {

std::string MakeProgramDir(const TempDir& home, const std::string& pgpDir)
{
    const std::string programDir = home.mkdir("Zifran Programm");
    EXPECT_TRUE(WriteBatchFiles(pgpDir, programDir));
    return programDir;
}

std::string InstallStandIn(const TempDir& home, const std::string& pgpDir)
{
    const std::string pgpExe = pgpDir + "pgp.exe";
    std::filesystem::copy_file(ZIFRAN_BIN_DIR "/zifran-pgp", pgpExe);
    ::chmod(pgpExe.c_str(), 0755);
    return MakeProgramDir(home, pgpDir);
}

std::vector<std::string> ConsolePart(const Command& command)
{
    const char* path = std::getenv("PATH");
    const std::vector<std::string> argv = planLaunch(command, {"", path ? path : "", kConsole});
    const auto e = std::find(argv.begin(), argv.end(), "-e");
    EXPECT_NE(e, argv.end()) << command.program;
    // EXPECT_NE does not stop the test, and `e + 1` must not be formed from end().
    return e == argv.end() ? std::vector<std::string>() : std::vector<std::string>(e + 1, argv.end());
}

} // namespace zifran::test
