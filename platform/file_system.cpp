#include "platform/file_system.h"

#include "platform/desktop.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::fs {

std::string normalizeSeparators(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

namespace {

// Uses lstat, so a link whose target is missing still counts as an existing entry.
bool lexists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Splits into components, dropping every "/" (a leading one too: callers
// that need to know whether the path is absolute look at its first character).
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts = text::split(path, '/');
    std::erase(parts, std::string());
    return parts;
}

// `name` is one component, never an absolute path. As std::filesystem's
// "/" does it, at a fraction of its cost (every component of every lookup).
std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Entries of `dir`; nullopt when it cannot be read.
std::optional<std::vector<std::string>> readDirectory(const std::string& dir)
{
    // An empty `dir` means the current directory, which is how lookUp starts a relative path.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// A directory's entries with their case-folded forms, as a look-up compares them.
struct Listing {
    // Stays false when the directory cannot be read; lookUpIn then has only the exact name to try.
    bool readable = false;
    std::vector<std::string> names;
    // folded[i] belongs to names[i]; both must keep the same order and length.
    std::vector<std::string> folded;
};

Listing readListing(const std::string& dir)
{
    Listing listing;
    if (std::optional<std::vector<std::string>> names = readDirectory(dir)) {
        listing.readable = true;
        listing.names = std::move(*names);
        listing.folded.reserve(listing.names.size());
        for (const std::string& name : listing.names)
            listing.folded.push_back(text::foldCase(name));
    }
    return listing;
}

using ListingMap = std::unordered_map<std::string, Listing>;
// Null means that no cache lives in this thread and each look-up reads the directory itself.
thread_local ListingMap* g_listings = nullptr;

// The result refers either to `uncached` or to an entry of the map, so the caller keeps `uncached`
// alive and must not use the result after forgetListings. Adding further listings leaves
// references into an unordered_map valid.
const Listing& listingOf(const std::string& dir, Listing& uncached)
{
    if (!g_listings) {
        uncached = readListing(dir);
        return uncached;
    }
    // "" and "." name the same directory and share one entry. An unreadable directory is
    // remembered too.
    const std::string key = dir.empty() ? "." : dir;
    auto it = g_listings->find(key);
    if (it == g_listings->end())
        it = g_listings->emplace(key, readListing(dir)).first;
    return it->second;
}

Lookup ambiguous(const std::string& path, const std::string& dir, std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    Lookup found{std::nullopt, "Der Pfad " + path + " ist mehrdeutig:", {}};
    for (const std::string& name : names) {
        found.ambiguity += (found.candidates.empty() ? " " : ", ") + join(dir, name);
        found.candidates.push_back(join(dir, name));
    }
    return found;
}

std::mutex g_spellingsMutex;
std::vector<std::string> g_spellings; // as comparable() makes them

// Absolute, lexically normal and without a trailing "/", so that paths
// compare as strings.
std::string comparable(const std::string& path)
{
    const std::string full = path.empty() || path.front() != '/' ? currentDirectory() + path : path;
    std::string normal = std::filesystem::path(full).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool leadsTo(const std::string& entry, const std::string& given)
{
    return given.starts_with(entry) && (given.size() == entry.size() || entry == "/" || given[entry.size()] == '/');
}

// Of the entries `names` of `dir`, the one on the way to a path the program
// was given: its current directory, PGPPATH, a preferred spelling. Nothing
// when none or several are.
std::optional<std::string> givenEntry(const std::string& dir, const std::vector<std::string>& names)
{
    std::vector<std::string> given;
    {
        const std::lock_guard lock(g_spellingsMutex);
        given = g_spellings;
    }
    if (const std::string cwd = currentDirectory(); !cwd.empty())
        given.push_back(comparable(cwd));
    if (const char* pgpPath = std::getenv("PGPPATH"); pgpPath && *pgpPath)
        given.push_back(comparable(normalizeSeparators(pgpPath)));
    std::optional<std::string> chosen;
    for (const std::string& name : names) {
        const std::string entry = comparable(join(dir, name));
        for (const std::string& path : given) {
            if (!leadsTo(entry, path))
                continue;
            if (chosen && *chosen != name)
                return std::nullopt;
            chosen = name;
        }
    }
    return chosen;
}

// One step of a look-up. `asWritten`: `dir` is spelled as the program was
// given it, so `name` as written is given too.
Lookup lookUpStep(const std::string& dir, const std::string& name, const std::string& shownPath, bool asWritten)
{
    const std::string exactPath = join(dir, name);
    if (name == "." || name == "..")
        return {exactPath, {}};
    // Every entry is compared, also when the name exists as written: a second
    // entry in other letter case makes the name ambiguous, unless the name is
    // given as written or a path the program was given leads through one of them.
    std::vector<std::string> matches;
    Listing uncached;
    const Listing& listing = listingOf(dir, uncached);
    if (listing.readable) {
        const std::string wanted = text::foldCase(name);
        for (std::size_t i = 0; i < listing.names.size(); ++i)
            if (listing.folded[i] == wanted)
                matches.push_back(listing.names[i]);
    }
    if (matches.size() > 1) {
        if (asWritten && std::find(matches.begin(), matches.end(), name) != matches.end())
            return {exactPath, {}};
        if (const std::optional<std::string> given = givenEntry(dir, matches))
            return {join(dir, *given), {}};
        return ambiguous(shownPath.empty() ? exactPath : shownPath, dir, std::move(matches));
    }
    if (matches.size() == 1)
        return {join(dir, matches.front()), {}};
    // An unreadable directory can still be passed by the exact name.
    if (lexists(exactPath))
        return {exactPath, {}};
    return {};
}

} // namespace

void preferSpellings(const std::vector<std::string>& paths)
{
    std::vector<std::string> spellings;
    for (const std::string& path : paths)
        if (!path.empty())
            spellings.push_back(comparable(normalizeSeparators(path)));
    const std::lock_guard lock(g_spellingsMutex);
    g_spellings = std::move(spellings);
}

ListingCache::ListingCache()
{
    // Only the outermost cache creates the map and later deletes it. One made while another lives
    // finds the map set, shares it and leaves m_owner false.
    if (!g_listings) {
        g_listings = new ListingMap;
        m_owner = true;
    }
}

ListingCache::~ListingCache()
{
    if (m_owner) {
        delete g_listings;
        g_listings = nullptr;
    }
}

void forgetListings()
{
    // The map itself stays, so a living cache goes on and fills again from fresh reads.
    if (g_listings)
        g_listings->clear();
}

Lookup lookUpIn(const std::string& dir, const std::string& name, const std::string& shownPath, Spelling spelling)
{
    return lookUpStep(dir, name, shownPath, spelling == Spelling::AsWritten);
}

Lookup lookUp(const std::string& rawPath)
{
    const std::string path = normalizeSeparators(rawPath);
    if (path.empty())
        return {};
    std::string cur = path.front() == '/' ? "/" : "";
    bool exact = true;
    for (const std::string& part : components(path)) {
        Lookup step = lookUpStep(cur, part, rawPath, exact);
        if (!step.path)
            return step;
        exact = exact && *step.path == join(cur, part);
        cur = std::move(*step.path);
    }
    // As written when that is what exists, so callers get back their own text.
    return {exact && lexists(path) ? path : cur, {}};
}

std::optional<std::string> resolve(const std::string& rawPath)
{
    return lookUp(rawPath).path;
}

std::string ambiguity(const std::string& path)
{
    return lookUp(path).ambiguity;
}

bool exists(const std::string& rawPath)
{
    const std::string path = normalizeSeparators(rawPath);
    const std::string name = fileName(path);
    if (name.find_first_of("*?") == std::string::npos)
        return resolve(path).has_value();
    std::string dir = directoryOf(path);
    std::optional<std::string> realDir = dir.empty() ? std::optional<std::string>(".") : resolve(dir);
    if (!realDir)
        return false;
    const std::string pattern = text::foldCase(name);
    // FNM_PERIOD makes a leading dot match only a dot in the pattern, so "*" does not find
    // ".profile". An unreadable directory counts as having no entries.
    for (const std::string& entry : readDirectory(*realDir).value_or(std::vector<std::string>{}))
        if (::fnmatch(pattern.c_str(), text::foldCase(entry).c_str(), FNM_PERIOD) == 0)
            return true;
    return false;
}

bool isDirectory(const std::string& path)
{
    auto real = resolve(path);
    struct stat st;
    // stat follows links, so a link to a directory counts as one.
    return real && ::stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path)
{
    auto real = resolve(path);
    struct stat st;
    return real && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove(const std::string& path)
{
    auto real = resolve(path);
    // Dropped after the name is resolved, so the next look-up reads the directory as the deletion
    // left it.
    forgetListings();
    return real && ::unlink(real->c_str()) == 0;
}

bool rename(const std::string& from, const std::string& to)
{
    auto real = resolve(from);
    forgetListings();
    // Only `from` is matched without regard to case; `to` is used as written apart from its
    // separators.
    return real && ::rename(real->c_str(), normalizeSeparators(to).c_str()) == 0;
}

namespace {

// The size a regular file gives is where reading starts, not where it ends: a
// file may grow while it is read, and a file of /proc says 0.
std::optional<std::string> readToEnd(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return std::nullopt;
    // Opened without waiting for a pipe's writer; read waiting for its end.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::nullopt;
    // A byte beyond the size, so that the end is seen without growing.
    std::string content(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 65536, '\0');
    size_t used = 0;
    for (;;) {
        if (used == content.size())
            content.resize(2 * content.size());
        const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    content.resize(used);
    return content;
}

} // namespace

std::optional<std::string> readFile(const std::string& path)
{
    auto real = resolve(path);
    struct stat st;
    // Never a device: /dev/zero has no end, and opening some does something.
    if (!real || ::stat(real->c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return std::nullopt;
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content = readToEnd(fd);
    ::close(fd);
    return content;
}

std::optional<std::vector<std::string>> readLines(const std::string& path)
{
    auto content = readFile(path);
    if (!content)
        return std::nullopt;
    return text::splitLines(*content);
}

Lookup lookUpForWriting(const std::string& rawPath)
{
    const std::string path = normalizeSeparators(rawPath);
    // An ambiguous directory is reported here already: the lookup fails at
    // the first component that matches several entries.
    Lookup file = lookUp(path);
    if (file.path || !file.ambiguity.empty())
        return file;
    const std::string dir = directoryOf(path);
    // For "DOCS/new.txt" with an existing "docs" the result is "docs/new.txt". A bare name has no
    // directory part and is returned as it is.
    const auto realDir = dir.empty() ? std::nullopt : resolve(dir);
    return {realDir ? join(*realDir, fileName(path)) : path, {}};
}

std::string resolveForWriting(const std::string& path)
{
    return lookUpForWriting(path).path.value_or(std::string());
}

std::string atomicWorkFile(const std::string& path)
{
    return path + ".tmp";
}

std::string writeFileAtomically(const std::string& rawPath, const std::string& content, std::optional<unsigned> mode)
{
    AtomicWrite how;
    how.mode = mode;
    return writeFileAtomically(rawPath, content, how);
}

std::string writeFileAtomically(const std::string& rawPath, const std::string& content, const AtomicWrite& how)
{
    const Lookup target = lookUpForWriting(rawPath);
    if (!target.path)
        return target.ambiguity;
    std::string path = *target.path;
    struct stat st;
    const bool replacing = ::stat(path.c_str(), &st) == 0;
    if (replacing) {
        // A read-only file is not ours to replace, not even for root.
        if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
            return std::strerror(EACCES);
        // A link stays a link: its target is what gets replaced.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // One fixed work name per file: a killed writer leaves at most this one
    // file behind, and the next write takes it over.
    const std::string temp = how.workFile.empty() ? atomicWorkFile(path) : normalizeSeparators(how.workFile);
    forgetListings();
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::strerror(errno);
    auto fail = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temp.c_str());
        return std::string(std::strerror(error));
    };
    // The replaced file's permissions, and its owner where we may give it;
    // new files get the usual 0644.
    if (replacing && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not ours to give: the new file is the writer's, as any new file is.
    }
    if (::fchmod(fd, how.mode ? *how.mode : replacing ? (st.st_mode & 07777) : 0644) != 0)
        return fail(errno, true);
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, true);
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    // The bytes are on the disk before the name points at them.
    if (::fsync(fd) != 0)
        return fail(errno, true);
    if (::close(fd) != 0)
        return fail(errno, false);
    if (how.beforeRename)
        how.beforeRename();
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno, false);
    // And the new name survives a crash once its directory is on the disk.
    const std::string dir = directoryOf(path);
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::strerror(errno);
    const int synced = ::fsync(dirFd) == 0 ? 0 : errno;
    ::close(dirFd);
    // The file is whole either way; a directory that cannot be synced (some
    // network file systems) is no failure of the write.
    if (synced != 0 && synced != EINVAL && synced != EROFS)
        return std::strerror(synced);
    return {};
}

std::string writeLines(const std::string& path, const std::vector<std::string>& lines, std::optional<unsigned> mode)
{
    // The last line gets its CR LF too; no lines at all give an empty file.
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    return writeFileAtomically(path, content, mode);
}

std::optional<std::int64_t> modificationTime(const std::string& path)
{
    auto real = resolve(path);
    struct stat st;
    if (!real || ::stat(real->c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

std::string fileName(const std::string& rawPath)
{
    const std::string path = normalizeSeparators(rawPath);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& rawPath)
{
    const std::string path = normalizeSeparators(rawPath);
    const size_t slash = path.find_last_of('/');
    // The separator stays with the directory: "a/b.txt" splits into "a/" and "b.txt", while "a/b/"
    // has an empty file name.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string expandHome(const std::string& path, const std::string& home)
{
    const bool tilde = path == "~" || (path.size() > 1 && path[0] == '~' && (path[1] == '/' || path[1] == '\\'));
    if (!tilde || home.empty())
        return path;
    std::string base = home;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (path == "~")
        return base;
    return (base == "/" ? std::string() : base) + path.substr(1);
}

std::string expandHome(const std::string& path, Desktop& desktop)
{
    return expandHome(path, desktop.environment("HOME").value_or(std::string()));
}

std::string withSlash(const std::string& dir)
{
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\')
        return dir;
    return dir + "/";
}

bool isWritableDirectory(const std::string& path)
{
    auto real = resolve(path);
    // Creating entries in a directory takes both write and search permission.
    return real && isDirectory(*real) && ::access(real->c_str(), W_OK | X_OK) == 0;
}

bool makePrivate(const std::string& path)
{
    const std::optional<std::string> real = resolve(path);
    struct stat st;
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Mode 0600 needs no change and succeeds without chmod; 0644 has 044 left under the mask and
    // becomes 0600.
    if ((st.st_mode & 077) == 0)
        return true;
    return ::chmod(real->c_str(), st.st_mode & 07700) == 0;
}

std::string fromDirectory(const std::string& path, const std::string& dir)
{
    // A leading backslash counts as absolute too, since normalizeSeparators would make it "/".
    if (path.empty() || path.front() == '/' || path.front() == '\\')
        return path;
    return dir + path;
}

std::string currentDirectory()
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return {};
    std::string dir = buffer;
    // Only the root directory comes back from getcwd with its slash already there.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string absolute(const std::string& path)
{
    return fromDirectory(path, currentDirectory());
}

} // namespace zifran::fs
