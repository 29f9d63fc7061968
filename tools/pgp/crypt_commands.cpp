// Encrypting and signing files.
#include "tools/pgp/crypt_support.h"
#include "platform/file_system.h"
#include "tools/pgp/certification.h"
#include "tools/pgp/commands.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/listing.h"
#include "tools/pgp/output_names.h"
#include "tools/pgp/pgp2/charset.h"
#include "tools/pgp/pgp2/clear_text.h"
#include "tools/pgp/pgp2_compat.h"
#include "tools/pgp/recipients_file.h"
#include "tools/pgp/work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::standin {

namespace speech = ::zifran::pgp2::speech;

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
        const std::optional<std::string> typed =
            session.talk().terminal().askLine(Say(Msg::AskRecipient, session.talk().german()));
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
// recipient names (the first named at all, for the message, when none can be
// used). A key ID must name one key only: for one, the pass reads the ring to
// its end.
std::optional<std::vector<RingKey>> recipientKeys(Session& session, const std::vector<std::string>& recipients,
                                                  const std::string& ring, int ringFd, int& exitCode)
{
    exitCode = exitcode::kPublicKeyEncryption;
    struct Wanted {
        KeyMatcher matcher;
        std::optional<Key> matched;
        std::optional<RingKey> usable;
        std::vector<std::string> named; // by a key ID: the keys it names
    };
    std::vector<Wanted> wanted;
    for (const std::string& r : recipients)
        wanted.push_back({KeyMatcher(r), std::nullopt, std::nullopt, {}});
    RingScanner scanner(ringFd, session.rings().options());
    auto done = [](const Wanted& w) { return w.usable && !w.matcher.looksAtKeyIds(); };
    std::size_t open = wanted.size();
    RingKey key;
    const RingScanner::Wanted anyOpen = [&](BlockView& block) {
        for (const Wanted& w : wanted)
            if (!done(w) && block.matches(w.matcher))
                return true;
        return false;
    };
    while (open > 0 && scanner.next(key, anyOpen)) {
        const Key& k = key.key;
        const bool canUse = k.canEncrypt() && !k.revoked() && !k.disabled() && !k.unusable();
        for (Wanted& w : wanted) {
            if (done(w) || !w.matcher.matches(k))
                continue;
            if (w.matcher.looksAtKeyIds())
                w.named.push_back(k.keyId);
            if (!w.matched)
                w.matched = k;
            if (canUse && !w.usable) {
                w.usable = key;
                open -= done(w) ? 1 : 0;
            }
        }
    }
    if (open > 0 && session.rings().reportDamage(scanner.damage(), scanner.anyKey(), ring))
        return std::nullopt;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i].named.size() > 1) {
            session.rings().sayAmbiguous(recipients[i], ring, wanted[i].named);
            return std::nullopt;
        }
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

std::string removalReason(int code, bool german)
{
    return code == ELOOP ? Say(Msg::ReasonLink, german) : std::strerror(code);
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
    const bool rejected = PassPhraseRejected(result.status);
    if (rejected)
        session.talk().say(Msg::BadPassPhrase);
    session.talk().say(c.publicKey || c.conventional ? Msg::EncryptFailed : Msg::SignFailed);
    if (!rejected)
        session.gpg().sayHeldBack();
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
    std::optional<std::string> signer;   // fingerprint
    bool detached = false;               // the signature packet alone
    std::vector<std::string> recipients; // fingerprints; none for a signed message
    ::zifran::pgp2::Charset charset = ::zifran::pgp2::Charset::NoConv;
};

