/*
 * Decides which paths the program works on: key rings, input files, output names and the work
 * files behind them. The constructor settles the secret ring once, while public rings are looked
 * up at each call through locateRing, which tries the name as given and then in the PGP directory.
 * Failures are told to the user through Talk and returned as nullopt. An output name from
 * chooseOutputName is either free or confirmed for overwriting.
 */
#include "tools/pgp/pgp_files.h"

#include "platform/file_system.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/output_names.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zifran::standin {

namespace {

// The directory and name are joined without adding a separator, so `dir` must already end in one.
// A name that starts with a slash is used alone.
std::string inDirectory(const std::string& dir, const std::string& name)
{
    const std::string n = fs::normalizeSeparators(name);
    return !n.empty() && n.front() == '/' ? n : dir + n;
}

bool hasDirectoryPart(const std::string& name)
{
    return name.find_first_of("/\\") != std::string::npos;
}

} // namespace

std::optional<std::string> ResolveInPgpDir(const std::string& pgpDir, const std::string& path)
{
    // The strict size test leaves at least one character for the name. Only a plain name directly
    // in the directory takes this path; "..", "." and deeper paths go to the general lookup.
    if (path.size() > pgpDir.size() && path.compare(0, pgpDir.size(), pgpDir) == 0) {
        const std::string name = path.substr(pgpDir.size());
        if (!hasDirectoryPart(name) && name != "." && name != "..")
            return fs::lookUpIn(pgpDir, name, {}, fs::Spelling::AsWritten).path;
    }
    // Beside its case variants, a name as it was given wins.
    return fs::lookUp(path).path;
}

std::string KindOf(const std::string& path, bool german)
{
    struct stat st;
    // errno is read straight after the failed call, before another call can change it. stat
    // follows links, so a link is described by its target.
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    return Say(S_ISDIR(st.st_mode)   ? Msg::KindDirectory
               : S_ISREG(st.st_mode) ? Msg::KindFile
                                     : Msg::KindSpecial,
               german);
}

PgpFiles::PgpFiles(std::string pgpDir, const PgpConfig& config, Talk& talk)
    : m_pgpDir(std::move(pgpDir)), m_pubRing(config.pubRing), m_talk(talk)
{
    // Uses the member, since the parameter has been moved from by now. A ring that cannot be
    // resolved keeps the constructed path, so m_secretRing is set even before the file exists.
    const std::string secret = inDirectory(m_pgpDir, config.secRing.empty() ? "secring.pgp" : config.secRing);
    m_secretRing = Absolute(ResolveInPgpDir(m_pgpDir, secret).value_or(secret));
}

std::string PgpFiles::defaultRingName() const
{
    const std::string ring = inDirectory(m_pgpDir, m_pubRing.empty() ? "pubring.pgp" : m_pubRing);
    return ResolveInPgpDir(m_pgpDir, ring).value_or(ring);
}

std::optional<std::string> PgpFiles::locateRing(const std::string& name, bool mayCreate,
                                                std::optional<std::string>& noFile) const
{
    // For "friends" the order is friends, friends in the PGP directory, then friends.pgp in the
    // same two places; the first regular file wins.
    std::vector<std::string> candidates{name};
    if (!HasExtension(name))
        candidates.push_back(name + ".pgp");
    for (const std::string& candidate : candidates) {
        std::vector<std::string> places{candidate};
        if (!hasDirectoryPart(candidate))
            places.push_back(m_pgpDir + candidate);
        for (const std::string& place : places) {
            std::optional<std::string> real = ResolveInPgpDir(m_pgpDir, place);
            if (real && fs::isRegularFile(*real))
                return Absolute(*real);
            // Only the first such find is kept. It gives findRing its message and also stops the
            // creation below.
            if (real && !noFile)
                noFile = *real; // found, but a directory or the like
        }
    }
    // The last candidate carries the extension, so a new ring "friends" becomes friends.pgp in the
    // PGP directory, while a name with a directory part stays where it points.
    if (mayCreate && !noFile)
        return Absolute(hasDirectoryPart(name) ? candidates.back() : m_pgpDir + candidates.back());
    return std::nullopt;
}

