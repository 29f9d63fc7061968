// Decrypting files and checking their signatures.
#include "platform/file_system.h"
#include "tools/pgp/certification.h"
#include "tools/pgp/commands.h"
#include "tools/pgp/crypt_support.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/listing.h"
#include "tools/pgp/message_head.h"
#include "tools/pgp/output_names.h"
#include "tools/pgp/pgp2/armor.h"
#include "tools/pgp/pgp2/charset.h"
#include "tools/pgp/pgp2/clear_text.h"
#include "tools/pgp/pgp2_compat.h"
#include "tools/pgp/terminal.h"
#include "tools/pgp/work_file.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::standin {

namespace speech = ::zifran::pgp2::speech;

namespace {

// The file to decrypt: the name given, or with the extensions tried.
std::optional<std::string> decryptInput(Session& session, const std::string& file, int& exitCode)
{
    for (const std::string& candidate : DecryptInputCandidates(file))
        if (const fs::Lookup found = fs::lookUp(candidate); found.path || !found.ambiguity.empty())
            return session.files().findInputFile(candidate, exitCode);
    session.files().sayMissing(file);
    exitCode = exitcode::kFileNotFound;
    return std::nullopt;
}

// What gpg1 did when it wrote no plaintext, told, as the exit code.
int withoutPlaintext(Session& session, const DecryptOutcome& outcome, int gpgExitCode, const std::string& input,
                     bool symmetric, int signatureCode)
{
    using Kind = DecryptOutcome::Kind;
    switch (outcome.kind) {
    case Kind::DetachedSignature: session.talk().say(Msg::DetachedChecked); return signatureCode;
    case Kind::NotPgp: session.talk().say(Msg::NotPgpFile, {input}); return exitcode::kInvalidFile;
    case Kind::NoSecretKey: session.talk().say(Msg::NoSecretKeyToDecrypt); return exitcode::kPublicKeyDecryption;
    case Kind::BadPassPhrase:
        session.talk().say(Msg::BadPassPhrase);
        session.talk().say(Msg::NoOutputWritten);
        return symmetric ? exitcode::kDecryption : exitcode::kPublicKeyDecryption;
    case Kind::Incomplete:
        session.talk().say(Msg::Incomplete, {input, std::to_string(gpgExitCode)});
        session.gpg().sayHeldBack();
        return outcome.encrypted ? exitcode::kDecryption : exitcode::kInvalidFile;
    case Kind::Plaintext:
    case Kind::Damaged: break;
    }
    session.talk().say(Msg::Damaged, {input});
    session.gpg().sayHeldBack();
    return outcome.encrypted ? exitcode::kDecryption : exitcode::kInvalidFile;
}

} // namespace

namespace {

// A second pass over a signed message costs about what gpg1's reading of
// the whole ring would: up to this many message bytes per ring byte, the
// signature is checked in a second pass on a ring of just the signer's key.
constexpr std::uint64_t kSecondPassBytesPerRingByte = 2;

std::uint64_t sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Anonymous memory holding the text, read from its start; -1 on failure.
int memoryFile(const char* name, const std::string& text)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// gpg1's messages of the first pass, less the line --show-session-key adds:
// the session key is not shown.
void passOnErrors(Session& session, int fd, const std::string& sessionKey)
{
    std::string text;
    char buf[8192];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line(text.data() + at, end - at);
        if (sessionKey.empty() || line.find(sessionKey) == std::string_view::npos)
            shown += line;
        at = end;
    }
    Wipe(text);
    session.gpg().passOn(shown);
}

bool isSignatureStatus(const std::string& keyword)
{
    static const std::set<std::string> kSignature{
        "NEWSIG",        "GOODSIG",         "BADSIG",      "ERRSIG",         "NO_PUBKEY",   "VALIDSIG",
        "SIG_ID",        "EXPSIG",          "EXPKEYSIG",   "REVKEYSIG",      "KEYEXPIRED",  "KEYREVOKED",
        "SIGEXPIRED",    "TRUST_UNDEFINED", "TRUST_NEVER", "TRUST_MARGINAL", "TRUST_FULLY", "TRUST_ULTIMATE",
        "NOTATION_NAME", "NOTATION_DATA",   "POLICY_URL"};
    return kSignature.count(keyword) > 0;
}