GpgResult runPgp2(Session& session, const std::string& ring, const Pgp2Message& m, int outputFd, int ringFd,
                  bool writeBack)
{
    GpgResult failed;
    failed.started = true;
    std::optional<std::string> data = fs::readFile(m.input);
    if (!data)
        return failed;
    if (m.text)
        data = ::zifran::pgp2::ToLiteralText(*data, m.charset);
    std::string packets;
    // The signature covers the converted text, as PGP 2.6 signs it.
    std::optional<WorkFile> converted;
    std::string signedPath = m.input;
    if (m.signer && m.text && m.charset != ::zifran::pgp2::Charset::NoConv) {
        converted = session.files().workFileFor(ring);
        if (!converted)
            return failed;
        if (!WriteAll(converted->fd(), *data)) {
            converted->discard();
            return failed;
        }
        signedPath = converted->path();
    }
    if (m.signer) {
        std::vector<std::string> args{"--pgp2", "--local-user", *m.signer, "--detach-sign"};
        if (m.text)
            args.push_back("--textmode");
        args.insert(args.end(), {"--output", "-", "--", signedPath});
        GpgResult signed_ = session.gpg().run(ring, args, {}, true, -1, ringFd);
        if (converted)
            converted->discard();
        if (signed_.exitCode != 0 || !Seen(signed_.status, "SIG_CREATED"))
            return signed_;
        packets = signed_.output;
        failed.status = signed_.status;
    }
    if (m.detached) {
        const std::string out = m.armor ? pgp2::ArmorMessage(packets) : packets;
        if (!WriteAll(outputFd, out)) {
            failed.outputError = std::strerror(errno);
            return failed;
        }
        failed.exitCode = 0;
        return failed;
    }
    struct stat st {};
    const std::uint32_t when = ::stat(m.input.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_mtime) : 0;
    const std::string name = m.input.substr(m.input.find_last_of('/') + 1);
    packets += pgp2::LiteralPacket(*data, m.text, name, when);
    const std::optional<std::string> zipped = pgp2::ZipPacket(packets);
    if (!zipped)
        return failed;
    if (m.recipients.empty()) {
        const std::string out = m.armor ? pgp2::ArmorMessage(*zipped) : *zipped;
        if (!WriteAll(outputFd, out)) {
            failed.outputError = std::strerror(errno);
            return failed;
        }
        failed.exitCode = 0;
        return failed;
    }
    // The compressed packets go to gpg1 as they are, in a work file beside the ring.
    std::optional<WorkFile> blob = session.files().workFileFor(ring);
    if (!blob)
        return failed;
    if (!WriteAll(blob->fd(), *zipped)) {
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
    GpgResult result = session.gpg().run(ring, args, {}, false, outputFd, ringFd, -1, -1, writeBack);
    blob->discard();
    result.status.insert(result.status.begin(), failed.status.begin(), failed.status.end());
    return result;
}

} // namespace

