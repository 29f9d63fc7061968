/*
 * Composes two batch files around the PGP program and writes them into the program directory.
 */
#include "pgp/batch_files.h"

#include "core/program_files.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace zifran {

namespace {
// Drops the trailing separator for the cd lines: "C:\pgp\" becomes "C:\pgp".
std::string withoutLastCharacter(const std::string& s)
{
    return s.empty() ? s : s.substr(0, s.size() - 1);
}
} // namespace

// Echo is on only around the PGP line, so the console shows just that command; pause then keeps
// its output readable until a key is pressed.
std::vector<std::string> DospgpBatLines(const std::string& pgpDir)
{
    return {
        "@ECHO OFF", "cd " + withoutLastCharacter(pgpDir),
        "@ECHO ON",  text::toUpper(pgpDir) + kPgpProgram + " %1 %2 %3 %4 %5 %6 %7 %8 %9",
        "@ECHO OFF", "Echo.",
        "pause",
    };
}

std::vector<std::string> KeylisteBatLines(const std::string& pgpDir, const std::string& programDir)
{
    // The parameter is a base name used twice: "pubring" reads pubring.pgp in the PGP directory
    // and names the listing in programDir.
    return {
        "@ECHO OFF",
        "cd " + withoutLastCharacter(pgpDir),
        text::toUpper(pgpDir) + kPgpProgram + " -kv %1.pgp >" + programDir + "%1" + file::ListingExtension,
    };
}

bool WriteBatchFiles(const std::string& pgpDir, const std::string& programDir)
{
    // The rewrite replaces each file whole, so an old file never keeps extra lines.
    const bool dospgp = fs::writeLines(file::InProgramDir(programDir, file::PgpBatch), DospgpBatLines(pgpDir)).empty();
    // Kept in its own variable: joining both writes directly with && would skip this one after a
    // failed first.
    const bool keyliste =
        fs::writeLines(file::InProgramDir(programDir, file::ListingBatch), KeylisteBatLines(pgpDir, programDir))
            .empty();
    return dospgp && keyliste;
}

} // namespace zifran
