// Encrypting, signing, decrypting and checking files.
#include "platform/file_system.h"
#include "tools/pgp/certification.h"
#include "tools/pgp/commands.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/listing.h"
#include "tools/pgp/message_head.h"
#include "tools/pgp/output_names.h"
#include "tools/pgp/pgp2_compat.h"
#include "tools/pgp/recipients_file.h"
#include "tools/pgp/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// Recipients from the command line and the -@ files, in order.
std::optional<std::vector<std::string>> gatherRecipients(Session& session, const Command& command, int& exitCode)
{
    std::vector<std::string> recipients = command.recipients;
    for (const std::string& file : command.recipientFiles) {
        session.talk().say(Msg::Including, {file});
        const std::optional<std::string> real = fs::resolve(file);
        const std::optional<std::string> content = real ? fs::readFile(*real) : std::nullopt;
        if (!content) {
            session.talk().say(Msg::RecipientsFileUnreadable, {file});
            exitCode = real ? exitcode::kFileError : exitcode::kFileNotFound;
            return std::nullopt;
        }
        for (std::string& r : ParseRecipientsFile(*content))
            recipients.push_back(std::move(r));
    }
    if (recipients.empty()) {
        const std::optional<std::string> typed = session.talk().terminal().askLine(Say(Msg::AskRecipient, session.talk().german()));
        if (!typed || typed->empty()) {
            session.talk().say(Msg::NoRecipient);
            exitCode = exitcode::kPublicKeyEncryption;
            return std::nullopt;
        }
        recipients.push_back(*typed);
    }
    return recipients;
}

// Fingerprints of the recipients' keys: every recipient must name a key that
// can encrypt, or nothing is encrypted at all. One pass over the ring for all
// recipients, ending as soon as each has a usable key: the first one the
// recipient names (the first named at all, for the message, when none can be used).
std::optional<std::vector<RingKey>> recipientKeys(Session& session, const std::vector<std::string>& recipients,
                                                  const std::string& ring, int ringFd, int& exitCode)
{
    exitCode = exitcode::kPublicKeyEncryption;
    struct Wanted {
        KeyMatcher matcher;
        std::optional<Key> matched;
        std::optional<RingKey> usable;
    };
    std::vector<Wanted> wanted;
    for (const std::string& r : recipients)
        wanted.push_back({KeyMatcher(r), std::nullopt, std::nullopt});
    RingScanner scanner(ringFd, session.rings().options());
    std::size_t open = wanted.size();
    RingKey key;
    const RingScanner::Wanted anyOpen = [&](BlockView& block) {
        for (const Wanted& w : wanted)
            if (!w.usable && block.matches(w.matcher))
                return true;
        return false;
    };
    while (open > 0 && scanner.next(key, anyOpen)) {
        const Key& k = key.key;
        const bool canUse = k.canEncrypt() && !k.revoked() && !k.disabled() && !k.unusable();
        for (Wanted& w : wanted) {
            if (w.usable || !w.matcher.matches(k))
                continue;
            if (!w.matched)
                w.matched = k;
            if (canUse) {
                w.usable = key;
                --open;
            }
        }
    }
    if (open > 0 && session.rings().reportDamage(scanner.damage(), scanner.anyKey(), ring))
        return std::nullopt;
    std::vector<RingKey> keys;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i].matched) {
            session.talk().say(Msg::KeyNotFound, {recipients[i], ring});
            return std::nullopt;
        }
        if (!wanted[i].usable) {
            session.talk().say(Msg::KeyCannotEncrypt, {recipients[i], KeySummary(*wanted[i].matched)});
            return std::nullopt;
        }
        const std::string& fingerprint = wanted[i].usable->key.fingerprint;
        if (std::none_of(keys.begin(), keys.end(), [&](const RingKey& k) { return k.key.fingerprint == fingerprint; }))
            keys.push_back(std::move(*wanted[i].usable));
    }
    return keys;
}

