#include "tools/pgp/gpg_engine.h"

#include "platform/file_system.h"
#include "tools/pgp/key_ring.h"
#include "tools/pgp/shown_text.h"
#include "tools/pgp/work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace zifran::standin {

namespace {

// Who a pass phrase is for, from the last USERID_HINT before the request.
std::string passPhraseHint(const std::vector<StatusLine>& status)
{
    // Read from the newest line back, so that hints of earlier requests in the same run do not
    // count. Meeting NEED_PASSPHRASE_SYM first means the pass phrase belongs to no key, and an
    // older hint must not be shown for it.
    for (auto it = status.rbegin(); it != status.rend(); ++it) {
        if (it->keyword == "NEED_PASSPHRASE_SYM")
            return {};
        if (it->keyword == "USERID_HINT") {
            const std::size_t blank = it->args.find(' ');
            // The key ID comes before the first blank: "0123456789ABCDEF Test User" gives "Test
            // User". Without a blank there is no name to show.
            return blank == std::string::npos ? std::string() : it->args.substr(blank + 1);
        }
    }
    return {};
}

// The primary key whose pass phrase this request asks, from the last
// NEED_PASSPHRASE (its second field); empty for a conventional one.
std::string passPhraseKey(const std::vector<StatusLine>& status)
{
    for (auto it = status.rbegin(); it != status.rend(); ++it) {
        if (it->keyword == "NEED_PASSPHRASE_SYM")
            return {};
        if (it->keyword == "NEED_PASSPHRASE") {
            const std::size_t blank = it->args.find(' ');
            if (blank == std::string::npos)
                return {};
            const std::size_t end = it->args.find(' ', blank + 1);
            return it->args.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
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
    // Going back, the first NEED_PASSPHRASE is the present request, and its first word is the key
    // ID. NEED A, BAD A, NEED A is a retry; NEED A, BAD A, NEED B is not, since the refusal was
    // for another key. A second NEED_PASSPHRASE met before any refusal ends the search.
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

// GnuPG 2 makes a missing ring in its keybox format, which neither the
// packet reader nor gpg1 reads: an empty file makes it keep the old format.
void keepOldRingFormat(const std::string& ring)
{
    // A ring handed over as a descriptor is already open, so there is no file to make.
    if (ring.rfind("/dev/fd/", 0) == 0)
        return;
    // O_EXCL leaves a ring that exists untouched. Failure is passed over, as an existing ring is
    // the usual cause.
    const int fd = ::open(ring.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        fs::forgetListings();
        ::close(fd);
    }
}

// GnuPG 2 runs that use no secret key, which need no agent: their
// operation is one of these and none of the options that ask for one is
// there. The caller says so (--no-autostart) for an import of public keys.
bool usesNoSecretKey(const std::vector<std::string>& args)
{
    static const std::set<std::string_view> publicOnly{
        "--encrypt", "--list-keys", "--list-sigs", "--check-sigs", "--check-trustdb", "--export", "--no-autostart"};
    static const std::set<std::string_view> secret{"--sign",
                                                   "-s",
                                                   "--clearsign",
                                                   "--detach-sign",
                                                   "--symmetric",
                                                   "-c",
                                                   "--decrypt",
                                                   "-d",
                                                   "--local-user",
                                                   "-u",
                                                   "--import",
                                                   "--edit-key",
                                                   "--sign-key",
                                                   "--passwd",
                                                   "--export-secret-keys",
                                                   "--export-secret-subkeys"};
    // A secret-key option before "--" decides against, whatever else is there: --encrypt with
    // --sign gives false. Arguments with no known operation give false too, so that the agent is
    // then allowed.
    bool publicOp = false;
    bool toldSo = false;
    for (const std::string& a : args) {
        // What follows "--" is names, not options, even when it looks like one.
        if (a == "--")
            break;
        // The order counts: --no-autostart excuses only an --import that comes after it.
        // {"--no-autostart", "--import"} gives true, the reverse order false.
        toldSo = toldSo || a == "--no-autostart";
        if (secret.count(a) && !(toldSo && a == "--import"))
            return false;
        publicOp = publicOp || publicOnly.count(a);
    }
    return publicOp || toldSo;
}

// What gpg wrote to its standard error, up to a size no run of it needs.
std::string readErrors(int fd)
{
    constexpr std::size_t kMost = 1 << 20;
    std::string text;
    char buf[4096];
    for (off_t at = 0; text.size() < kMost;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

// A stderr of its own for gpg, or -1 when none can be made (gpg then writes
// to the stand-in's).
int errorsFile()
{
    return ::memfd_create("gpg-errors", MFD_CLOEXEC);
}

// The agent's keys, one file per key or subkey; -1 when they cannot be read.
int agentKeyCount(const std::string& dir, timespec& changed)
{
    struct stat st;
    DIR* d = ::opendir(dir.c_str());
    // No directory means no keys, and `changed` then keeps the caller's value.
    if (!d)
        return errno == ENOENT ? 0 : -1;
    if (::fstat(::dirfd(d), &st) != 0) {
        ::closedir(d);
        return -1;
    }
    // The directory's time moves when a key file is added, removed or renamed, not when one is
    // rewritten in place.
    changed = st.st_mtim;
    int n = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // The comparison adds 0 or 1. A name that is just ".key" has no keygrip and does not
        // count.
        n += name.size() > 4 && name.substr(name.size() - 4) == ".key";
    }
    ::closedir(d);
    return n;
}

// Strictly later: equal times give false, which currentSecretRing() relies on for its doubt about
// coarse clocks.
bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

} // namespace

// stat follows links, so a link to a directory counts as a home. The name is appended as it is, so
// pgpDir must end in "/".
bool IsGnupg2Dir(const std::string& pgpDir)
{
    // gpg is given the home by this name.
    struct stat st;
    return ::stat((pgpDir + kGnuPG2Home).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Nullopt means either a usable home or none at all; the constructor tells these two apart with
// IsGnupg2Dir(). lstat comes first because stat would give ENOENT both for a missing home and for
// a link that leads nowhere, and only the second is a problem to report.
std::optional<std::string> Gnupg2HomeProblem(const std::string& home, bool german)
{
    struct stat st;
    if (::lstat(home.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return Say(Msg::Gnupg2HomeUnreadable, german, {home, std::strerror(errno)});
    }
    if (S_ISDIR(st.st_mode))
        return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(home.c_str(), &target) == 0) {
            if (S_ISDIR(target.st_mode))
                return std::nullopt;
        } else {
            // Saved before readlink, which may overwrite it.
            const int error = errno;
            std::string to(4096, '\0');
            const ssize_t n = ::readlink(home.c_str(), to.data(), to.size());
            // readlink ends its text with no null byte, so its length cuts the buffer; when it
            // fails, the target is shown as empty.
            to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return Say(Msg::Gnupg2HomeDangling, german, {home, to, std::strerror(error)});
        }
    }
    // Reached by anything else that is not a directory, and by a link that leads to such a thing.
    return Say(Msg::Gnupg2HomeNotADirectory, german, {home, KindOf(home, german)});
}

GpgEngine::GpgEngine(const Environment& env, const PgpConfig& config, PgpFiles& files, Talk& talk,
                     std::optional<int> passFd, DirLock& lock)
    : m_gpgProgram(env.gpgProgram), m_verbose(config.verbose), m_keepFreeMb(config.keepFreeMb), m_files(files),
      m_talk(talk), m_passPhrases(talk.terminal(), passFd, config.german, config.showPass)
{
    if (IsGnupg2Dir(files.pgpDir()))
        m_gnupg2.emplace(files.pgpDir() + kGnuPG2Home, env.gpg2Program, env.gpgconfProgram, talk, lock);
}

// The bytes of secring.pgp while they still match the agent's keys. An empty string means no keys
// and no ring, which is also up to date; nullopt means the ring cannot be relied on and the agent
// must be asked. Call it only under GnuPG 2, as m_gnupg2 is used unchecked.
std::optional<std::string> GpgEngine::currentSecretRing() const
{
    timespec keysChanged{};
    const int keys = agentKeyCount(m_gnupg2->home() + "/private-keys-v1.d", keysChanged);
    struct stat st;
    if (keys < 0)
        return std::nullopt;
    // A missing ring is right only when the agent has no key file; with one key or more it has yet
    // to be written.
    if (::stat(m_files.secretRing().c_str(), &st) != 0)
        return keys == 0 && errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    // Timestamps are coarse: a ring written in the same tick as a key change is not trusted.
    if (!later(st.st_mtim, keysChanged))
        return std::nullopt;
    int error = 0;
    std::optional<std::string> bytes = ReadFileAt(m_files.secretRing(), error);
    // The time alone does not show that the ring is complete, so the counts must agree too: three
    // key files need three key IDs in the ring.
    if (!bytes || PublicKeyIds(*bytes).size() != static_cast<std::size_t>(keys))
        return std::nullopt;
    return bytes;
}

// With gpg1 the secret ring itself is the source, and an unreadable one gives an empty set. With
// GnuPG 2 an up-to-date secring.pgp spares a gpg run and the agent; otherwise the keys are listed
// through gpg.
std::set<std::string> GpgEngine::ownKeyIds()
{
    if (!gnupg2()) {
        int error = 0;
        const std::optional<std::string> secret = ReadFileAt(m_files.secretRing(), error);
        return secret ? SecretKeyIds(*secret, false) : std::set<std::string>{};
    }
    if (const std::optional<std::string> ring = currentSecretRing())
        return PublicKeyIds(*ring, false);
    std::set<std::string> ids;
    for (const Key& k : listSecretKeys())
        ids.insert(k.keyId);
    return ids;
}

// Rewrites secring.pgp from the agent's keys: lists them, then exports the public keys of those
// into a work file that replaces the ring. Does nothing with gpg1, where that file is the real
// secret ring and must not be overwritten. publicKeysOnly says that the command brought in public
// keys only, so a ring that is still current can stay.
void GpgEngine::refreshSecretRing(bool publicKeysOnly)
{
    if (!gnupg2())
        return;
    // Public keys can pair only with an agent key that secring.pgp lacks.
    if (publicKeysOnly && currentSecretRing())
        return;
    const std::vector<Key> secret = listSecretKeys();
    if (secret.empty()) {
        fs::forgetListings();
        ::unlink(m_files.secretRing().c_str());
        return;
    }
    std::vector<std::string> args{"--output", "-", "--export"};
    // The fingerprint names one key exactly; the key ID serves when the listing has no
    // fingerprint.
    for (const Key& key : secret)
        args.push_back(key.fingerprint.empty() ? "0x" + key.keyId : key.fingerprint);
    std::optional<WorkFile> work = m_files.workFileFor(m_files.secretRing());
    if (!work)
        return;
    // "--output -" sends the export to standard output, which is here the work file.
    const GpgResult result = run(m_files.defaultRingName(), args, {}, false, work->fd());
    // A failed or empty export returns before the commit, so the ring in place is kept as it was.
    if (result.exitCode != 0 || !result.outputError.empty() || work->size() == 0)
        return;
    if (const std::string e = work->commit(m_files.secretRing(), NewFileMode::Usual); !e.empty())
        m_talk.say(Msg::WriteFailed, {m_files.secretRing(), e});
}

std::vector<std::string> GpgEngine::baseArgs(const std::string& ring, bool interactive, bool trustAll) const
{
    std::vector<std::string> args;
    if (gnupg2()) {
        // Public keys stay in the PGP directory's ring (GnuPG 2 keeps a file
        // not named .kbx in the old ring format); the pass phrase comes
        // through the command channel, or from the terminal when interactive.
        args = {"--homedir",
                m_gnupg2->home(),
                "--no-options",
                "--no-default-keyring",
                "--keyring",
                ring,
                "--pinentry-mode",
                "loopback",
                "--no-greeting",
                "--no-permission-warning",
                "--no-auto-check-trustdb"};
    } else {
        // gpg1 cannot create its trust database under a home directory written with a final "/".
        args = {"--homedir",           m_files.pgpDir().substr(0, m_files.pgpDir().size() - 1),
                "--no-options",        "--no-default-keyring",
                "--keyring",           ring,
                "--secret-keyring",    m_secretRingCopy.value_or(m_files.secretRing()),
                "--no-greeting",       "--no-permission-warning",
                "--no-secmem-warning", "--no-auto-check-trustdb"};
    }
    // Keys in a fresh ring are not certified; the old program asked, we trust them.
    if (trustAll)
        args.insert(args.end(), {"--trust-model", "always"});
    if (!interactive)
        args.push_back("--no-tty");
    if (m_verbose == 0)
        args.push_back("--quiet");
    else if (m_verbose == 2)
        args.push_back("--verbose");
    return args;
}

GpgResult GpgEngine::run(const std::string& ring, std::vector<std::string> args, Answers answers, bool captureOutput,
                         int outputFd, int ringCopyFd, int optionsFd, int errorFd, bool writeBack)
{
    GpgCall call;
    if (gnupg2() && ringCopyFd < 0)
        keepOldRingFormat(ring);
    call.args = baseArgs(ringCopyFd >= 0 ? "/dev/fd/" + std::to_string(kRingFd) : ring, false);
    const bool noAgent = gnupg2() && usesNoSecretKey(args);
    if (noAgent && std::find(args.begin(), args.end(), "--no-autostart") == args.end())
        call.args.push_back("--no-autostart");
    call.ringFd = ringCopyFd;
    if (optionsFd >= 0 && ringCopyFd >= 0) {
        call.optionsFd = optionsFd;
        call.args.insert(call.args.end(), {"--options", "/dev/fd/" + std::to_string(kOptionsFd)});
    }
    // Held back below VERBOSE = 2; an import without an agent looks for one
    // to ask about secret keys and says it found none, which is no news.
    const bool importing = std::find(args.begin(), args.end(), "--import") != args.end();
    const int errors = errorFd < 0 && (m_verbose < 2 || (noAgent && importing)) ? errorsFile() : -1;
    call.errorFd = errors >= 0 ? errors : errorFd;
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.captureOutput = captureOutput;
    call.outputFd = outputFd;
    call.writeBack = writeBack;
    call.answer = [this, &answers](const StatusLine& request, const std::vector<StatusLine>& status) {
        return answer(answers, request, status);
    };
    GpgResult result = start(call, !noAgent);
    if (errors >= 0) {
        passOn(readErrors(errors));
        ::close(errors);
    }
    return result;
}

void GpgEngine::passOn(std::string_view messages)
{
    static constexpr std::string_view kNoAgent = "gpg: no gpg-agent running in this session";
    // Enough for the reasons of a failed import of a large key file.
    constexpr std::size_t kMostLines = 200;
    constexpr std::size_t kMostBytes = 32768;
    std::string shown;
    for (std::size_t at = 0; at < messages.size();) {
        std::size_t end = messages.find('\n', at);
        if (end == std::string_view::npos)
            end = messages.size();
        const std::string_view line = messages.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line == kNoAgent)
            continue;
        if (m_verbose >= 2) {
            shown.append(line).push_back('\n');
        } else if (m_heldBack.size() < kMostLines && m_heldBackBytes + line.size() <= kMostBytes) {
            m_heldBack.emplace_back(line);
            m_heldBackBytes += line.size();
        }
    }
    WriteAll(STDERR_FILENO, shown);
}

void GpgEngine::sayHeldBack()
{
    // gpg's lines quote file names and user IDs: none of their bytes may
    // control the terminal or start a line of its own.
    for (const std::string& line : m_heldBack)
        Terminal::say(ShownText(line));
    m_heldBack.clear();
    m_heldBackBytes = 0;
}

std::optional<std::string> GpgEngine::answer(Answers& answers, const StatusLine& request,
                                             const std::vector<StatusLine>& status)
{
    if (request.keyword == "GET_HIDDEN" && request.args == "passphrase.enter") {
        if (answers.passPhrase && answers.newPassPhrase)
            return SecretCopy(answers.passPhraseRequests++ == 0 ? *answers.passPhrase : *answers.newPassPhrase);
        if (answers.passPhrase) {
            if (isRetry(status))
                return std::nullopt;
            return SecretCopy(*answers.passPhrase);
        }
        const std::string hint = passPhraseHint(status);
        const bool retry = isRetry(status);
        std::vector<std::string> keyLines;
        if (const std::string key = passPhraseKey(status);
            !key.empty() && !retry && m_describeKey && m_passPhrases.asksOnTerminal()) {
            keyLines = m_describeKey(key);
            if (!keyLines.empty())
                m_keysDescribed.insert(key);
        }
        return m_passPhrases.get(hint, hint.empty() && answers.confirmNewPassPhrase, retry, keyLines);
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
        m_talk.say(Msg::UnexpectedQuestion, {request.args});
        return "n";
    }
    if (request.keyword == "GET_LINE" && request.args == "detached_signature.filename") {
        if (answers.signedFile)
            return *answers.signedFile;
        m_typedSignedFile = m_talk.askLine(Msg::AskSignedFile);
        return m_typedSignedFile;
    }
    if (request.keyword == "GET_LINE" && request.args == "keyedit.prompt" && !answers.editCommands.empty()) {
        std::string line = answers.editCommands.front();
        answers.editCommands.pop_front();
        return line;
    }
    m_talk.say(Msg::UnexpectedQuestion, {request.args});
    return std::nullopt;
}

// For commands where gpg talks to the user itself: no answer callback is set and no output is
// captured, so the result carries no listing to parse.
GpgResult GpgEngine::runInTerminal(const std::string& ring, std::vector<std::string> args, bool trustAll)
{
    GpgCall call;
    call.interactive = true;
    if (gnupg2())
        keepOldRingFormat(ring);
    call.args = baseArgs(ring, true, trustAll);
    call.args.insert(call.args.end(), args.begin(), args.end());
    return start(call);
}

GpgResult GpgEngine::start(const GpgCall& call, bool mayStartAgent)
{
    return start(std::vector<GpgCall>{call}, mayStartAgent).front();
}

std::uint64_t GpgEngine::keepFree(int outputFd) const
{
    if (m_keepFreeMb)
        return *m_keepFreeMb << 20;
    struct statvfs fs {};
    if (::fstatvfs(outputFd, &fs) != 0)
        return 0;
    const std::uint64_t size = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
    return std::min<std::uint64_t>(size / 20, std::uint64_t{1} << 30);
}

std::vector<GpgResult> GpgEngine::start(const std::vector<GpgCall>& given, bool mayStartAgent)
{
    std::vector<GpgCall> calls = given;
    for (GpgCall& call : calls)
        if (call.outputFd >= 0 && !call.captureOutput)
            call.keepFree = keepFree(call.outputFd);
    // gpg1 makes an empty secret ring where there is none; Zifran takes an
    // existing secret ring for a finished set-up, so an empty new one goes again.
    struct stat st;
    const bool hadSecretRing = ::lstat(m_files.secretRing().c_str(), &st) == 0;
    std::vector<GpgResult> results(calls.size());
    if (gnupg2() && !m_gnupg2->ready())
        return results; // not started, the reason told
    if (gnupg2() && mayStartAgent)
        m_gnupg2->gpgRuns();
    const std::string& program = gnupg2() ? m_gnupg2->program() : m_gpgProgram;
    if (calls.size() == 1) {
        results[0] = RunGpg(program, calls[0]);
    } else {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < calls.size(); ++i)
            threads.emplace_back([&, i] { results[i] = RunGpg(program, calls[i]); });
        for (std::thread& t : threads)
            t.join();
    }
    // gpg makes and removes files of its own.
    fs::forgetListings();
    if (!hadSecretRing && ::lstat(m_files.secretRing().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(m_files.secretRing().c_str());
    for (const GpgResult& result : results) {
        if (result.outOfRoom)
            m_talk.say(Msg::KeepFreeReached);
        if (!result.started)
            m_talk.say(gnupg2() ? Msg::Gpg2NotStarted : Msg::GpgNotStarted, {result.startError});
        if (result.interrupted)
            m_talk.say(Msg::Interrupted);
        if (!result.started || result.interrupted)
            break;
    }
    return results;
}

// Nullopt when gpg did not run to its end, which start() has told, or when it failed without
// listing a key. Keys listed before a failure are still returned, and an empty ring that reads
// well gives an empty vector.
std::optional<std::vector<Key>> GpgEngine::listKeys(const std::string& ring, const std::string& listCommand)
{
    const GpgResult result = run(
        ring, {"--allow-weak-digest-algos", "--with-colons", "--fixed-list-mode", "--with-fingerprint", listCommand},
        {}, true);
    if (!result.started || result.interrupted)
        return std::nullopt;
    std::vector<Key> keys = ParseColonListing(result.output);
    if (result.exitCode != 0 && keys.empty()) {
        m_talk.say(Msg::RingUnreadable, {ring});
        return std::nullopt;
    }
    return keys;
}

std::vector<GpgResult> GpgEngine::runOnRingCopies(const std::vector<int>& ringFds, const std::vector<std::string>& args)
{
    std::vector<GpgCall> calls;
    const bool noAgent = gnupg2() && usesNoSecretKey(args);
    std::vector<int> errors;
    for (int fd : ringFds) {
        GpgCall call;
        call.args = baseArgs("/dev/fd/" + std::to_string(kRingFd), false);
        if (noAgent)
            call.args.push_back("--no-autostart");
        call.args.insert(call.args.end(), args.begin(), args.end());
        call.captureOutput = true;
        call.ringFd = fd;
        call.errorFd = m_verbose < 2 || noAgent ? errorsFile() : -1;
        errors.push_back(call.errorFd);
        calls.push_back(std::move(call));
    }
    std::vector<GpgResult> results = start(calls, !noAgent);
    for (int fd : errors)
        if (fd >= 0) {
            passOn(readErrors(fd));
            ::close(fd);
        }
    return results;
}

std::vector<Key> GpgEngine::listSecretKeys()
{
    // GnuPG 2's agent holds the secret keys whether or not secring.pgp is current.
    if (!gnupg2() && !fs::isRegularFile(m_secretRingCopy.value_or(m_files.secretRing())))
        return {};
    std::vector<std::string> args{"--with-colons", "--fixed-list-mode", "--list-secret-keys"};
    if (gnupg2())
        args.insert(args.begin(), "--with-fingerprint");
    const GpgResult result = run(m_files.defaultRingName(), args, {}, true);
    return ParseColonListing(result.output);
}

// Finds the first of the given keys whose file with the agent cannot be read as a key. A key
// without such a file is no damage, so public keys of others pass. An empty set returns early,
// since --list-keys without names would list the whole ring.
std::optional<GpgEngine::KeyFileDamage> GpgEngine::damagedKeyFile(const std::string& ring,
                                                                  const std::set<std::string>& keyIds)
{
    if (!gnupg2() || keyIds.empty())
        return std::nullopt;
    std::vector<std::string> args{"--with-colons", "--fixed-list-mode", "--with-keygrip", "--list-keys"};
    for (const std::string& id : keyIds)
        args.push_back("0x" + id);
    const GpgResult result = run(ring, args, {}, true);
    // A pub or sub record, then its key's grp record.
    std::string keyId;
    for (std::size_t at = 0; at < result.output.size();) {
        std::size_t end = result.output.find('\n', at);
        if (end == std::string::npos)
            end = result.output.size();
        const std::vector<std::string_view> fields = ColonFields(std::string_view(result.output).substr(at, end - at));
        at = end + 1;
        // Counted from 0, field 4 is the key ID and field 9 of a grp record the keygrip. IDs are
        // compared as whole strings, so keyIds must hold them in the form the listing uses.
        if ((fields[0] == "pub" || fields[0] == "sub") && fields.size() > 4) {
            keyId = std::string(fields[4]);
        } else if (fields[0] == "grp" && fields.size() > 9 && keyIds.count(keyId)) {
            const std::string grip(fields[9]);
            // The keygrip becomes part of a file name, so anything but 40 upper-case hex digits is
            // passed over.
            const bool hex = grip.size() == 40 && grip.find_first_not_of("0123456789ABCDEF") == std::string::npos;
            if (hex)
                if (std::optional<std::string> problem = KeyFileProblem(m_gnupg2->home(), grip, m_talk.german()))
                    return KeyFileDamage{std::string(kKeyFilesDir) + "/" + grip + ".key", std::move(*problem)};
            // A keygrip belongs to the record just before it; clearing the ID keeps a later grp
            // from being paired with this key.
            keyId.clear();
        }
    }
    return std::nullopt;
}

// Whether the pass phrase opens the secret keys of keyHandle. The user is not asked: answer()
// gives the pass phrase once and declines when gpg asks again after a refusal. False also when the
// check itself could not be made.
bool GpgEngine::unlocks(const std::string& ring, const std::string& keyHandle, const std::string& passPhrase)
{
    // An export has the agent unlock every secret key of the key; what it
    // writes is of no use here.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0)
        return false;
    Answers answers;
    answers.passPhrase = &passPhrase;
    const GpgResult result =
        run(ring, {"--batch", "--output", "-", "--export-secret-keys", keyHandle}, answers, false, devNull);
    ::close(devNull);
    // All three are required, so an export that wrote no key, or reported an error beside one,
    // does not count as unlocked.
    return result.exitCode == 0 && Seen(result.status, "EXPORTED") && !Seen(result.status, "ERROR");
}

} // namespace zifran::standin
