#include "tools/pgp/session.h"

#include "platform/file_system.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/output_names.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zifran::standin {

namespace {

std::string inDirectory(const std::string& dir, const std::string& name)
{
    const std::string n = fs::normalizeSeparators(name);
    return !n.empty() && n.front() == '/' ? n : dir + n;
}

bool hasDirectoryPart(const std::string& name)
{
    return name.find_first_of("/\\") != std::string::npos;
}

// What a path names, for messages: a file, a directory or something else.
std::string kindOf(const std::string& path, bool german)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    return Say(S_ISDIR(st.st_mode) ? Msg::KindDirectory : S_ISREG(st.st_mode) ? Msg::KindFile : Msg::KindSpecial,
               german);
}

// Who a pass phrase is for, from the last USERID_HINT before the request.
std::string passPhraseHint(const std::vector<StatusLine>& status)
{
    for (auto it = status.rbegin(); it != status.rend(); ++it) {
        if (it->keyword == "NEED_PASSPHRASE_SYM")
            return {};
        if (it->keyword == "USERID_HINT") {
            const std::size_t blank = it->args.find(' ');
            return blank == std::string::npos ? std::string() : it->args.substr(blank + 1);
        }
    }
    return {};
}

// True when the pass phrase of this request's key was refused just before:
// gpg1 asks again for the same key, up to three times, before it tries the
// next key the message is encrypted to.
bool isRetry(const std::vector<StatusLine>& status)
{
    std::string current;
    for (auto it = status.rbegin(); it != status.rend(); ++it) {
        if (it->keyword == "NEED_PASSPHRASE" || it->keyword == "NEED_PASSPHRASE_SYM") {
            if (!current.empty() || it->keyword == "NEED_PASSPHRASE_SYM")
                return false;
            current = it->args.substr(0, it->args.find(' '));
        } else if (it->keyword == "BAD_PASSPHRASE") {
            return !current.empty() && it->args.substr(0, it->args.find(' ')) == current;
        } else if (it->keyword == "GOOD_PASSPHRASE") {
            return false;
        }
    }
    return false;
}

// How long an agent socket that takes connections may keep silent before
// the stand-in gives up on it.
constexpr int kAgentGreetingMs = 5000;

// False when something listens on the agent socket but does not greet
// within the time limit (a hung agent); an absent or stale socket is fine,
// gpg then starts a fresh agent.
bool agentAnswers(const std::string& path)
{
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS
        && errno != EAGAIN) {
        ::close(fd);
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, kAgentGreetingMs);
    } while (r < 0 && errno == EINTR);
    char buf[256];
    const bool greeted = r > 0 && ::read(fd, buf, sizeof buf) >= 2 && buf[0] == 'O' && buf[1] == 'K';
    ::close(fd);
    return greeted;
}

// "gpg (GnuPG) 2.2.40" and the like: major and minor version.
bool recentEnough(const std::string& versionLine, std::string& shown)
{
    const std::size_t blank = versionLine.rfind(' ');
    shown = blank == std::string::npos ? versionLine : versionLine.substr(blank + 1);
    int major = 0, minor = 0;
    const char* end = shown.data() + shown.size();
    auto [p, ec] = std::from_chars(shown.data(), end, major);
    if (ec != std::errc() || p == end || *p != '.')
        return false;
    if (std::from_chars(p + 1, end, minor).ec != std::errc())
        return false;
    return major > 2 || (major == 2 && minor >= 2);
}