// The first pass's run with the second's verdict on the signature, as one
// gpg1 run with the signer's key would have given it.
GpgResult withSignatureOf(GpgResult first, const GpgResult& second)
{
    std::vector<StatusLine> status;
    for (StatusLine& s : first.status) {
        if (s.keyword == "SESSION_KEY")
            Wipe(s.args);
        else if (!isSignatureStatus(s.keyword))
            status.push_back(std::move(s));
    }
    for (const StatusLine& s : second.status)
        if (isSignatureStatus(s.keyword))
            status.push_back(s);
    first.status = std::move(status);
    first.exitCode = second.exitCode;
    return first;
}

// The second pass: the message again, with the session key the first pass
// learned (no pass phrase, no secret key), on a ring of the signer's key, the
// keys it is encrypted to and their revokers. nullopt when the signer's key
// is not in the ring: then the first pass's verdict stands.
std::optional<GpgResult> checkSignature(Session& session, const std::string& ring, int ringFd,
                                        std::vector<RingKey> keys, const GpgResult& first,
                                        const std::vector<std::string>& args, Answers answers)
{
    const std::string signer = FirstArgument(first.status, "ERRSIG");
    std::string sessionKey = FirstArgument(first.status, "SESSION_KEY");
    const bool encrypted = Seen(first.status, "BEGIN_DECRYPTION");
    if (signer.empty() || !Seen(first.status, "NO_PUBKEY") || (encrypted && sessionKey.empty()))
        return std::nullopt;
    std::set<std::string> ids{signer};
    for (const StatusLine& s : first.status)
        if (s.keyword == "ENC_TO")
            ids.insert(s.args.substr(0, s.args.find(' ')));
    std::vector<RingKey> found = KeysWithIds(session, ringFd, ids);
    if (std::none_of(found.begin(), found.end(), [&](const RingKey& k) {
            return std::find(k.keyIds.begin(), k.keyIds.end(), signer) != k.keyIds.end();
        }))
        return std::nullopt;
    keys.insert(keys.end(), found.begin(), found.end());
    Descriptor keyRing{KeysForGpg(session, ringFd, keys)};
    // Not on the command line, where every user of the machine could read it.
    Descriptor options{encrypted ? memoryFile("options", "override-session-key " + sessionKey + "\n") : -1};
    Wipe(sessionKey);
    Descriptor devNull{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    if (keyRing.fd < 0 || devNull.fd < 0 || (encrypted && options.fd < 0))
        return std::nullopt;
    if (!answers.signedFile)
        answers.signedFile = session.gpg().typedSignedFile();
    return session.gpg().run(ring, args, answers, false, devNull.fd, keyRing.fd, options.fd);
}

// The start of a regular file, enough for the packets before a message's data.
std::optional<std::string> fileHead(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    Descriptor file{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string head(65536, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

// When gpg's listing of the packets says the signature by `signer` was made.
std::optional<std::int64_t> listedSignatureTime(const std::string& listing, const std::string& signer)
{
    const std::string head = ":signature packet: ";
    for (std::size_t at = listing.find(head); at != std::string::npos; at = listing.find(head, at + 1)) {
        const std::size_t end = listing.find('\n', at);
        if (end == std::string::npos || listing.substr(at, end - at).find("keyid " + signer) == std::string::npos)
            continue;
        const std::size_t created = listing.find("created ", end);
        if (created == std::string::npos || listing.find(head, end) < created)
            return std::nullopt;
        std::int64_t seconds = 0;
        const char* from = listing.data() + created + 8;
        const auto [next, ec] = std::from_chars(from, listing.data() + listing.size(), seconds);
        if (ec != std::errc() || next == from)
            return std::nullopt;
        return seconds;
    }
    return std::nullopt;
}

// When the signature by `signer` in an encrypted message was made: gpg's
// listing of its packets, opened with the session key the first pass learned.
std::optional<std::int64_t> signatureTimeInside(Session& session, const std::string& ring, int ringFd,
                                                const std::string& input, const std::string& sessionKey,
                                                const std::string& signer)
{
    std::string option = "override-session-key " + sessionKey + "\n";
    Descriptor options{memoryFile("options", option)};
    Wipe(option);
    Descriptor quiet{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    if (options.fd < 0 || quiet.fd < 0)
        return std::nullopt;
    const GpgResult listed =
        session.gpg().run(ring, {"--list-packets", "--", input}, {}, true, -1, ringFd, options.fd, quiet.fd);
    return listedSignatureTime(listed.output, signer);
}

// gpg1's decryption. It gets the public keys of the secret keys and of the
// message's recipients only, not the whole ring (so that it names every
// recipient as before), and tells the session key; a signature whose key it
// lacks is checked in a second pass. gpg1's own messages are those of that
// pass then. A bad signature's time, which no status line tells, is read
// from the packets with the session key (badSignatureMade).
GpgResult runDecryption(Session& session, const std::string& ring, const std::string& input, const Answers& answers,
                        int outputFd, bool writeBack, std::optional<std::int64_t>& badSignatureMade)
{
    const std::vector<std::string> args{"--allow-weak-digest-algos", "--output", "-", "--decrypt", "--", input};
    std::optional<RingFile> ringFile;
    if (!session.gpg().gnupg2() && sizeOf(input) <= sizeOf(ring) * kSecondPassBytesPerRingByte)
        ringFile = session.rings().openQuietly(ring, ring);
    const std::optional<std::string> head = ringFile ? fileHead(input) : std::nullopt;
    std::optional<std::set<std::string>> ids = head ? MessageRecipients(*head) : std::nullopt;
    const std::optional<std::string> secret = ids ? fs::readFile(session.files().secretRing()) : std::nullopt;
    if (!secret)
        return session.gpg().run(ring, args, answers, false, outputFd, -1, -1, -1, writeBack);
    ids->merge(SecretKeyIds(*secret));
    const std::vector<RingKey> own = KeysWithIds(session, ringFile->fd(), std::move(*ids));
    Descriptor ownRing{KeysForGpg(session, ringFile->fd(), own)};
    Descriptor errors{memoryFile("gpg-errors", "")};
    if (ownRing.fd < 0 || errors.fd < 0)
        return session.gpg().run(ring, args, answers, false, outputFd, -1, -1, -1, writeBack);

    std::vector<std::string> firstArgs = args;
    firstArgs.insert(firstArgs.begin(), "--show-session-key");
    GpgResult first =
        session.gpg().run(ring, firstArgs, answers, false, outputFd, ownRing.fd, -1, errors.fd, writeBack);
    std::optional<GpgResult> second;
    if (first.started && !first.interrupted && !first.stopped && first.outputError.empty())
        second = checkSignature(session, ring, ringFile->fd(), own, first, args, answers);
    std::string sessionKey = FirstArgument(first.status, "SESSION_KEY");
    const std::vector<StatusLine>& verdict = second && second->started ? second->status : first.status;
    if (Seen(verdict, "BADSIG") && !sessionKey.empty())
        badSignatureMade =
            signatureTimeInside(session, ring, ownRing.fd, input, sessionKey, FirstArgument(verdict, "BADSIG"));
    if (!second) {
        passOnErrors(session, errors.fd, sessionKey);
        Wipe(sessionKey);
        for (StatusLine& line : first.status)
            if (line.keyword == "SESSION_KEY")
                Wipe(line.args);
        return first;
    }
    Wipe(sessionKey);
    if (!second->started || second->interrupted)
        return *second;
    return withSignatureOf(std::move(first), *second);
}

// The work file settled: shown, named and kept, or dropped.
int keepPlaintext(Session& session, const Command& c, const std::string& input, const std::string& proposal,
                  WorkFile& work, const DecryptOutcome& outcome, int signatureCode)
{
    // A text literal is Latin-1; it is written in the local set. A clear-signed
    // text is in the signer's set already, so it is left as it is.
    const std::optional<std::string> head = fileHead(input);
    const bool clearSigned = head && head->find("-----BEGIN PGP SIGNED MESSAGE-----") != std::string::npos;
    if (outcome.textLiteral && !clearSigned && session.config().charset != ::zifran::pgp2::Charset::NoConv) {
        const std::optional<std::string> literal = fs::readFile(work.path());
        const std::string local =
            literal ? ::zifran::pgp2::FromLiteralText(*literal, session.config().charset) : std::string();
        if (!literal || ::ftruncate(work.fd(), 0) != 0 || ::lseek(work.fd(), 0, SEEK_SET) != 0 ||
            !WriteAll(work.fd(), local)) {
            session.talk().say(Msg::WriteFailed, {work.path(), std::strerror(errno)});
            work.discard();
            return exitcode::kFileError;
        }
    }
    if (c.eyesOnly) {
        const std::string header =
            "\n" + Say(Msg::EyesOnlyFollows, session.talk().german()) + "\n" + std::string(30, '-') + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, header.data(), header.size());
        CopyToStdout(work.path());
        if (!session.talk().askYesNo(Msg::AskSave)) {
            work.discard();
            return signatureCode;
        }
    }
    const std::optional<std::string> output = session.files().chooseOutputName(
        c.recoverName && !c.outputFile ? RecoveredName(input, outcome.storedName) : proposal, input);
    if (!output)
        return exitcode::kFileError;
    // Decrypted text is secret: a new file is for its owner only.
    if (const std::string e = work.commit(*output, NewFileMode::Secret); !e.empty()) {
        session.talk().say(Msg::WriteFailed, {*output, e});
        return exitcode::kFileError;
    }
    Terminal::sayInterface(speech::FileWritten(speech::Written::Plaintext, *output, session.talk().german()));
    return signatureCode;
}

// GnuPG 2's agent failing on a secret key makes the message look damaged:
// a key file of the home that cannot be read is named instead. 0 when none is
// to blame (a refused pass phrase keeps its own message).
int damagedHome(Session& session, const std::string& ring, const std::string& input,
                const std::vector<StatusLine>& status)
{
    if (!session.gpg().gnupg2() || PassPhraseRejected(status))
        return 0;
    const bool agentFailed = std::any_of(status.begin(), status.end(), [](const StatusLine& s) {
        return s.keyword == "ERROR" && s.args.rfind("pkdecrypt_failed", 0) == 0;
    });
    std::set<std::string> recipients;
    for (const StatusLine& s : status)
        if (s.keyword == "ENC_TO")
            recipients.insert(s.args.substr(0, s.args.find(' ')));
    if (!agentFailed || recipients.empty())
        return 0;
    const std::optional<GpgEngine::KeyFileDamage> damage = session.gpg().damagedKeyFile(ring, recipients);
    if (!damage)
        return 0;
    session.talk().say(Msg::Gnupg2KeyFileDamaged, {input, session.gpg().gnupg2Home(), damage->file, damage->problem});
    return exitcode::kDecryption;
}

// A field of a status line's arguments, counted from 0; "" past the end.
std::string argumentAt(const StatusLine& line, std::size_t index)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) {
        at = line.args.find(' ', at);
        if (at == std::string::npos)
            return {};
        ++at;
    }
    return line.args.substr(at, line.args.find(' ', at) - at);
}

// The secret key a message was read with: the one whose pass phrase gpg
// took (or asked last, when none was taken), the one GnuPG 2 names, or, for
// a key without pass phrase, the first recipient that is one's own.
std::optional<RingKey> decryptionKey(Session& session, const std::string& ring, const std::vector<StatusLine>& status)
{
    std::string keyId;
    for (const StatusLine& s : status) {
        if (s.keyword == "NEED_PASSPHRASE") {
            keyId = argumentAt(s, 1);
        } else if (s.keyword == "GOOD_PASSPHRASE" && !keyId.empty()) {
            break;
        } else if (s.keyword == "DECRYPTION_KEY") {
            const std::string fingerprint = argumentAt(s, 1);
            keyId = fingerprint.size() > 16 ? fingerprint.substr(fingerprint.size() - 16) : fingerprint;
            break;
        }
    }
    if (!keyId.empty())
        return KeyWithId(session, ring, keyId);
    if (!Seen(status, "BEGIN_DECRYPTION") || Seen(status, "NEED_PASSPHRASE_SYM"))
        return std::nullopt;
    const std::set<std::string> own = session.gpg().ownKeyIds();
    for (const StatusLine& s : status)
        if (s.keyword == "ENC_TO")
            if (std::optional<RingKey> key = KeyWithId(session, ring, s.args.substr(0, s.args.find(' ')));
                key && own.count(key->key.keyId))
                return key;
    return std::nullopt;
}

// When a bad signature was made, which gpg reports only for a good one:
// read from the signature packet (a clear-signed text's, or one at the
// start of the file), else from gpg's listing of the packets of a signed
// message. Not for an encrypted message, whose packets gpg lists only with
// its session key (see runDecryption).
std::optional<std::int64_t> badSignatureTime(Session& session, const std::string& ring, const std::string& input,
                                             const std::string& signer, bool encrypted)
{
    if (encrypted)
        return std::nullopt;
    const std::optional<std::string> head = fileHead(input);
    if (!head)
        return std::nullopt;
    const std::size_t start = head->find_first_not_of(" \t\r\n");
    if (start != std::string::npos && head->compare(start, 34, "-----BEGIN PGP SIGNED MESSAGE-----") == 0) {
        const std::optional<std::string> text = fs::readFile(input);
        const std::size_t block = text ? text->rfind("-----BEGIN PGP SIGNATURE-----") : std::string::npos;
        if (block == std::string::npos)
            return std::nullopt;
        const std::optional<std::string> packets = pgp2::Dearmor(std::string_view(*text).substr(block));
        return packets ? pgp2::SignatureMade(*packets) : std::nullopt;
    }
    if (start != std::string::npos && head->compare(start, 15, "-----BEGIN PGP ") != 0)
        if (const std::optional<std::int64_t> made = pgp2::SignatureMade(*head))
            return made;
    Descriptor quiet{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    const GpgResult listed = session.gpg().run(ring, {"--list-packets", "--", input}, {}, true, -1, -1, -1, quiet.fd);
    return listedSignatureTime(listed.output, signer);
}

// The signature's verdict as PGP 2.6 gave it, and the exit code it means.
// True in `said` when lines were said.
int signatureVerdict(Session& session, const std::string& ring, const std::string& input, const DecryptOutcome& outcome,
                     const std::vector<StatusLine>& status, const std::optional<std::int64_t>& badSignatureMade,
                     bool& said)
{
    said = false;
    if (outcome.signature == SignatureCheck::NoKey) {
        session.talk().say(Msg::SignatureKeyMissing, {ShortKeyId(outcome.signerKeyId)});
        return exitcode::kSignatureCheck;
    }
    if (outcome.signature == SignatureCheck::None)
        return exitcode::kSuccess;
    speech::SignatureFacts facts;
    facts.good = outcome.signature == SignatureCheck::Good;
    // A good signature made with MD5 by a newer key counts as bad, and is gpg's GOODSIG.
    std::string keyword = Seen(status, "GOODSIG") ? "GOODSIG" : "BADSIG";
    facts.keyId = FirstArgument(status, keyword);
    for (const StatusLine& s : status)
        if (s.keyword == keyword && s.args.size() > facts.keyId.size())
            facts.signerUserId = PercentUnescape(std::string_view(s.args).substr(facts.keyId.size() + 1));
    facts.made = -1;
    // VALIDSIG: fingerprint, date, seconds since 1970, ...
    for (const StatusLine& s : status)
        if (s.keyword == "VALIDSIG") {
            const std::string seconds = argumentAt(s, 2);
            std::int64_t made = 0;
            const auto [next, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), made);
            if (ec == std::errc() && !seconds.empty() && next == seconds.data() + seconds.size())
                facts.made = made;
        }
    if (facts.made < 0 && badSignatureMade)
        facts.made = *badSignatureMade;
    if (facts.made < 0)
        facts.made = badSignatureTime(session, ring, input, facts.keyId, outcome.encrypted).value_or(-1);
    // PGP 2.6 names the signer by the key's first user ID in the ring.
    if (const std::optional<RingFile> file = session.rings().openQuietly(ring, ring)) {
        const std::vector<RingKey> keys = KeysWithIds(session, file->fd(), {facts.keyId});
        if (!keys.empty()) {
            facts.signerUserId = FactsOf(keys.front().key).userId;
            facts.bits = keys.front().key.bits;
            facts.certified = UncertifiedKeys(session, file->fd(), keys).empty();
        }
    }
    for (const std::string& line : speech::SignatureVerdict(facts, session.talk().german()))
        Terminal::sayInterface(line);
    said = true;
    if (facts.good && pgp2::SignatureDigest(status) == pgp2::kMd5)
        if (const std::optional<std::string> note = session.notes().md5())
            Terminal::say(*note);
    return facts.good ? exitcode::kSuccess : exitcode::kSignatureCheck;
}

// A clear-signed text with a version 3 signature (PGP 2.6's, or the
// stand-in's for a PGP 2.6 key) ends in one line end more than its text:
// gpg1 writes it out, PGP 2.6 does not. Only that one byte is taken off what
// gpg1 wrote, and only where the rest is the text PGP 2.6 reads.
void trimPgp2ClearText(const std::string& input, WorkFile& work)
{
    const std::optional<std::string> head = fileHead(input);
    if (!head || head->find("-----BEGIN PGP SIGNED MESSAGE-----") == std::string::npos)
        return;
    const std::optional<std::string> message = fs::readFile(input);
    const std::optional<::zifran::pgp2::ClearSigned> read =
        message ? ::zifran::pgp2::ReadClearSigned(*message) : std::nullopt;
    if (!read)
        return;
    const ::zifran::pgp2::ArmorRead signature = ::zifran::pgp2::ReadArmor(read->signature);
    const std::string& packet = signature.block.data;
    if (signature.error != ::zifran::pgp2::ArmorError::None || packet.empty() || !(packet[0] & 0x80) ||
        (packet[0] & 0x40))
        return; // an old-format packet, as PGP 2.6 writes, or nothing to go by
    const std::size_t versionAt = 1 + (std::size_t(1) << (packet[0] & 3));
    if ((packet[0] & 3) == 3 || packet.size() <= versionAt || packet[versionAt] != 3)
        return;
    const off_t size = work.size();
    if (size != static_cast<off_t>(read->text.size() + 1))
        return;
    std::string written(static_cast<std::size_t>(size), '\0');
    if (::pread(work.fd(), written.data(), written.size(), 0) != size || written != read->text + "\n")
        return;
    [[maybe_unused]] const int trimmed = ::ftruncate(work.fd(), size - 1);
}

// The parts of a split armour joined into `joined`, when `input` begins
// one; a part missing or damaged is named, and nothing is decrypted.
int joinArmorParts(Session& session, const std::string& input, const std::string& ring, std::optional<WorkFile>& joined)
{
    const std::optional<std::string> head = fileHead(input);
    if (!head || head->find("-----BEGIN PGP MESSAGE, PART ") == std::string::npos)
        return exitcode::kSuccess;
    const std::optional<std::string> text = fs::readFile(input);
    if (!text)
        return exitcode::kSuccess; // gpg1 says what it cannot read
    const ::zifran::pgp2::JoinedArmor parts =
        ::zifran::pgp2::JoinArmorParts(input, *text, [](const std::string& file) { return fs::readFile(file); });
    using ::zifran::pgp2::ArmorError;
    if (parts.error == ArmorError::MissingPart || parts.error == ArmorError::WrongPart) {
        session.talk().say(Msg::ArmorPartMissing, {std::to_string(parts.part), input, parts.partFile});
        return exitcode::kInvalidFile;
    }
    if (parts.error != ArmorError::None) {
        session.talk().say(Msg::ArmorPartDamaged, {std::to_string(parts.part), input, parts.partFile});
        return exitcode::kInvalidFile;
    }
    joined = session.files().workFileFor(ring);
    if (!joined)
        return exitcode::kFileError;
    if (!WriteAll(joined->fd(), parts.data)) {
        session.talk().say(Msg::WriteFailed, {joined->path(), std::strerror(errno)});
        joined->discard();
        return exitcode::kFileError;
    }
    return exitcode::kSuccess;
}

} // namespace

int Decrypt(Session& session, const Command& c)
{
    int exitCode = exitcode::kSuccess;
    const std::optional<std::string> input = decryptInput(session, c.file, exitCode);
    if (!input)
        return exitCode;

    // -o names the output whatever else is asked, -p takes the stored name.
    // The name is settled once gpg1 is done, as the old program did: only then
    // is it known whether there is an output at all (not for a separate signature).
    const std::string proposal = c.outputFile ? fs::normalizeSeparators(*c.outputFile) : DecryptedName(*input);
    if ((!c.recoverName || c.outputFile) && session.files().refuseAsOutput(proposal, *input)) {
        session.talk().say(Msg::NoOutputWritten);
        return exitcode::kFileError;
    }
    const std::optional<std::string> ring = session.files().findRing(std::nullopt, true);
    if (!ring)
        return exitcode::kFileError;
    session.gpg().describeKeysWith(
        [&session, ring = *ring](const std::string& keyId) { return PassPhraseKeyLines(session, ring, keyId); });
    // The message stays: a new plaintext file need not be flushed to disk.
    std::optional<WorkFile> work = session.files().workFileFor(proposal, Durability::WhenReplacing);
    if (!work)
        return exitcode::kFileError;

    Answers answers;
    // A separate signature belongs to the file named after it, else to the
    // file of the same name without its extension; else its name is asked.
    if (c.signedFile && fs::isRegularFile(*c.signedFile))
        answers.signedFile = *c.signedFile;
    else if (!c.signedFile && fs::isRegularFile(WithoutExtension(*input)))
        answers.signedFile = WithoutExtension(*input);
    // PGP 2.6 split long armour into parts (NAME.as1, NAME.as2, ...): gpg1
    // reads them joined, from a work file beside the ring.
    std::optional<WorkFile> joined;
    if (const int code = joinArmorParts(session, *input, *ring, joined); code != exitcode::kSuccess) {
        work->discard();
        return code;
    }
    std::optional<std::int64_t> badSignatureMade;
    const GpgResult result = runDecryption(session, *ring, joined ? joined->path() : *input, answers, work->fd(),
                                           work->flushedInto(proposal), badSignatureMade);
    if (joined)
        joined->discard();
    if (result.interrupted)
        return exitcode::kInterrupted;
    if (!result.started)
        return exitcode::kFileError;
    if (!result.outputError.empty()) {
        work->discard();
        session.talk().say(Msg::WriteFailed, {proposal, result.outputError});
        session.talk().say(Msg::NoOutputWritten);
        return exitcode::kFileError;
    }
    trimPgp2ClearText(*input, *work);
    DecryptOutcome outcome =
        ClassifyDecryption(result.status, result.exitCode, static_cast<std::uint64_t>(work->size()));
    // MD5 is allowed for PGP 2.6's signatures only, as when the keys were added.
    if (outcome.signature == SignatureCheck::Good && pgp2::Md5FromNewerKey(result.status))
        outcome.signature = SignatureCheck::Bad;
    const bool german = session.talk().german();
    // The key it was read with, unless said before its pass phrase was asked.
    if (!result.stopped)
        if (const std::optional<RingKey> key = decryptionKey(session, *ring, result.status);
            key && !session.gpg().keysDescribed().count(key->key.keyId))
            for (const std::string& line : speech::KeyForUserId(FactsOf(key->key), german))
                Terminal::sayInterface(line);
    bool verdictSaid = false;
    const int signatureCode =
        signatureVerdict(session, *ring, *input, outcome, result.status, badSignatureMade, verdictSaid);
    if (outcome.kind == DecryptOutcome::Kind::Plaintext && !result.stopped) {
        if (WithoutIntegrityProtection(result.status))
            if (const std::optional<std::string> note = session.notes().noIntegrity())
                Terminal::say(*note);
        if (verdictSaid)
            Terminal::sayInterface("");
    }

    const bool symmetric = Seen(result.status, "NEED_PASSPHRASE_SYM");
    if (result.stopped) {
        // A question went unanswered: no pass phrase, or no signed file named.
        work->discard();
        session.talk().say(Msg::NoOutputWritten);
        if (Seen(result.status, "NEED_PASSPHRASE") || symmetric)
            return symmetric ? exitcode::kDecryption : exitcode::kPublicKeyDecryption;
        return exitcode::kSignatureCheck;
    }
    if (outcome.kind != DecryptOutcome::Kind::Plaintext) {
        work->discard();
        if (outcome.kind == DecryptOutcome::Kind::Damaged)
            if (const int code = damagedHome(session, *ring, *input, result.status))
                return code;
        return withoutPlaintext(session, outcome, result.exitCode, *input, symmetric, signatureCode);
    }
    return keepPlaintext(session, c, *input, proposal, *work, outcome, signatureCode);
}

} // namespace zifran::standin