namespace {

// PGP 2.6's clear signature, line ends and all: gpg1 signs the text as PGP
// 2.6 hashes it (from a work file beside the ring), and the message is put
// together here, so that each program reads back the text exactly.
GpgResult runPgp2ClearSign(Session& session, const std::string& ring, const Pgp2Message& m, int outputFd, int ringFd)
{
    GpgResult failed;
    failed.started = true;
    const std::optional<std::string> data = fs::readFile(m.input);
    if (!data || !m.signer)
        return failed;
    std::optional<WorkFile> hashed = session.files().workFileFor(ring);
    if (!hashed)
        return failed;
    if (!WriteAll(hashed->fd(), ::zifran::pgp2::ClearSignedHashText(*data))) {
        hashed->discard();
        return failed;
    }
    GpgResult signed_ = session.gpg().run(ring,
                                          {"--allow-weak-digest-algos", "--textmode", "--force-v3-sigs",
                                           "--digest-algo", "MD5", "--armor", "--local-user", *m.signer,
                                           "--detach-sign", "--output", "-", "--", hashed->path()},
                                          {}, true, -1, ringFd);
    hashed->discard();
    if (signed_.exitCode != 0 || !Seen(signed_.status, "SIG_CREATED"))
        return signed_;
    if (!WriteAll(outputFd, ::zifran::pgp2::WriteClearSigned(*data, signed_.output))) {
        signed_.outputError = std::strerror(errno);
        return signed_;
    }
    signed_.output.clear();
    return signed_;
}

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
bool inputCanBeWiped(Session& session, const Command& c, const std::string& input, const std::optional<FileId>& inputId)
{
    if (!c.wipe)
        return true;
    if (const int code = RemovalProblem(input); code != 0 || !inputId) {
        session.talk().say(Msg::WipeRefused, {input, removalReason(code, session.talk().german())});
        return false;
    }
    return true;
}

// The key each recipient name chose, in order, as PGP 2.6 names it; a key
// nobody certified is warned of and asked about at once. False when one
// was refused (said).
bool sayRecipientKeys(Session& session, int ringFd, const std::vector<RingKey>& keys)
{
    const bool german = session.talk().german();
    const std::set<std::string> uncertified = UncertifiedKeys(session, ringFd, keys);
    bool first = true;
    bool version3 = false;
    for (const RingKey& key : keys) {
        if (!first)
            Terminal::sayInterface("");
        first = false;
        for (const std::string& line : speech::KeyForUserId(FactsOf(key.key), german))
            Terminal::sayInterface(line);
        version3 = version3 || pgp2::IsVersion3Fingerprint(key.key.fingerprint);
        if (!uncertified.count(key.key.fingerprint))
            continue;
        const std::string userId = key.key.userIds.empty() ? std::string() : key.key.userIds.front().text;
        for (const std::string& line : speech::UncertifiedKey(userId, german))
            Terminal::sayInterface(line);
        if (!UseUncertifiedKey(session))
            return false;
    }
    if (version3)
        if (const std::optional<std::string> note = session.notes().md5())
            Terminal::say(*note);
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
    // Nothing is asked where gpg cannot run anyway.
    if (!session.gpg().ready() || !sayRecipientKeys(session, plan.ringFile->fd(), *keys))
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
    plan.args.insert(plan.args.end(), {"--local-user", signer->key.fingerprint,
                                       clearSign    ? "--clearsign"
                                       : c.detached ? "--detach-sign"
                                                    : "--sign"});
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
    const bool clearSign =
        c.sign && !c.detached && textMode && !c.publicKey && !c.conventional && armor && config.clearSig;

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
    session.gpg().describeKeysWith(
        [&session, ring = *ring](const std::string& keyId) { return PassPhraseKeyLines(session, ring, keyId); });

    EncryptPlan plan;
    plan.pgp2Message = Pgp2Message{*input, textMode, armor, std::nullopt, c.detached, {}, config.charset};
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
        ringCopy.fd = KeysForGpg(session, plan.ringFile->fd(), plan.gpgKeys);

    const std::optional<std::string> output =
        session.files().chooseOutputName(c.outputFile ? fs::normalizeSeparators(*c.outputFile)
                                         : c.detached ? SignatureName(*input, armor)
                                                      : EncryptedName(*input, armor),
                                         *input);
    if (!output)
        return exitcode::kFileError;
    // A new output need not be flushed to disk while the input stays; a wiped
    // input leaves the output the only copy.
    std::optional<WorkFile> work =
        session.files().workFileFor(*output, c.wipe ? Durability::Always : Durability::WhenReplacing);
    if (!work)
        return exitcode::kFileError;
    const bool writeBack = work->flushedInto(*output);
    // A text in the local set reaches gpg converted, under its own name.
    std::optional<WorkFile> converted;
    if (textMode && !clearSign && config.charset != ::zifran::pgp2::Charset::NoConv) {
        const std::optional<std::string> data = fs::readFile(*input);
        converted = session.files().workFileFor(*ring);
        if (!data || !converted || !WriteAll(converted->fd(), ::zifran::pgp2::ToLiteralText(*data, config.charset))) {
            if (converted)
                converted->discard();
            work->discard();
            session.talk().say(Msg::WriteFailed, {*output, std::strerror(errno)});
            return exitcode::kFileError;
        }
        plan.args.insert(plan.args.end(), {"--set-filename", input->substr(input->find_last_of('/') + 1)});
    }
    plan.args.insert(plan.args.end(), {"--output", "-", "--", converted ? converted->path() : *input});

    // What PGP 2.6 reads, for PGP 2.6 recipients and signers alone.
    const bool forPgp2 = !c.conventional && (c.publicKey || c.sign) &&
                         (!c.publicKey || plan.mix == pgp2::RecipientMix::AllVersion3) &&
                         (!c.sign || plan.signerVersion3);
    Answers answers;
    answers.confirmNewPassPhrase = c.conventional;
    const GpgResult result =
        forPgp2 && clearSign ? runPgp2ClearSign(session, *ring, plan.pgp2Message, work->fd(), ringCopy.fd)
        : forPgp2            ? runPgp2(session, *ring, plan.pgp2Message, work->fd(), ringCopy.fd, writeBack)
                  : session.gpg().run(*ring, plan.args, answers, false, work->fd(), ringCopy.fd, -1, -1, writeBack);
    if (converted)
        converted->discard();
    const bool done = result.exitCode == 0 && !result.interrupted && !result.stopped && result.outputError.empty() &&
                      ((!c.publicKey && !c.conventional) || Seen(result.status, "END_ENCRYPTION")) &&
                      (!c.sign || Seen(result.status, "SIG_CREATED"));
    if (!done) {
        work->discard();
        return encryptionFailed(session, c, result, *output);
    }
    // Signed only, the output gives the input's text to anyone who reads it:
    // a new one is no more readable than a private input.
    const bool readableText = !c.publicKey && !c.conventional && !c.detached;
    const NewFileMode mode = readableText && IsPrivateFile(*input) ? NewFileMode::Secret : NewFileMode::Usual;
    if (const std::string e = work->commit(*output, mode); !e.empty()) {
        session.talk().say(Msg::WriteFailed, {*output, e});
        return exitcode::kFileError;
    }
    const speech::Written written = clearSign                       ? speech::Written::ClearSigned
                                    : armor                         ? speech::Written::Armored
                                    : c.publicKey || c.conventional ? speech::Written::Ciphertext
                                                                    : speech::Written::Signature;
    Terminal::sayInterface(speech::FileWritten(written, *output, session.talk().german()));
    if (c.sign && plan.signerVersion3)
        if (const std::optional<std::string> note = session.notes().md5())
            Terminal::say(*note);
    // Only the file that was encrypted, never the one just written.
    return c.wipe ? wipeInput(session, *input, *inputId) : exitcode::kSuccess;
}

} // namespace zifran::standin