// gpg1 searches the whole ring for each key it is given, which costs it
// more than the encryption itself in a large ring: it gets a ring of just
// the keys it needs (and their designated revokers, so that it sees a
// revocation as in the whole ring). -1 when no copy can be made: then gpg1
// reads the ring.
int keysForGpg(Session& session, int ringFd, const std::vector<RingKey>& keys)
{
    std::vector<BlockExtent> blocks;
    std::set<std::string> revokers;
    for (const RingKey& k : keys) {
        blocks.push_back(ExtentOf(k));
        revokers.insert(k.revokers.begin(), k.revokers.end());
    }
    if (!revokers.empty()) {
        RingScanner scanner(ringFd, session.rings().options());
        for (const auto& [fingerprint, extent] : FindFingerprints(scanner, revokers))
            blocks.push_back(extent);
    }
    return CopyKeyBlocks(ringFd, blocks);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string removalReason(int code, bool german)
{
    return code == ELOOP ? Say(Msg::ReasonLink, german) : std::strerror(code);
}

bool copyToStdout(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    ssize_t n;
    char last = '\n';
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDOUT_FILENO, buf + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                ::close(fd);
                return false;
            }
            done += w;
        }
        last = buf[n - 1];
    }
    ::close(fd);
    if (last != '\n')
        [[maybe_unused]] ssize_t w = ::write(STDOUT_FILENO, "\n", 1);
    return n == 0;
}

// The message and exit code of an encryption or signature gpg1 did not finish.
int encryptionFailed(Session& session, const Command& c, const GpgResult& result, const std::string& output)
{
    if (result.interrupted)
        return exitcode::kInterrupted;
    if (!result.started)
        return exitcode::kFileError;
    if (!result.outputError.empty()) {
        session.talk().say(Msg::WriteFailed, {output, result.outputError});
        session.talk().say(Msg::NoOutputWritten);
        return exitcode::kFileError;
    }
    if (PassPhraseRejected(result.status))
        session.talk().say(Msg::BadPassPhrase);
    session.talk().say(c.publicKey || c.conventional ? Msg::EncryptFailed : Msg::SignFailed);
    if (c.sign && (PassPhraseRejected(result.status) || !Seen(result.status, "SIG_CREATED")))
        return exitcode::kSignature;
    return c.publicKey ? exitcode::kPublicKeyEncryption : exitcode::kEncryption;
}

int wipeInput(Session& session, const std::string& input, const FileId& inputId)
{
    bool zeroed = false;
    if (const std::string e = WipeFile(input, inputId, zeroed); !e.empty()) {
        session.talk().say(zeroed ? Msg::WipeFailed : Msg::NotWiped, {input, e});
        return exitcode::kFileError;
    }
    session.talk().say(Msg::Wiped, {input});
    return exitcode::kSuccess;
}

// PGP 2.6 reads a signature packet before the literal packet, both inside ZIP
// compression and that inside the encryption: gpg1 writes none of this in its
// PGP 2 mode but the signature and the encryption, which it is given one at a
// time. `prefix` holds the arguments for armour and the ring.
struct Pgp2Message {
    std::string input;
    bool text = false;
    bool armor = false;
    std::optional<std::string> signer;     // fingerprint
    std::vector<std::string> recipients;   // fingerprints; none for a signed message
};

GpgResult runPgp2(Session& session, const std::string& ring, const Pgp2Message& m, int outputFd, int ringFd)
{
    GpgResult failed;
    failed.started = true;
    const std::optional<std::string> data = fs::readFile(m.input);
    if (!data)
        return failed;
    std::string packets;
    if (m.signer) {
        std::vector<std::string> args{"--pgp2", "--local-user", *m.signer, "--detach-sign"};
        if (m.text)
            args.push_back("--textmode");
        args.insert(args.end(), {"--output", "-", "--", m.input});
        GpgResult signed_ = session.gpg().run(ring, args, {}, true, -1, ringFd);
        if (signed_.exitCode != 0 || !Seen(signed_.status, "SIG_CREATED"))
            return signed_;
        packets = signed_.output;
        failed.status = signed_.status;
    }
    struct stat st{};
    const std::uint32_t when = ::stat(m.input.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_mtime) : 0;
    const std::string name = m.input.substr(m.input.find_last_of('/') + 1);
    packets += pgp2::LiteralPacket(*data, m.text, name, when);
    const std::optional<std::string> zipped = pgp2::ZipPacket(packets);
    if (!zipped)
        return failed;
    if (m.recipients.empty()) {
        const std::string out = m.armor ? pgp2::ArmorMessage(*zipped) : *zipped;
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(outputFd, out.data() + done, out.size() - done);
            if (n <= 0) {
                failed.outputError = std::strerror(errno);
                return failed;
            }
            done += static_cast<std::size_t>(n);
        }
        failed.exitCode = 0;
        return failed;
    }
    // The compressed packets go to gpg1 as they are, in a work file beside the ring.
    std::optional<WorkFile> blob = session.files().workFileFor(ring);
    if (!blob)
        return failed;
    if (::write(blob->fd(), zipped->data(), zipped->size()) != static_cast<ssize_t>(zipped->size())) {
        blob->discard();
        return failed;
    }
    std::vector<std::string> args{"--pgp2", "--no-literal"};
    if (m.armor)
        args.push_back("--armor");
    args.push_back("--encrypt");
    for (const std::string& r : m.recipients)
        args.insert(args.end(), {"--recipient", r});
    args.insert(args.end(), {"--output", "-", "--", blob->path()});
    GpgResult result = session.gpg().run(ring, args, {}, false, outputFd, ringFd);
    blob->discard();
    result.status.insert(result.status.begin(), failed.status.begin(), failed.status.end());
    return result;
}

} // namespace

