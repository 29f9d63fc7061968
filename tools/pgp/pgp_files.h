#pragma once

#include "tools/pgp/config.h"
#include "tools/pgp/talk.h"
#include "tools/pgp/work_file.h"

#include <optional>
#include <string>
#include <vector>

namespace zifran::standin {

// fs::resolve for a path in the PGP directory `pgpDir` (found already, ends
// in "/"): only the name is looked up there, without regard to case; any
// other path is looked up whole.
std::optional<std::string> ResolveInPgpDir(const std::string& pgpDir, const std::string& path);

// Where a run's files are: the PGP directory and its rings, the files named
// on the command line, and the names outputs are written under.
class PgpFiles {
public:
    // pgpDir: absolute, ends in "/".
    PgpFiles(std::string pgpDir, const PgpConfig& config, Talk& talk);

    const std::string& pgpDir() const { return m_pgpDir; }

    // The public ring a command works on, absolute. A name without directory
    // that is not found from the current directory is looked for in the PGP
    // directory; ".pgp" is tried for a name without extension. Names match
    // without regard to case. nullopt (with the message told) when it does not
    // exist and may not be created, or when the name is something other than
    // a file (a directory, say).
    std::optional<std::string> findRing(const std::optional<std::string>& given, bool mayCreate);
    std::string defaultRingName() const;
    // The directories whose rings a command on this public ring may change:
    // the PGP directory, the ring's and the secret ring's, as findRing finds
    // them; nothing said.
    std::vector<std::string> ringDirectories(const std::optional<std::string>& given) const;
    const std::string& secretRing() const { return m_secretRing; }

    // An existing regular file named on the command line; otherwise the
    // message is told and exitCode set.
    std::optional<std::string> findInputFile(const std::string& given, int& exitCode);
    // Says that `given` does not exist, or that it names several entries
    // differing only in letter case, and which.
    void sayMissing(const std::string& given) const;

    // The output name to use: where the proposal lands (an existing name that
    // differs only in letter case is that file), or after "Overwrite? No" a
    // name the user types. Never the input itself (links and letter case
    // resolved): a proposal naming it is refused, a typed one asked again.
    // nullopt, with the message told, when nothing may be written.
    std::optional<std::string> chooseOutputName(std::string proposal, const std::optional<std::string>& input);
    // True, with the message told, when a file written under `name` would
    // replace `input`.
    bool refuseAsOutput(const std::string& name, const std::string& input) const;

    // A work file beside the target, or nullopt with the reason told.
    std::optional<WorkFile> workFileFor(const std::string& target, Durability durability = Durability::Always);

private:
    // findRing without a word; noFile: what the name found that is no file.
    std::optional<std::string> locateRing(const std::string& name, bool mayCreate,
                                          std::optional<std::string>& noFile) const;
    std::string m_pgpDir;
    std::string m_pubRing; // as config.txt names it; empty for the default
    std::string m_secretRing;
    Talk& m_talk;
};

// What a path names, for messages: a file, a directory or something else.
std::string KindOf(const std::string& path, bool german);

} // namespace zifran::standin
