#include "tools/pgp/stand_in.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "tools/pgp/commands.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/output_names.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace zifran::standin {

namespace {

int argumentMessage(const ParsedArguments& parsed, bool german)
{
    Msg m = Msg::UnknownOption;
    switch (parsed.problem) {
    case ArgumentProblem::None: return exitcode::kSuccess;
    case ArgumentProblem::UnknownOption: m = Msg::UnknownOption; break;
    case ArgumentProblem::BadOptionLetters: m = Msg::BadOptionLetters; break;
    case ArgumentProblem::MissingValue: m = Msg::MissingValue; break;
    case ArgumentProblem::MissingFile: m = Msg::MissingFile; break;
    case ArgumentProblem::MissingUserId: m = Msg::MissingUserId; break;
    case ArgumentProblem::TooManyArguments: m = Msg::TooManyArguments; break;
    case ArgumentProblem::NotAllowedHere: m = Msg::NotAllowedHere; break;
    case ArgumentProblem::PassPhraseOption: m = Msg::PassPhraseOption; break;
    case ArgumentProblem::BadOverride: m = Msg::BadOverride; break;
    case ArgumentProblem::Overlong: m = Msg::Overlong; break;
    }
    Terminal::say(Say(m, german, {parsed.word}));
    return exitcode::kBadArguments;
}

// config.txt without blocking on a pipe or device of that name; nullopt with
// the reason when it cannot be read.
std::optional<std::string> readConfigFile(const std::string& path, bool german, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = KindOf(path, german);
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

// Commands that write a ring hold the directory's lock exclusively.
bool changesRings(Action action)
{
    switch (action) {
    case Action::KeyAdd:
    case Action::KeySign:
    case Action::KeyRemove:
    case Action::KeyRemoveSig:
    case Action::KeyEdit:
    case Action::KeyGenerate: return true;
    case Action::Encrypt:
    case Action::Decrypt:
    case Action::KeyExtract:
    case Action::KeyView:
    case Action::Help: return false;
    }
    return true;
}

std::optional<int> parseFd(const std::string& text)
{
    int fd = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (ec != std::errc() || end != text.data() + text.size() || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        return std::nullopt;
    return fd;
}

} // namespace

namespace {

// The PGP directory, absolute and ending in '/'; nullopt with the exit code
// when it is missing or no directory.
std::optional<std::string> findPgpDir(const Environment& env, bool german, int& exitCode)
{
    const std::string dirName = env.pgpPath.empty() ? "." : env.pgpPath;
    const std::optional<std::string> dir = fs::resolve(dirName);
    if (!dir) {
        Terminal::say(Say(Msg::PgpDirMissing, german, {dirName}));
        exitCode = exitcode::kFileNotFound;
        return std::nullopt;
    }
    struct stat st;
    if (::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Terminal::say(Say(Msg::PgpDirNotADirectory, german, {dirName, KindOf(*dir, german)}));
        exitCode = exitcode::kFileError;
        return std::nullopt;
    }
    std::string pgpDir = Absolute(*dir);
    if (pgpDir.back() != '/')
        pgpDir += '/';
    return pgpDir;
}

// config.txt of the directory, then the +settings of the command line over
// it; nullopt with the exit code for a setting that is not understood.
std::optional<PgpConfig> readSettings(const std::string& pgpDir, const Command& command, bool german, int& exitCode)
{
    PgpConfig config;
    if (const std::optional<std::string> file = ResolveInPgpDir(pgpDir, pgpDir + "config.txt")) {
        std::string problem;
        if (const std::optional<std::string> content = readConfigFile(*file, german, problem))
            config = ReadPgpConfig(text::splitLines(*content));
        else
            Terminal::say(Say(Msg::ConfigUnreadable, german, {*file, problem}));
    }
    for (const auto& [keyword, value] : command.overrides) {
        const EntryResult r = ApplyConfigEntry(config, keyword, value);
        if (r != EntryResult::Applied) {
            const bool charset = r == EntryResult::BadValue && text::foldCase(text::trimBlanks(keyword)) == "charset";
            Terminal::say(charset ? Say(Msg::UnknownCharset, config.german, {std::string(text::trimBlanks(value))})
                                  : Say(r == EntryResult::UnknownKeyword ? Msg::UnknownSetting : Msg::BadSettingValue,
                                        config.german, {"+" + keyword}));
            exitCode = exitcode::kBadArguments;
            return std::nullopt;
        }
    }
    return config;
}

// The exit code of a ring change that cannot begin.
int failureCode(Action action)
{
    switch (action) {
    case Action::KeyAdd: return exitcode::kKeyAdd;
    case Action::KeySign: return exitcode::kKeySign;
    case Action::KeyRemove: return exitcode::kKeyRemove;
    case Action::KeyRemoveSig: return exitcode::kKeyRemoveSignature;
    case Action::KeyEdit: return exitcode::kKeyEdit;
    case Action::KeyGenerate: return exitcode::kKeyGenerate;
    default: return exitcode::kFileError;
    }
}

// The directories whose locks the run takes, in the order every run takes
// them (by device and inode), so that no two runs each wait for the other:
// the PGP directory (exactly as given), and for a ring change those of the
// rings it changes.
std::vector<std::string> lockedDirectories(const std::string& pgpDir, const PgpConfig& config, const Command& command,
                                           bool changing)
{
    if (!changing)
        return {pgpDir};
    Talk quiet(config.german);
    const PgpFiles files(pgpDir, config, quiet);
    struct Dir {
        dev_t device;
        ino_t inode;
        std::string path;
    };
    std::vector<Dir> dirs;
    for (std::string dir : files.ringDirectories(command.ring)) {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue; // a ring that cannot be made there
        if (dir.back() != '/')
            dir += '/';
        const bool seen = std::any_of(dirs.begin(), dirs.end(),
                                      [&](const Dir& d) { return d.device == st.st_dev && d.inode == st.st_ino; });
        if (!seen) // the PGP directory comes first, under its own name
            dirs.push_back({st.st_dev, st.st_ino, dir});
    }
    std::sort(dirs.begin(), dirs.end(),
              [](const Dir& a, const Dir& b) { return std::tie(a.device, a.inode) < std::tie(b.device, b.inode); });
    std::vector<std::string> paths;
    for (const Dir& d : dirs)
        paths.push_back(d.path);
    return paths;
}

int runCommand(Session& session, const Command& command)
{
    switch (command.action) {
    case Action::Encrypt: return Encrypt(session, command);
    case Action::Decrypt: return Decrypt(session, command);
    case Action::KeyAdd: return AddKeys(session, command);
    case Action::KeyExtract: return ExtractKey(session, command);
    case Action::KeySign: return SignKey(session, command);
    case Action::KeyRemove: return RemoveKey(session, command);
    case Action::KeyRemoveSig: return RemoveSignatures(session, command);
    case Action::KeyView: return ViewKeys(session, command);
    case Action::KeyEdit: return EditKey(session, command);
    case Action::KeyGenerate: return GenerateKey(session, command);
    case Action::Help: break;
    }
    return exitcode::kBadArguments;
}

} // namespace

int RunStandIn(const std::vector<std::string>& args, const Environment& env)
{
    // A run looks up its names (each without regard to case) in the same few
    // directories many times over.
    fs::ListingCache listings;
    const ParsedArguments parsed = ParseArguments(args);
    const Command& command = parsed.command;

    // The language may come from the command line before config.txt is found.
    PgpConfig early;
    for (const auto& [keyword, value] : command.overrides)
        ApplyConfigEntry(early, keyword, value);

    int exitCode = exitcode::kSuccess;
    const std::optional<std::string> found = findPgpDir(env, early.german, exitCode);
    if (!found)
        return exitCode;
    const std::string& pgpDir = *found;
    const std::optional<PgpConfig> settings = readSettings(pgpDir, command, early.german, exitCode);
    if (!settings)
        return exitCode;
    const PgpConfig& config = *settings;
    if (env.pgpPassSet) {
        Terminal::say(Say(Msg::PassPhraseEnvironment, config.german));
        return exitcode::kBadArguments;
    }
    if (parsed.problem != ArgumentProblem::None)
        return argumentMessage(parsed, config.german);

    std::optional<int> passFd;
    if (env.passFd) {
        passFd = parseFd(*env.passFd);
        if (!passFd) {
            Terminal::say(Say(Msg::BadPassFd, config.german));
            return exitcode::kBadArguments;
        }
        ::fcntl(*passFd, F_SETFD, FD_CLOEXEC);
    }

    if (command.action == Action::Help) {
        const std::string help = Say(Msg::Help, config.german) + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, help.data(), help.size());
        return exitcode::kSuccess;
    }

    // A damaged GnuPG 2 home must not turn the directory over to gpg1.
    if (const std::optional<std::string> problem = Gnupg2HomeProblem(pgpDir + kGnuPG2Home, config.german)) {
        Terminal::say(*problem);
        return exitcode::kFileError;
    }

    // A GnuPG 2 reader first tries to have the directory to itself, so that
    // it can end an agent a killed run left behind. A command that changes a
    // ring in another directory holds that directory's lock too, released
    // after the session's.
    DirLock lock;
    std::vector<DirLock> otherLocks;
    const bool exclusive = changesRings(command.action);
    const bool tryAlone = IsGnupg2Dir(pgpDir);
    for (const std::string& dir : lockedDirectories(pgpDir, config, command, exclusive)) {
        const bool own = dir == pgpDir;
        DirLock& taking = own ? lock : otherLocks.emplace_back();
        const DirLock::Taken taken = DirLock::take(dir, exclusive, own && tryAlone, config.german, taking);
        if (taken == DirLock::Taken::Interrupted) {
            Terminal::say(Say(Msg::Interrupted, config.german));
            return exitcode::kInterrupted;
        }
        // Unserialised, a change could lose another command's (the reason is told).
        if (taken == DirLock::Taken::Unavailable && exclusive)
            return failureCode(command.action);
    }
    // Work files of a run that was killed go at the next start, wherever it
    // wrote them, under the lock.
    for (const std::string& removed : RemoveStaleWorkFilesOfUser(pgpDir, "./", lock.alone()))
        Terminal::say(Say(Msg::LeftoverRemoved, config.german, {removed}));
    Session session(env, pgpDir, config, passFd, std::move(lock));
    if (!session.begin()) {
        session.talk().say(Msg::Interrupted);
        return exitcode::kInterrupted;
    }
    return runCommand(session, command);
}

} // namespace zifran::standin