namespace {

// What -e has gathered before gpg runs: its arguments, the keys it needs
// and what PGP 2.6 recipients and signers would read.
struct EncryptPlan {
    std::vector<std::string> args;
    std::optional<RingFile> ringFile;
    std::vector<RingKey> gpgKeys;
    pgp2::RecipientMix mix = pgp2::RecipientMix::NoVersion3;
    Pgp2Message pgp2Message;
    bool signerVersion3 = false;
};

// -w deletes the input at the end: a file that cannot be deleted is refused
// now, before anything is written, rather than zeroed and left behind.
bool inputCanBeWiped(Session& session, const Command& c, const std::string& input,
                     const std::optional<FileId>& inputId)
{
    if (!c.wipe)
        return true;
    if (const int code = RemovalProblem(input); code != 0 || !inputId) {
        session.talk().say(Msg::WipeRefused, {input, removalReason(code, session.talk().german())});
        return false;
    }
    return true;
}

// The recipients' keys, asked about where nobody certified them, or where
// PGP 2.6 recipients could not read what the others need.
bool takeRecipients(Session& session, const Command& c, const std::string& ring, EncryptPlan& plan, int& exitCode)
{
    const std::optional<std::vector<std::string>> recipients = gatherRecipients(session, c, exitCode);
    if (!recipients)
        return false;
    // The ring is read through one descriptor: the keys found are copied for
    // gpg1 from the same file, even if the ring is replaced meanwhile.
    plan.ringFile = session.rings().open(ring, ring);
    exitCode = exitcode::kPublicKeyEncryption;
    if (!plan.ringFile)
        return false;
    std::optional<std::vector<RingKey>> keys = recipientKeys(session, *recipients, ring, plan.ringFile->fd(), exitCode);
    if (!keys)
        return false;
    exitCode = exitcode::kPublicKeyEncryption;
    if (!ConfirmUncertifiedKeys(session, plan.ringFile->fd(), *keys))
        return false;
    std::vector<std::string> fingerprints;
    std::string old, modern;
    for (const RingKey& key : *keys) {
        fingerprints.push_back(key.key.fingerprint);
        std::string& names = pgp2::IsVersion3Fingerprint(key.key.fingerprint) ? old : modern;
        names += (names.empty() ? "" : ", ") + ShortKeyId(key.key.keyId);
    }
    plan.mix = pgp2::MixOf(fingerprints);
    if (plan.mix == pgp2::RecipientMix::Mixed) {
        session.talk().say(Msg::MixedRecipients, {old, modern});
        if (!session.talk().askYesNo(Msg::AskModernMessage)) {
            session.talk().say(Msg::NoOutputWritten);
            return false;
        }
    }
    plan.pgp2Message.recipients = fingerprints;
    plan.args.push_back("--encrypt");
    for (const RingKey& key : *keys)
        plan.args.insert(plan.args.end(), {"--recipient", key.key.fingerprint});
    plan.gpgKeys = std::move(*keys);
    exitCode = exitcode::kSuccess;
    return true;
}

bool takeSigner(Session& session, const Command& c, const std::string& ring, bool clearSign, EncryptPlan& plan)
{
    const std::optional<RingKey> signer = session.rings().findSigner(c.signer, ring);
    if (!signer)
        return false;
    plan.args.insert(plan.args.end(), {"--local-user", signer->key.fingerprint, clearSign ? "--clearsign" : "--sign"});
    plan.signerVersion3 = pgp2::IsVersion3Fingerprint(signer->key.fingerprint);
    plan.pgp2Message.signer = signer->key.fingerprint;
    plan.gpgKeys.push_back(*signer);
    return true;
}

} // namespace

