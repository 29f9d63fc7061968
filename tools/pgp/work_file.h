#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Output files: the stand-in writes gpg1's output into a work file beside the
// target, and only a complete result is renamed to the target, so a failure
// leaves no partial file. Work files are named ".zifran-pgp-<pid>-XXXXXX" and
// locked while their process lives; those of a run that died are removed by
// the next run that works in that directory.
namespace zifran::standin {

// Permissions of a file that replaces no other.
enum class NewFileMode {
    Usual,  // 0666 less the umask
    Secret, // 0600: decrypted output
};

// When a work file is flushed to disk before it takes its name.
enum class Durability {
    Always,
    // Only when it replaces a file: a crash that loses or damages a new file
    // takes nothing the user had, as long as what it was made from stays
    // (a message decrypted, a file encrypted and not wiped). A kill or a full
    // disk still leaves no partial file: the rename comes last.
    WhenReplacing,
};

class WorkFile {
public:
    // nullopt with the system's error text when the directory takes no file.
    static std::optional<WorkFile> create(const std::string& targetPath, std::string& error,
                                          Durability durability = Durability::Always);

    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&& other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    ~WorkFile();

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    // Bytes written so far.
    off_t size() const;
    // True when commit() to the target flushes the file first; only then
    // is it worth sending to the disk while it grows.
    bool flushedInto(const std::string& targetPath) const;
    // Flushes the file to disk (see Durability), gives it the mode and owner
    // of the file it replaces (or the mode for a new file) and renames it to
    // the target (the file it names, when it is a symbolic link), by way of a copy in the target's directory when that
    // is on another file system. Returns an error text, empty on success; on failure the work file is gone and the
    // target untouched.
    std::string commit(const std::string& targetPath, NewFileMode mode);
    // Takes up the file now at the path, after a program that wrote through
    // the path renamed its own file there. False (errno set) when there is none.
    bool reopen();
    // Also removes what gpg made beside a ring of this name (".tmp", "~", ".lock").
    void discard();

private:
    WorkFile(std::string path, int fd, Durability durability)
        : m_path(std::move(path)), m_fd(fd), m_durability(durability)
    {
    }
    std::string m_path;
    int m_fd = -1;
    Durability m_durability = Durability::Always;
};

// True when only the file's owner may read it (links followed).
bool IsPrivateFile(const std::string& path);

// Removes the work files in the directory that no live run holds (and the
// lock files GnuPG 2 left there when interrupted); the names of the work
// files removed.
std::vector<std::string> RemoveStaleWorkFiles(const std::string& directory);
// Whether the directory holds a work file of any run.
bool HoldsWorkFiles(const std::string& directory);

// A run that was killed leaves its work files (a partly decrypted plaintext,
// say) wherever it wrote. The directories of work files are noted in the PGP
// directory (pgpDir ends in "/"), so that the next run, wherever it starts,
// removes what is stale there, in the current directory and in the PGP
// directory; the paths removed. `prune`: directories without work files are
// dropped from the note (the run holds the PGP directory's lock alone).
void RecordWorkDirectory(const std::string& pgpDir, const std::string& directory);
std::vector<std::string> RemoveStaleWorkFilesOfUser(const std::string& pgpDir, const std::string& currentDir,
                                                    bool prune);

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
// The file a path names (links followed); nullopt when there is none.
std::optional<FileId> IdentityOf(const std::string& path);

// Writes all of `bytes`, on past interrupted and short writes; false with
// errno set (EIO where the descriptor took nothing) when it cannot.
bool WriteAll(int fd, std::string_view bytes);

// The bytes of the regular file at the path as it stands (no look-up of its
// name in other letter case); nullopt with an errno value in `error`: EINVAL
// for no regular file, EFBIG for one longer than `limit`. `noFollow`: a
// symbolic link there is not followed (ELOOP).
std::optional<std::string> ReadFileAt(const std::string& path, int& error, bool noFollow = false,
                                      off_t limit = std::numeric_limits<off_t>::max());

// 0 when this process may delete the file, else why not as an errno value:
// ELOOP for a symbolic link, EINVAL for no regular file, else the directory's
// permissions, the sticky-directory rule or an immutable flag.
int RemovalProblem(const std::string& path);

// Deletes the file after overwriting it with zeros and flushing them to disk,
// but only when it is still the file `expected`. It is first renamed to a work
// file name, so that a file which cannot be deleted is never zeroed. Returns an
// error text, empty on success; `zeroed` tells whether the content was touched.
std::string WipeFile(const std::string& path, const FileId& expected, bool& zeroed);

// The directory part of a path ("./" for a bare name).
std::string DirectoryOrDot(const std::string& path);

// An absolute form of the path, from the current directory.
std::string Absolute(const std::string& path);

} // namespace zifran::standin