// GnuPG 2 makes a missing ring in its keybox format, which neither the
// packet reader nor gpg1 reads: an empty file makes it keep the old format.
void keepOldRingFormat(const std::string& ring)
{
    if (ring.rfind("/dev/fd/", 0) == 0)
        return;
    const int fd = ::open(ring.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

Session::Session(const Environment& env, std::string pgpDir, PgpConfig config, std::optional<int> passFd)
    : m_env(env),
      m_pgpDir(std::move(pgpDir)),
      m_config(std::move(config)),
      m_passPhrases(m_terminal, passFd, m_config.german, m_config.showPass)
{
    const std::string secret = inDirectory(m_pgpDir, m_config.secRing.empty() ? "secring.pgp" : m_config.secRing);
    m_secretRing = Absolute(fs::resolve(secret).value_or(secret));
    if (const std::string home = m_pgpDir + kGnuPG2Home; fs::isDirectory(home))
        m_gpg2Home = home;
}

Session::~Session()
{
    // No agent outlives the command that needed it.
    if (!m_agentMayRun)
        return;
    GpgCall kill;
    kill.interactive = true;
    kill.captureOutput = true;
    kill.args = {"--homedir", m_gpg2Home, "--kill", "gpg-agent"};
    RunGpg(m_env.gpgconfProgram, kill);
}

bool Session::gnupg2Ready()
{
    if (m_gnupg2Ready)
        return *m_gnupg2Ready;
    m_gnupg2Ready = false;
    GpgCall version;
    version.interactive = true;
    version.captureOutput = true;
    version.args = {"--version"};
    const GpgResult v = RunGpg(m_env.gpg2Program, version);
    if (!v.started) {
        say(Msg::Gpg2NotStarted, {v.startError});
        return false;
    }
    std::string shown;
    if (!recentEnough(firstLine(v.output), shown)) {
        say(Msg::Gpg2TooOld, {shown});
        return false;
    }
    GpgCall dirs;
    dirs.interactive = true;
    dirs.captureOutput = true;
    dirs.args = {"--homedir", m_gpg2Home, "--list-dirs", "agent-socket"};
    const GpgResult d = RunGpg(m_env.gpgconfProgram, dirs);
    if (d.started && d.exitCode == 0) {
        const std::string socket = firstLine(d.output);
        if (!agentAnswers(socket)) {
            say(Msg::AgentNotAnswering, {socket, m_gpg2Home});
            return false;
        }
    }
    m_gnupg2Ready = true;
    return true;
}

void Session::refreshSecretRing()
{
    if (!gnupg2())
        return;
    const std::vector<Key> secret = listSecretKeys();
    if (secret.empty()) {
        ::unlink(m_secretRing.c_str());
        return;
    }
    std::vector<std::string> args{"--output", "-", "--export"};
    for (const Key& key : secret)
        args.push_back(key.fingerprint.empty() ? "0x" + key.keyId : key.fingerprint);
    std::optional<WorkFile> work = workFileFor(m_secretRing);
    if (!work)
        return;
    const GpgResult result = runGpg(defaultRingName(), args, {}, false, work->fd());
    if (result.exitCode != 0 || !result.outputError.empty() || work->size() == 0)
        return;
    if (const std::string e = work->commit(m_secretRing, NewFileMode::Usual); !e.empty())
        say(Msg::WriteFailed, {m_secretRing, e});
}

void Session::say(Msg message, std::initializer_list<std::string> args) const
{
    Terminal::say(Say(message, german(), args));
}

bool Session::askYesNo(Msg question, std::initializer_list<std::string> args)
{
    const std::optional<std::string> answer = m_terminal.askLine(Say(question, german(), args));
    return answer && IsYes(*answer);
}

std::string Session::defaultRingName() const
{
    const std::string ring = inDirectory(m_pgpDir, m_config.pubRing.empty() ? "pubring.pgp" : m_config.pubRing);
    return fs::resolve(ring).value_or(ring);
}

std::optional<std::string> Session::findRing(const std::optional<std::string>& given, bool mayCreate)
{
    const std::string name = given ? *given : defaultRingName();
    std::vector<std::string> candidates{name};
    if (!HasExtension(name))
        candidates.push_back(name + ".pgp");
    std::optional<std::string> noFile; // found, but a directory or the like
    for (const std::string& candidate : candidates) {
        std::vector<std::string> places{candidate};
        if (!hasDirectoryPart(candidate))
            places.push_back(m_pgpDir + candidate);
        for (const std::string& place : places) {
            std::optional<std::string> real = fs::resolve(place);
            if (real && fs::isRegularFile(*real))
                return Absolute(*real);
            if (real && !noFile)
                noFile = *real;
        }
    }
    if (noFile) {
        say(Msg::RingNotAFile, {name, kindOf(*noFile, german())});
        return std::nullopt;
    }
    if (mayCreate)
        return Absolute(hasDirectoryPart(name) ? candidates.back() : m_pgpDir + candidates.back());
    say(Msg::RingMissing, {name});
    return std::nullopt;
}

std::optional<std::string> Session::findInputFile(const std::string& given, int& exitCode)
{
    const std::optional<std::string> real = fs::resolve(given);
    if (!real) {
        say(Msg::FileMissing, {given});
        exitCode = exitcode::kFileNotFound;
        return std::nullopt;
    }
    if (!fs::isRegularFile(*real)) {
        say(Msg::NotAFile, {given});
        exitCode = exitcode::kFileError;
        return std::nullopt;
    }
    return *real;
}

bool Session::refuseAsOutput(const std::string& name, const std::string& input) const
{
    const std::optional<FileId> in = IdentityOf(input);
    const std::string lands = fs::resolveForWriting(name);
    if (!in || IdentityOf(lands) != in)
        return false;
    say(Msg::OutputIsInput, {lands});
    return true;
}

std::optional<std::string> Session::chooseOutputName(std::string proposal, const std::optional<std::string>& input)
{
    std::string name = fs::resolveForWriting(proposal);
    for (bool typed = false;; typed = true) {
        if (input && refuseAsOutput(name, *input)) {
            if (!typed)
                return std::nullopt;
        } else {
            struct stat st;
            if (::lstat(name.c_str(), &st) != 0)
                return name;
            if (!S_ISDIR(st.st_mode) && askYesNo(Msg::OutputExists, {name}))
                return name;
            if (S_ISDIR(st.st_mode))
                say(Msg::NotAFile, {name});
        }
        const std::optional<std::string> other = m_terminal.askLine(Say(Msg::AskNewName, german()));
        if (!other || other->empty()) {
            say(Msg::NoOutputWritten);
            return std::nullopt;
        }
        name = fs::resolveForWriting(*other);
    }
}

std::optional<WorkFile> Session::workFileFor(const std::string& target)
{
    std::string error;
    std::optional<WorkFile> work = WorkFile::create(target, error);
    if (!work)
        say(Msg::CannotWriteIn, {DirectoryOrDot(target), error});
    return work;
}

std::vector<std::string> Session::baseArgs(const std::string& ring, bool interactive, bool trustAll) const
{
    std::vector<std::string> args;
    if (gnupg2()) {
        // Public keys stay in the PGP directory's ring (GnuPG 2 keeps a file
        // not named .kbx in the old ring format); the pass phrase comes
        // through the command channel, or from the terminal when interactive.
        args = {"--homedir",           m_gpg2Home, "--no-options", "--no-default-keyring", "--keyring", ring,
                "--pinentry-mode",     "loopback", "--no-greeting", "--no-permission-warning",
                "--no-auto-check-trustdb"};
    } else {
    // gpg1 cannot create its trust database under a home directory written with a final "/".
    args = {"--homedir",
                                  m_pgpDir.substr(0, m_pgpDir.size() - 1),
                                  "--no-options",
                                  "--no-default-keyring",
                                  "--keyring",
                                  ring,
                                  "--secret-keyring",
                                  m_secretRing,
                                  "--no-greeting",
                                  "--no-permission-warning",
                                  "--no-secmem-warning",
                                  "--no-auto-check-trustdb"};
    }
    // Keys in a fresh ring are not certified; the old program asked, we trust them.
    if (trustAll)
        args.insert(args.end(), {"--trust-model", "always"});
    if (!interactive)
        args.push_back("--no-tty");
    if (m_config.verbose == 0)
        args.push_back("--quiet");
    else if (m_config.verbose == 2)
        args.push_back("--verbose");
    return args;
}

GpgResult Session::runGpg(const std::string& ring, std::vector<std::string> args, Answers answers, bool captureOutput,
                          int outputFd, int ringCopyFd)
{
    GpgCall call;
    if (gnupg2() && ringCopyFd < 0)
        keepOldRingFormat(ring);
    call.args = baseArgs(ringCopyFd >= 0 ? "/dev/fd/" + std::to_string(kRingFd) : ring, false);
    call.ringFd = ringCopyFd;
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.captureOutput = captureOutput;
    call.outputFd = outputFd;
    call.answer = [&](const StatusLine& request, const std::vector<StatusLine>& status) -> std::optional<std::string> {
        if (request.keyword == "GET_HIDDEN" && request.args == "passphrase.enter") {
            const std::string hint = passPhraseHint(status);
            return m_passPhrases.get(hint, hint.empty() && answers.confirmNewPassPhrase, isRetry(status));
        }
        if (request.keyword == "GET_BOOL") {
            if (answers.yesTo.count(request.args))
                return "y";
            // Self-signatures stay: without them gpg1 no longer uses the user ID.
            if (request.args == "keyedit.delsig.selfsig")
                return "n";
            if (request.args.rfind("keyedit.delsig.", 0) == 0 && !answers.delsigAnswers.empty()) {
                const bool yes = answers.delsigAnswers.front();
                answers.delsigAnswers.pop_front();
                return yes ? "y" : "n";
            }
            say(Msg::UnexpectedQuestion, {request.args});
            return "n";
        }
        if (request.keyword == "GET_LINE" && request.args == "detached_signature.filename") {
            if (answers.signedFile)
                return *answers.signedFile;
            return m_terminal.askLine(Say(Msg::AskSignedFile, german()));
        }
        if (request.keyword == "GET_LINE" && request.args == "keyedit.prompt" && !answers.editCommands.empty()) {
            std::string line = answers.editCommands.front();
            answers.editCommands.pop_front();
            return line;
        }
        say(Msg::UnexpectedQuestion, {request.args});
        return std::nullopt;
    };
    return run(call);
}

GpgResult Session::runGpgInTerminal(const std::string& ring, std::vector<std::string> args, bool trustAll)
{
    GpgCall call;
    call.interactive = true;
    if (gnupg2())
        keepOldRingFormat(ring);
    call.args = baseArgs(ring, true, trustAll);
    call.args.insert(call.args.end(), args.begin(), args.end());
    return run(call);
}

GpgResult Session::run(const GpgCall& call)
{
    return run(std::vector<GpgCall>{call}).front();
}

std::vector<GpgResult> Session::run(const std::vector<GpgCall>& calls)
{
    // gpg1 makes an empty secret ring where there is none; Zifran takes an
    // existing secret ring for a finished set-up, so an empty new one goes again.
    struct stat st;
    const bool hadSecretRing = ::lstat(m_secretRing.c_str(), &st) == 0;
    std::vector<GpgResult> results(calls.size());
    if (gnupg2() && !gnupg2Ready())
        return results; // not started, the reason told
    m_agentMayRun = m_agentMayRun || gnupg2();
    const std::string& program = gnupg2() ? m_env.gpg2Program : m_env.gpgProgram;
    if (calls.size() == 1) {
        results[0] = RunGpg(program, calls[0]);
    } else {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < calls.size(); ++i)
            threads.emplace_back([&, i] { results[i] = RunGpg(program, calls[i]); });
        for (std::thread& t : threads)
            t.join();
    }
    if (!hadSecretRing && ::lstat(m_secretRing.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(m_secretRing.c_str());
    for (const GpgResult& result : results) {
        if (!result.started)
            say(gnupg2() ? Msg::Gpg2NotStarted : Msg::GpgNotStarted, {result.startError});
        if (result.interrupted)
            say(Msg::Interrupted);
        if (!result.started || result.interrupted)
            break;
    }
    return results;
}

std::optional<std::vector<Key>> Session::listKeysWithGpg(const std::string& ring, const std::string& listCommand)
{
    const GpgResult result =
        runGpg(ring, {"--with-colons", "--fixed-list-mode", "--with-fingerprint", listCommand}, {}, true);
    if (!result.started || result.interrupted)
        return std::nullopt;
    std::vector<Key> keys = ParseColonListing(result.output);
    if (result.exitCode != 0 && keys.empty()) {
        say(Msg::RingUnreadable, {ring});
        return std::nullopt;
    }
    return keys;
}

std::vector<GpgResult> Session::runGpgOnRingCopies(const std::vector<int>& ringFds, const std::vector<std::string>& args)
{
    std::vector<GpgCall> calls;
    for (int fd : ringFds) {
        GpgCall call;
        call.args = baseArgs("/dev/fd/" + std::to_string(kRingFd), false);
        call.args.insert(call.args.end(), args.begin(), args.end());
        call.captureOutput = true;
        call.ringFd = fd;
        calls.push_back(std::move(call));
    }
    return run(calls);
}

std::vector<Key> Session::listSecretKeys()
{
    // GnuPG 2's agent holds the secret keys whether or not secring.pgp is current.
    if (!gnupg2() && !fs::isRegularFile(m_secretRing))
        return {};
    std::vector<std::string> args{"--with-colons", "--fixed-list-mode", "--list-secret-keys"};
    if (gnupg2())
        args.insert(args.begin(), "--with-fingerprint");
    const GpgResult result = runGpg(defaultRingName(), args, {}, true);
    return ParseColonListing(result.output);
}

std::optional<RingFile> Session::openRing(const std::string& ring, const std::string& shownName)
{
    int error = 0;
    std::optional<RingFile> file = RingFile::Open(ring, error);
    if (!file)
        say(Msg::RingOpenFailed, {shownName, std::strerror(error)});
    return file;
}

const ReadOptions& Session::ringOptions()
{
    // gpg1 keeps disabled keys in the trust database beside the rings.
    if (!m_trust) {
        m_trust = TrustFlags::Read(gnupg2() ? m_gpg2Home + "/trustdb.gpg" : m_pgpDir + "trustdb.gpg");
        m_ringOptions.modernAlgorithms = gnupg2();
        m_ringOptions.now = static_cast<std::int64_t>(std::time(nullptr));
        m_ringOptions.trust = &*m_trust;
    }
    return m_ringOptions;
}

bool Session::reportDamage(const std::optional<RingDamage>& damage, bool anyKey, const std::string& shownName) const
{
    if (!damage)
        return false;
    std::string reason;
    switch (damage->problem) {
    case RingProblem::Truncated: reason = Say(Msg::DamageTruncated, german()); break;
    case RingProblem::NoPacket: reason = Say(Msg::DamageNoPacket, german()); break;
    case RingProblem::TooLarge: reason = Say(Msg::DamageTooLarge, german()); break;
    case RingProblem::BadPacket: reason = Say(Msg::DamageBadPacket, german()); break;
    case RingProblem::SecretKey: reason = Say(Msg::DamageSecretKey, german()); break;
    case RingProblem::ReadFailed: reason = std::strerror(damage->error); break;
    }
    say(anyKey ? Msg::RingDamaged : Msg::RingUnreadableAt, {shownName, std::to_string(damage->offset), reason});
    return !anyKey;
}

Session::Lookup Session::findInRing(const std::string& ring, const std::string& shownName,
                                    const RingScanner::Wanted& wanted, bool signerNames, Key& key)
{
    const std::optional<RingFile> file = openRing(ring, shownName);
    if (!file)
        return Lookup::Unreadable;
    RingScanner scanner(file->fd(), ringOptions());
    RingKey found;
    if (scanner.next(found, wanted)) {
        key = std::move(found.key);
        if (signerNames) {
            const std::set<std::string> ids = SignerIds(key);
            NameSigners(key, ReadSignerNames(scanner, &ids));
        }
        return Lookup::Found;
    }
    if (reportDamage(scanner.damage(), scanner.anyKey(), shownName))
        return Lookup::Unreadable;
    return Lookup::NotFound;
}

Session::Lookup Session::findKeyInRing(const std::string& ring, const std::string& userId, bool signerNames, Key& key)
{
    const KeyMatcher matcher(userId);
    return findInRing(ring, ring, [&](BlockView& block) { return block.matches(matcher); }, signerNames, key);
}

Session::Lookup Session::findKeyById(const std::string& ring, const std::string& keyId, bool signerNames, Key& key)
{
    return findInRing(
        ring, ring, [&](BlockView& block) { return block.ids() && block.ids()->keyId == keyId; }, signerNames, key);
}

std::optional<RingKey> Session::findSigner(const std::optional<std::string>& userId, const std::string& ring)
{
    // gpg1 lists neither usage nor fingerprint of secret keys: the public key tells.
    std::vector<Key> secretKeys = listSecretKeys();
    if (userId)
        std::erase_if(secretKeys, [&](const Key& k) { return !KeyMatches(k, *userId); });
    std::set<std::string> wanted;
    for (const Key& secret : secretKeys)
        wanted.insert(secret.keyId);
    // The first usable public key of each secret key's ID, in one pass over the ring.
    std::map<std::string, RingKey> usable;
    if (!wanted.empty()) {
        if (const std::optional<RingFile> file = openRing(ring, ring)) {
            RingScanner scanner(file->fd(), ringOptions());
            RingKey pub;
            const RingScanner::Wanted byId = [&](BlockView& block) {
                return block.ids() && wanted.count(block.ids()->keyId) && !usable.count(block.ids()->keyId);
            };
            while (usable.size() < wanted.size() && scanner.next(pub, byId))
                if (pub.key.canSign() && !pub.key.revoked() && !pub.key.unusable())
                    usable.emplace(pub.key.keyId, std::move(pub));
            if (usable.size() < wanted.size())
                reportDamage(scanner.damage(), scanner.anyKey(), ring);
        }
    }
    for (const Key& secret : secretKeys)
        if (const auto it = usable.find(secret.keyId); it != usable.end())
            return it->second;
    if (userId)
        say(Msg::SecretKeyNotFound, {*userId, m_secretRing});
    else
        say(Msg::NoSecretKey, {m_secretRing});
    return std::nullopt;
}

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

std::vector<std::string> splitLines(const std::string& content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        lines.push_back(content.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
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
        problem = kindOf(path, german);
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

std::optional<int> parseFd(const std::string& text)
{
    int fd = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (ec != std::errc() || end != text.data() + text.size() || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        return std::nullopt;
    return fd;
}

} // namespace

int RunStandIn(const std::vector<std::string>& args, const Environment& env)
{
    const ParsedArguments parsed = ParseArguments(args);
    const Command& command = parsed.command;

    // The language may come from the command line before config.txt is found.
    PgpConfig early;
    for (const auto& [keyword, value] : command.overrides)
        ApplyConfigEntry(early, keyword, value);

    // Work files of a run that was killed here go at the next start.
    RemoveStaleWorkFiles(".");

    std::string dirName = env.pgpPath.empty() ? "." : env.pgpPath;
    const std::optional<std::string> dir = fs::resolve(dirName);
    if (!dir) {
        Terminal::say(Say(Msg::PgpDirMissing, early.german, {dirName}));
        return exitcode::kFileNotFound;
    }
    if (!fs::isDirectory(*dir)) {
        Terminal::say(Say(Msg::PgpDirNotADirectory, early.german, {dirName, kindOf(*dir, early.german)}));
        return exitcode::kFileError;
    }
    std::string pgpDir = Absolute(*dir);
    if (pgpDir.back() != '/')
        pgpDir += '/';

    PgpConfig config;
    if (const std::optional<std::string> file = fs::resolve(pgpDir + "config.txt")) {
        std::string problem;
        if (const std::optional<std::string> content = readConfigFile(*file, early.german, problem))
            config = ReadPgpConfig(splitLines(*content));
        else
            Terminal::say(Say(Msg::ConfigUnreadable, early.german, {*file, problem}));
    }
    for (const auto& [keyword, value] : command.overrides) {
        const EntryResult r = ApplyConfigEntry(config, keyword, value);
        if (r != EntryResult::Applied) {
            Terminal::say(Say(r == EntryResult::UnknownKeyword ? Msg::UnknownSetting : Msg::BadSettingValue,
                              config.german, {"+" + keyword}));
            return exitcode::kBadArguments;
        }
    }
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

    Session session(env, pgpDir, config, passFd);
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
    case Action::Help: {
        const std::string help = Say(Msg::Help, config.german) + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, help.data(), help.size());
        return exitcode::kSuccess;
    }
    }
    return exitcode::kBadArguments;
}

} // namespace zifran::standin