int Encrypt(Session& session, const Command& c)
{
    const PgpConfig& config = session.config();
    const bool textMode = c.textMode || config.textMode;
    const bool armor = c.armor || config.armor;
    const bool clearSign = c.sign && textMode && !c.publicKey && !c.conventional && armor && config.clearSig;

    int exitCode = exitcode::kSuccess;
    const std::optional<std::string> input = session.files().findInputFile(c.file, exitCode);
    if (!input)
        return exitCode;
    const std::optional<FileId> inputId = IdentityOf(*input);
    if (!inputCanBeWiped(session, c, *input, inputId))
        return exitcode::kFileError;

    // Only a conventional encryption can do without a public ring.
    const std::optional<std::string> ring = session.files().findRing(std::nullopt, c.conventional && !c.sign);
    if (!ring)
        return c.sign ? exitcode::kSignature : exitcode::kPublicKeyEncryption;

    EncryptPlan plan;
    plan.pgp2Message = Pgp2Message{*input, textMode, armor, std::nullopt, {}};
    if (armor)
        plan.args.push_back("--armor");
    if (textMode && !clearSign)
        plan.args.push_back("--textmode");
    if (c.publicKey || c.conventional)
        plan.args.push_back("--force-mdc");
    if (c.publicKey) {
        if (!takeRecipients(session, c, *ring, plan, exitCode))
            return exitCode;
    } else if (!c.recipients.empty() || !c.recipientFiles.empty()) {
        session.talk().say(Msg::RecipientsIgnored);
    }
    if (c.conventional)
        plan.args.push_back("--symmetric");
    if (c.sign && !takeSigner(session, c, *ring, clearSign, plan))
        return exitcode::kSignature;
    Descriptor ringCopy;
    if (plan.ringFile)
        ringCopy.fd = keysForGpg(session, plan.ringFile->fd(), plan.gpgKeys);

    const std::optional<std::string> output = session.files().chooseOutputName(
        c.outputFile ? fs::normalizeSeparators(*c.outputFile) : EncryptedName(*input, armor), *input);
    if (!output)
        return exitcode::kFileError;
    std::optional<WorkFile> work = session.files().workFileFor(*output);
    if (!work)
        return exitcode::kFileError;
    plan.args.insert(plan.args.end(), {"--output", "-", "--", *input});

    // What PGP 2.6 reads, for PGP 2.6 recipients and signers alone.
    const bool forPgp2 = !c.conventional && (c.publicKey || c.sign)
                         && (!c.publicKey || plan.mix == pgp2::RecipientMix::AllVersion3)
                         && (!c.sign || plan.signerVersion3);
    if (forPgp2 && clearSign)
        plan.args.insert(plan.args.begin(), "--pgp2");
    Answers answers;
    answers.confirmNewPassPhrase = c.conventional;
    const GpgResult result = forPgp2 && !clearSign
                                 ? runPgp2(session, *ring, plan.pgp2Message, work->fd(), ringCopy.fd)
                                 : session.gpg().run(*ring, plan.args, answers, false, work->fd(), ringCopy.fd);
    const bool done = result.exitCode == 0 && !result.interrupted && !result.stopped && result.outputError.empty()
                      && ((!c.publicKey && !c.conventional) || Seen(result.status, "END_ENCRYPTION"))
                      && (!c.sign || Seen(result.status, "SIG_CREATED"));
    if (!done) {
        work->discard();
        return encryptionFailed(session, c, result, *output);
    }
    // Signed only, the output gives the input's text to anyone who reads it:
    // a new one is no more readable than a private input.
    const bool readableText = !c.publicKey && !c.conventional;
    const NewFileMode mode = readableText && IsPrivateFile(*input) ? NewFileMode::Secret : NewFileMode::Usual;
    if (const std::string e = work->commit(*output, mode); !e.empty()) {
        session.talk().say(Msg::WriteFailed, {*output, e});
        return exitcode::kFileError;
    }
    session.talk().say(clearSign ? Msg::ClearSignedFile : armor ? Msg::ArmorFile : Msg::CiphertextFile, {*output});
    // Only the file that was encrypted, never the one just written.
    return c.wipe ? wipeInput(session, *input, *inputId) : exitcode::kSuccess;
}

