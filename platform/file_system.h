#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// File services as the system uses them: paths accept "\" and "/", and a name
// that does not exist exactly is looked up without regard to letter case.
namespace zifran {
class Desktop;
}

namespace zifran::fs {

// "\" becomes "/"; nothing else changes.
std::string normalizeSeparators(const std::string& path);

// What a lookup found: the existing path, or nothing; when a component
// matched several entries without regard to case, nothing and a German
// message naming the candidates. Among several spellings, the one the program
// was given wins: the component as written while the path so far is written
// exactly as it exists (a typed path, `cd DIR`), else the one entry on the
// way to the current directory (the batch files' `cd` before their PGP
// line), to PGPPATH, or to a path given to preferSpellings(). The upper-cased
// paths the batch files compose are exact for nobody: "/HOME/..." is not
// exact from its start, so a component of it that happens to exist as
// written does not win by that.
struct Lookup {
    std::optional<std::string> path;
    std::string ambiguity;
    // With the message: the entries the ambiguous component matched, sorted,
    // each as the directories before it were found.
    std::vector<std::string> candidates{};
};
// While one lives (in its thread of the process), look-ups read each
// directory once and keep its entries. Code that changes a directory while
// one lives calls forgetListings(); the services below that write do.
class ListingCache {
public:
    ListingCache();
    ~ListingCache();
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;

private:
    bool m_owner = false;
};
void forgetListings();

// Further paths the program was given (a PGP directory it was told of
// otherwise than by PGPPATH), replacing earlier ones.
void preferSpellings(const std::vector<std::string>& paths);

Lookup lookUp(const std::string& path);
// Whether a name written exactly as one of its case variants exists is the
// one the program was given.
enum class Spelling { Folded, AsWritten };
// The same for one entry `name` of the existing directory `dir`, which is
// taken as written; with Spelling::AsWritten an entry spelled exactly as
// `name` wins over its case variants. The message names `shownPath`, else
// dir + name.
Lookup lookUpIn(const std::string& dir, const std::string& name, const std::string& shownPath = {},
                Spelling spelling = Spelling::Folded);

// The existing path that `path` names when each component is matched without
// regard to case; nullopt when some component cannot be found or is ambiguous.
std::optional<std::string> resolve(const std::string& path);

// The message of lookUp when `path` is ambiguous, else empty. The services
// below treat an ambiguous name as missing; callers ask here to say why.
std::string ambiguity(const std::string& path);

// True when a file or directory exists. The last component may hold the
// patterns "*" and "?". Errors count as "not found".
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);

// Where a file written under `path` lands: the existing file when one is
// found without regard to case, else that name in the existing directory
// found the same way, else `path` itself (with "/" separators). Nothing, with
// the message, when the name is ambiguous.
Lookup lookUpForWriting(const std::string& path);
// The same as a plain path; empty when ambiguous, so that no file is touched.
std::string resolveForWriting(const std::string& path);

// Deletes a file; false when it could not be deleted.
bool remove(const std::string& path);
bool rename(const std::string& from, const std::string& to);

// Lines without their line ends (LF or CR LF); nullopt when unreadable.
std::optional<std::vector<std::string>> readLines(const std::string& path);
// A regular file or a named pipe to its end; nullopt for anything else. A pipe
// without a writer reads as empty.
std::optional<std::string> readFile(const std::string& path);

// Writes the lines, each ended by CR LF, through a temporary file renamed over
// the target, so the target is either the old or the complete new file.
// Returns an error text (the ambiguity message for an ambiguous name), empty
// on success.
std::string writeLines(const std::string& path, const std::vector<std::string>& lines,
                       std::optional<unsigned> mode = std::nullopt);
// A replaced file keeps its mode (and its owner where that can be given), a
// new one gets 0644; `mode` sets it either way. The work file is `path` +
// ".tmp" (one per file, so a killed writer leaves at most that one). A
// read-only target is refused, a link's target replaced. The file and then
// its directory are synced, so after a crash the name holds the old or the
// whole new content.
std::string writeFileAtomically(const std::string& path, const std::string& content,
                                std::optional<unsigned> mode = std::nullopt);
struct AtomicWrite {
    std::optional<unsigned> mode;
    // Another work file than `path` + ".tmp" (a name the directory has always used).
    std::string workFile{};
    // Runs between the complete work file and the rename (tests change the target there).
    std::function<void()> beforeRename{};
};
std::string writeFileAtomically(const std::string& path, const std::string& content, const AtomicWrite& how);
// The work file writeFileAtomically uses for `path`.
std::string atomicWorkFile(const std::string& path);

// Modification time in whole seconds since the epoch.
std::optional<std::int64_t> modificationTime(const std::string& path);

// "~" and "~/..." (or "~\\...") with the home directory in front, as a shell
// reads a typed path; "~name" and everything else stay as typed, and so does
// every path while `home` is empty.
std::string expandHome(const std::string& path, const std::string& home);
// The same with the HOME the desktop reports.
std::string expandHome(const std::string& path, Desktop& desktop);

// `dir` ending in a separator ("/" or "\\"); empty stays empty.
std::string withSlash(const std::string& dir);

// The last path component, and everything before it (with its separator).
std::string fileName(const std::string& path);
std::string directoryOf(const std::string& path);

bool isWritableDirectory(const std::string& path);

// Takes the rights of group and others from an existing file (found without
// regard to case); false when it is missing or the mode cannot be changed.
bool makePrivate(const std::string& path);

// `path` taken from `dir` (ending in "/") when it is relative. PGP runs in its
// own directory, so it is handed the file that was checked here.
std::string fromDirectory(const std::string& path, const std::string& dir);
// The process's current directory, ending in "/"; empty when it is gone.
std::string currentDirectory();
// fromDirectory of the current directory.
std::string absolute(const std::string& path);

} // namespace zifran::fs