std::optional<std::string> PgpFiles::findRing(const std::optional<std::string>& given, bool mayCreate)
{
    const std::string name = given ? *given : defaultRingName();
    std::optional<std::string> noFile;
    if (std::optional<std::string> ring = locateRing(name, mayCreate, noFile))
        return ring;
    if (noFile)
        m_talk.say(Msg::RingNotAFile, {name, KindOf(*noFile, m_talk.german())});
    else
        m_talk.say(Msg::RingMissing, {name});
    return std::nullopt;
}

std::vector<std::string> PgpFiles::ringDirectories(const std::optional<std::string>& given) const
{
    std::optional<std::string> noFile;
    // Asks as if the ring could be created, so the directory of one that does not exist yet is
    // included. Nothing is said to the user, and the list may hold the same directory twice.
    const std::optional<std::string> ring = locateRing(given ? *given : defaultRingName(), true, noFile);
    std::vector<std::string> dirs{m_pgpDir};
    if (ring)
        dirs.push_back(DirectoryOrDot(*ring));
    dirs.push_back(DirectoryOrDot(m_secretRing));
    return dirs;
}

// exitCode is written only on failure; on success the caller's value stands.
std::optional<std::string> PgpFiles::findInputFile(const std::string& given, int& exitCode)
{
    const std::optional<std::string> real = fs::resolve(given);
    if (!real) {
        sayMissing(given);
        exitCode = exitcode::kFileNotFound;
        return std::nullopt;
    }
    if (!fs::isRegularFile(*real)) {
        m_talk.say(Msg::NotAFile, {given});
        exitCode = exitcode::kFileError;
        return std::nullopt;
    }
    return *real;
}

void PgpFiles::sayMissing(const std::string& given) const
{
    // The entries a name matches without regard to case, where none of them
    // is the spelling the program was given; none where it names one or none.
    const std::vector<std::string> names = fs::lookUp(given).candidates;
    if (names.empty()) {
        m_talk.say(Msg::FileMissing, {given});
        return;
    }
    std::string list;
    // The opening quote depends on whether the list is still empty: a and A give 'a', 'A'.
    for (const std::string& name : names)
        list += (list.empty() ? "'" : ", '") + name + "'";
    m_talk.say(Msg::NameAmbiguous, {given, list});
}

bool PgpFiles::refuseAsOutput(const std::string& name, const std::string& input) const
{
    const std::optional<FileId> in = IdentityOf(input);
    const std::string lands = fs::resolveForWriting(name);
    // The comparison is between identities, not names. Where the input has none, nothing is
    // refused.
    if (!in || IdentityOf(lands) != in)
        return false;
    m_talk.say(Msg::OutputIsInput, {lands});
    return true;
}

std::optional<std::string> PgpFiles::chooseOutputName(std::string proposal, const std::optional<std::string>& input)
{
    std::string name = fs::resolveForWriting(proposal);
    // `typed` tells the program's proposal from the user's answer: a proposal equal to the input
    // ends the search at once, while a typed name equal to it leads to another question.
    for (bool typed = false;; typed = true) {
        if (input && refuseAsOutput(name, *input)) {
            if (!typed)
                return std::nullopt;
        } else {
            struct stat st;
            // lstat does not follow links, so a link whose target is missing still counts as an
            // existing name and needs a yes.
            if (::lstat(name.c_str(), &st) != 0)
                return name;
            // A directory is never offered for overwriting; it gets a message, then the question
            // for another name. An empty answer or none gives up.
            if (!S_ISDIR(st.st_mode) && m_talk.askYesNo(Msg::OutputExists, {name}))
                return name;
            if (S_ISDIR(st.st_mode))
                m_talk.say(Msg::NotAFile, {name});
        }
        const std::optional<std::string> other = m_talk.askLine(Msg::AskNewName);
        if (!other || other->empty()) {
            m_talk.say(Msg::NoOutputWritten);
            return std::nullopt;
        }
        name = fs::resolveForWriting(*other);
    }
}

std::optional<WorkFile> PgpFiles::workFileFor(const std::string& target, Durability durability)
{
    std::string error;
    std::optional<WorkFile> work = WorkFile::create(target, error, durability);
    if (!work)
        m_talk.say(Msg::CannotWriteIn, {DirectoryOrDot(target), error});
    else
        RecordWorkDirectory(m_pgpDir, DirectoryOrDot(work->path()));
    return work;
}

} // namespace zifran::standin