namespace {

// The file to decrypt: the name given, or with the extensions tried.
std::optional<std::string> decryptInput(Session& session, const std::string& file, int& exitCode)
{
    for (const std::string& candidate : DecryptInputCandidates(file))
        if (fs::resolve(candidate) || !fs::ambiguity(candidate).empty())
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
    case Kind::DetachedSignature:
        session.talk().say(Msg::DetachedChecked);
        return signatureCode;
    case Kind::NotPgp:
        session.talk().say(Msg::NotPgpFile, {input});
        return exitcode::kInvalidFile;
    case Kind::NoSecretKey:
        session.talk().say(Msg::NoSecretKeyToDecrypt);
        return exitcode::kPublicKeyDecryption;
    case Kind::BadPassPhrase:
        session.talk().say(Msg::BadPassPhrase);
        session.talk().say(Msg::NoOutputWritten);
        return symmetric ? exitcode::kDecryption : exitcode::kPublicKeyDecryption;
    case Kind::Incomplete:
        session.talk().say(Msg::Incomplete, {input, std::to_string(gpgExitCode)});
        return outcome.encrypted ? exitcode::kDecryption : exitcode::kInvalidFile;
    case Kind::Plaintext:
    case Kind::Damaged:
        break;
    }
    session.talk().say(Msg::Damaged, {input});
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

// The first key block for each of these long key IDs, primary key or subkey.
std::vector<RingKey> keysWithIds(Session& session, int ringFd, std::set<std::string> ids)
{
    std::vector<RingKey> keys;
    RingScanner scanner(ringFd, session.rings().options());
    const RingScanner::Wanted wanted = [&](BlockView& block) {
        return std::any_of(block.keyIds().begin(), block.keyIds().end(),
                           [&](const std::string& id) { return ids.count(id) > 0; });
    };
    RingKey key;
    while (!ids.empty() && scanner.next(key, wanted)) {
        for (const std::string& id : key.keyIds)
            ids.erase(id);
        keys.push_back(key);
    }
    return keys;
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
void copyToStderr(int fd, const std::string& sessionKey)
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
    for (std::size_t done = 0; done < shown.size();) {
        const ssize_t w = ::write(STDERR_FILENO, shown.data() + done, shown.size() - done);
        if (w <= 0 && errno != EINTR)
            break;
        done += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
}

bool isSignatureStatus(const std::string& keyword)
{
    static const std::set<std::string> kSignature{
        "NEWSIG",         "GOODSIG",       "BADSIG",       "ERRSIG",        "NO_PUBKEY",     "VALIDSIG",
        "SIG_ID",         "EXPSIG",        "EXPKEYSIG",    "REVKEYSIG",     "KEYEXPIRED",    "KEYREVOKED",
        "SIGEXPIRED",     "TRUST_UNDEFINED", "TRUST_NEVER", "TRUST_MARGINAL", "TRUST_FULLY", "TRUST_ULTIMATE",
        "NOTATION_NAME",  "NOTATION_DATA", "POLICY_URL"};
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
    std::vector<RingKey> found = keysWithIds(session, ringFd, ids);
    if (std::none_of(found.begin(), found.end(), [&](const RingKey& k) {
            return std::find(k.keyIds.begin(), k.keyIds.end(), signer) != k.keyIds.end();
        }))
        return std::nullopt;
    keys.insert(keys.end(), found.begin(), found.end());
    Descriptor keyRing{keysForGpg(session, ringFd, keys)};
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

// gpg1's decryption. It gets the public keys of the secret keys and of the
// message's recipients only, not the whole ring (so that it names every
// recipient as before), and tells the session key; a signature whose key it
// lacks is checked in a second pass. gpg1's own messages are those of that
// pass then.
GpgResult runDecryption(Session& session, const std::string& ring, const std::string& input,
                        const Answers& answers, int outputFd)
{
    const std::vector<std::string> args{"--allow-weak-digest-algos", "--output", "-", "--decrypt", "--", input};
    int error = 0;
    std::optional<RingFile> ringFile;
    if (!session.gpg().gnupg2() && sizeOf(input) <= sizeOf(ring) * kSecondPassBytesPerRingByte)
        ringFile = RingFile::Open(ring, error);
    const std::optional<std::string> head = ringFile ? fileHead(input) : std::nullopt;
    std::optional<std::set<std::string>> ids = head ? MessageRecipients(*head) : std::nullopt;
    const std::optional<std::string> secret = ids ? fs::readFile(session.files().secretRing()) : std::nullopt;
    if (!secret)
        return session.gpg().run(ring, args, answers, false, outputFd);
    ids->merge(SecretKeyIds(*secret));
    const std::vector<RingKey> own = keysWithIds(session, ringFile->fd(), std::move(*ids));
    Descriptor ownRing{keysForGpg(session, ringFile->fd(), own)};
    Descriptor errors{memoryFile("gpg-errors", "")};
    if (ownRing.fd < 0 || errors.fd < 0)
        return session.gpg().run(ring, args, answers, false, outputFd);

    std::vector<std::string> firstArgs = args;
    firstArgs.insert(firstArgs.begin(), "--show-session-key");
    GpgResult first = session.gpg().run(ring, firstArgs, answers, false, outputFd, ownRing.fd, -1, errors.fd);
    std::optional<GpgResult> second;
    if (first.started && !first.interrupted && !first.stopped && first.outputError.empty())
        second = checkSignature(session, ring, ringFile->fd(), own, first, args, answers);
    if (!second) {
        std::string sessionKey = FirstArgument(first.status, "SESSION_KEY");
        copyToStderr(errors.fd, sessionKey);
        Wipe(sessionKey);
        for (StatusLine& line : first.status)
            if (line.keyword == "SESSION_KEY")
                Wipe(line.args);
        return first;
    }
    if (!second->started || second->interrupted)
        return *second;
    return withSignatureOf(std::move(first), *second);
}

// The work file settled: shown, named and kept, or dropped.
int keepPlaintext(Session& session, const Command& c, const std::string& input, const std::string& proposal,
                  WorkFile& work, const DecryptOutcome& outcome, int signatureCode)
{
    if (c.eyesOnly) {
        const std::string header = "\n" + Say(Msg::EyesOnlyFollows, session.talk().german()) + "\n" + std::string(30, '-') + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, header.data(), header.size());
        copyToStdout(work.path());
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
    session.talk().say(Msg::PlaintextFile, {*output});
    return signatureCode;
}

int signatureVerdict(Session& session, const DecryptOutcome& outcome)
{
    if (outcome.signature == SignatureCheck::Bad) {
        session.talk().say(Msg::BadSignature);
        return exitcode::kSignatureCheck;
    }
    if (outcome.signature == SignatureCheck::NoKey) {
        session.talk().say(Msg::SignatureKeyMissing, {ShortKeyId(outcome.signerKeyId)});
        return exitcode::kSignatureCheck;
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
    std::optional<WorkFile> work = session.files().workFileFor(proposal);
    if (!work)
        return exitcode::kFileError;

    Answers answers;
    // A separate signature belongs to the file of the same name without its extension.
    if (fs::isRegularFile(WithoutExtension(*input)))
        answers.signedFile = WithoutExtension(*input);
    const GpgResult result = runDecryption(session, *ring, *input, answers, work->fd());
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
    DecryptOutcome outcome =
        ClassifyDecryption(result.status, result.exitCode, static_cast<std::uint64_t>(work->size()));
    // MD5 is allowed for PGP 2.6's signatures only, as when the keys were added.
    if (outcome.signature == SignatureCheck::Good && pgp2::Md5FromNewerKey(result.status))
        outcome.signature = SignatureCheck::Bad;
    else if (outcome.signature == SignatureCheck::Good && pgp2::SignatureDigest(result.status) == pgp2::kMd5)
        session.talk().say(Msg::Md5Weak);
    const int signatureCode = signatureVerdict(session, outcome);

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
        return withoutPlaintext(session, outcome, result.exitCode, *input, symmetric, signatureCode);
    }
    return keepPlaintext(session, c, *input, proposal, *work, outcome, signatureCode);
}

} // namespace zifran::standin
