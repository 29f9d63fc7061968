// Key ring commands: view, add, extract, sign, remove, remove signatures, edit, generate.
#include "platform/file_system.h"
#include "tools/pgp/commands.h"
#include "tools/pgp/crypt_support.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/key_ring.h"
#include "tools/pgp/listing.h"
#include "tools/pgp/output_names.h"
#include "tools/pgp/pgp2_compat.h"
#include "tools/pgp/ring_edit.h"
#include "tools/pgp/ring_framing.h"
#include "tools/pgp/ring_queries.h"
#include "tools/pgp/shown_text.h"
#include "tools/pgp/terminal.h"
#include "tools/pgp/terminal_text.h"
#include "tools/pgp/work_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// Callers find the key with the ring reader first and pass this handle, so gpg acts on that very
// key and does not match the typed user ID by its own rules. With no fingerprint, the key ID gets
// "0x" in front to mark it as an ID.
std::string keyHandle(const Key& key)
{
    return key.fingerprint.empty() ? "0x" + key.keyId : key.fingerprint;
}

// A listing on a terminal is cut to its width: a line the terminal wraps
// could draw a key line of its own. A listing into a file stays whole.
bool writeStdout(std::string_view text)
{
    if (!::isatty(STDOUT_FILENO))
        return WriteAll(STDOUT_FILENO, text);
    winsize size{};
    const std::size_t columns = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    static const std::string codeset = EnvironmentCodeset();
    return WriteAll(STDOUT_FILENO, ListingForTerminal(text, codeset, columns));
}

// Index (from 1, as gpg1's key editor counts) of the first user ID the
// argument names; a key ID names the first user ID.
std::size_t userIdIndex(const Key& key, const std::string& userId)
{
    // KeyMatches judges a whole key, so it is shown a copy that holds one user ID at a time. If
    // the third user ID is the first to match, the result is 3.
    Key single = key;
    for (std::size_t i = 0; i < key.userIds.size(); ++i) {
        single.userIds = {key.userIds[i]};
        // Emptied so that neither the key ID nor the fingerprint can be what matches; otherwise a
        // key ID argument would count as a match of user ID text.
        single.keyId.clear();
        single.fingerprint.clear();
        if (KeyMatches(single, userId))
            return i + 1;
    }
    // Also the result for a key without user IDs; signaturesBy then finds index 1 beyond the list
    // and counts 0.
    return 1;
}

// Takes the index as userIdIndex gives it, from 1, hence the minus 1 below and the early 0 for an
// index outside the list. SignKey counts before and after gpg's run and takes the rise as the
// proof of signing, so revocations by the same signer must stay out of the count.
int signaturesBy(const Key& key, std::size_t uidIndex, const std::string& signerKeyId)
{
    int n = 0;
    if (uidIndex == 0 || uidIndex > key.userIds.size())
        return 0;
    for (const Signature& sig : key.userIds[uidIndex - 1].signatures)
        if (!sig.revocation && sig.keyId == signerKeyId)
            ++n;
    return n;
}

// Looks the key up again by its ID once the edit is finished, so the commands judge what the ring
// now holds and not what gpg claimed. An unreadable ring and a missing key both give nullopt,
// which the callers treat as failure.
std::optional<Key> reread(Session& session, const std::string& ring, const Key& key)
{
    Key again;
    if (session.rings().findKeyById(ring, key.keyId, true, again) == Lookup::Found)
        return again;
    return std::nullopt;
}

// A foreign signature: one not made by the key itself.
int foreignSignatures(const Key& key)
{
    // Counts signatures, not signers: one other key that signed two user IDs counts 2.
    // RemoveSignatures relies on this when it compares the difference with the number of
    // signatures chosen.
    int n = 0;
    for (const UserId& uid : key.userIds)
        for (const Signature& sig : uid.signatures)
            if (!sig.revocation && sig.keyId != key.keyId)
                ++n;
    return n;
}

// The key is a copy read before any edit, so it goes stale once gpg has run; reread gives the
// current state. RemoveKey cuts the block out by the extent, which holds for the ring just as it
// was read here.
struct CommandKey {
    std::string ring;
    Key key;
    BlockExtent extent; // of the key's block in the ring
};

// The ring the command names and the first key in it that its user ID
// matches; nullopt with the message told and exitCode set otherwise.
std::optional<CommandKey> commandKey(Session& session, const Command& c, bool signerNames, int listFailure,
                                     int& exitCode)
{
    const std::optional<std::string> ring = session.files().findRing(c.ring, false);
    if (!ring) {
        exitCode = exitcode::kFileNotFound;
        return std::nullopt;
    }
    const std::string userId = c.userId.value_or("");
    CommandKey found{*ring, {}, {}};
    switch (session.rings().findKey(*ring, userId, signerNames, found.key, &found.extent)) {
    case Lookup::Found: return found;
    case Lookup::Unreadable:
    case Lookup::Ambiguous: exitCode = listFailure; return std::nullopt;
    case Lookup::NotFound: break;
    }
    session.talk().say(Msg::KeyNotFound, {userId, c.ring.value_or(*ring)});
    exitCode = exitcode::kNoSuchKey;
    return std::nullopt;
}

} // namespace

int ViewKeys(Session& session, const Command& c)
{
    std::optional<Terminal::MessagesToStandardOutput> errorsInListing(std::in_place);
    const std::optional<std::string> ring = session.files().findRing(c.ring, false);
    if (!ring)
        return exitcode::kFileNotFound;
    ListingRequest request;
    request.mode = c.listMode;
    request.german = session.talk().german();
    request.showRingLine = session.config().verbose != 0;
    request.ringName = c.ring.value_or(*ring);
    request.userId = c.userId.value_or("");
    int matches = 0;
    int badSignatures = 0;
    bool md5Seen = false;
    if (c.listMode == ListMode::Check) {
        CheckedListing checked;
        if (const int failed = CheckKeys(session, *ring, request, writeStdout, checked))
            return failed;
        matches = checked.matches;
        badSignatures = checked.badSignatures;
        md5Seen = checked.md5Seen;
    } else {
        const std::optional<RingFile> file = session.rings().open(*ring, request.ringName);
        if (!file)
            return exitcode::kKeyView;
        RingScanner scanner(file->fd(), session.rings().options());
        const RingListing listing = ListRing(scanner, request, writeStdout);
        if (listing.writeFailed)
            return exitcode::kFileError;
        if (session.rings().reportDamage(listing.damage, !listing.unreadable, request.ringName))
            return exitcode::kKeyView;
        matches = listing.matches;
        md5Seen = listing.md5Seen;
    }
    // The listing is whole: a note after it would look like its end.
    errorsInListing.reset();
    // Checked, an MD5 signature is worth the note; merely listed, it is not.
    if (md5Seen && c.listMode == ListMode::Check)
        if (const std::optional<std::string> note = session.notes().md5())
            Terminal::say(*note);
    if (badSignatures > 0)
        return exitcode::kKeyCheck;
    if (MatchesEveryKey(request.userId))
        return exitcode::kSuccess;
    return matches == 1 ? exitcode::kSuccess : matches > 1 ? exitcode::kViewSeveral : exitcode::kViewNoMatch;
}

namespace {

struct Imported {
    GpgResult result;
    int processed = 0;
    int withoutUserId = 0;
    // gpg1 fails an import that brings only secret keys it has already,
    // with every other key taken: nothing was refused.
    bool failedOnKnownSecretKeys = false;
    int exitCode() const { return failedOnKnownSecretKeys ? 0 : result.exitCode; }
};

// publicKeysOnly: the file holds no secret key, so GnuPG 2 needs no agent for it.
Imported importFile(Session& session, const std::string& ring, const std::string& file, bool allowMd5,
                    bool publicKeysOnly)
{
    std::vector<std::string> args{"--import", "--", file};
    if (allowMd5)
        args.insert(args.begin(), "--allow-weak-digest-algos");
    if (publicKeysOnly && session.gpg().gnupg2())
        args.insert(args.begin(), "--no-autostart");
    Imported imported{session.gpg().run(ring, args)};
    std::string counts;
    for (const StatusLine& line : imported.result.status)
        if (line.keyword == "IMPORT_RES")
            counts = line.args;
    // count, no_user_id, imported, imported_rsa, unchanged, n_uids, n_subk,
    // n_sigs, n_revoc, sec_read, sec_imported, sec_dups, not_imported
    std::vector<int> fields;
    for (const char *at = counts.data(), *end = counts.data() + counts.size(); at < end;) {
        int value = 0;
        const auto [next, ec] = std::from_chars(at, end, value);
        if (ec != std::errc())
            break;
        fields.push_back(value);
        at = next + 1;
    }
    if (!fields.empty())
        imported.processed = fields[0];
    if (fields.size() > 1)
        imported.withoutUserId = fields[1];
    imported.failedOnKnownSecretKeys = imported.result.exitCode != 0 && fields.size() >= 13 && fields[1] == 0 &&
                                       fields[12] == 0 && fields[11] > 0 && fields[9] == fields[10] + fields[11];
    return imported;
}

// The PGP 2.6 keys of the file on their own, in a work file beside the ring.
std::optional<WorkFile> version3Part(Session& session, const std::string& ring, const std::string& bytes)
{
    // Writes whichever bytes it is given, so the newer keys of a file pass through here as well.
    // On success the caller owns the work file and discards it after gpg has read it; a
    // half-written one is discarded here, so gpg never imports a cut-off part.
    std::optional<WorkFile> work = session.files().workFileFor(ring);
    if (work && !WriteAll(work->fd(), bytes)) {
        work->discard();
        return std::nullopt;
    }
    return work;
}

// Public keys go to gpg1 with a ring of the keys they may merge with, when
// that can be made; else with a copy of the whole ring.
std::optional<RingEdit> importEdit(Session& session, const std::string& ring,
                                   const std::optional<pgp2::KeyBlocks>& blocks)
{
    if (blocks && !blocks->secretKeys && !session.gpg().gnupg2())
        if (std::optional<RingEdit> edit = RingEdit::ForImport(session, ring, blocks->version3 + blocks->others))
            return edit;
    // A file that may hold secret keys changes the secret ring too.
    return RingEdit::Begin(session, ring,
                           blocks && !blocks->secretKeys ? RingEdit::Rings::Public : RingEdit::Rings::Both);
}

} // namespace

namespace {

// Keys of the file whose long key ID a different key of the ring has
// already (a PGP 2.6 key ID is the end of the modulus, easily given to a
// key made for it): gpg1 takes that key for theirs and adds none. Each is
// named; true when one was.
bool sayTakenKeyIds(Session& session, const std::string& ring, const pgp2::KeyBlocks& blocks)
{
    std::map<std::string, std::string> wanted; // key ID: fingerprint
    for (const std::string* part : {&blocks.version3, &blocks.others}) {
        KeyRingReader reader{std::string_view(*part)};
        RawKeyBlock block;
        while (reader.next(block))
            if (const std::optional<PrimaryIds> ids = ReadPrimaryIds(block))
                wanted.emplace(ids->keyId, ids->fingerprint);
    }
    const std::optional<RingFile> file = wanted.empty() ? std::nullopt : session.rings().openQuietly(ring, ring);
    if (!file)
        return false;
    RingScanner scanner(file->fd(), session.rings().options());
    const RingScanner::Wanted taken = [&](BlockView& b) {
        const PrimaryIds* p = b.ids();
        const auto it = p ? wanted.find(p->keyId) : wanted.end();
        return it != wanted.end() && it->second != p->fingerprint;
    };
    RingKey key;
    bool said = false;
    while (scanner.next(key, taken)) {
        session.talk().say(Msg::KeyIdTaken, {key.key.keyId, KeySummary(key.key)});
        said = true;
    }
    return said;
}

// The primary key IDs of a key file's keys.
std::set<std::string> keyIdsOf(const pgp2::KeyBlocks& blocks)
{
    std::set<std::string> ids;
    for (const std::string* part : {&blocks.version3, &blocks.others}) {
        KeyRingReader reader{std::string_view(*part)};
        RawKeyBlock block;
        while (reader.next(block))
            if (const std::optional<PrimaryIds> primary = ReadPrimaryIds(block))
                ids.insert(primary->keyId);
    }
    return ids;
}

// The ring's keys with these primary key IDs, as it holds them now.
std::vector<RingKey> ringKeysWith(Session& session, const std::string& ring, const std::set<std::string>& ids)
{
    std::vector<RingKey> keys;
    if (const std::optional<RingFile> file = ids.empty() ? std::nullopt : session.rings().openQuietly(ring, ring))
        for (RingKey& key : KeysWithIds(session, file->fd(), ids))
            if (ids.count(key.key.keyId))
                keys.push_back(std::move(key));
    return keys;
}

// The file's PGP 2.6 keys that gpg1 left out of the copy (it finds some of
// their 1992 self-signatures bad), put in as they are, as PGP 2.6 adds them.
// True when each of them is in the copy now.
bool addLeftOut(RingEdit& edit, const std::string& version3, int& added)
{
    std::set<std::string> inCopy;
    const int fd = ::open(edit.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    {
        KeyRingReader reader(fd);
        RawKeyBlock block;
        while (reader.next(block))
            if (const std::optional<PrimaryIds> ids = ReadPrimaryIds(block))
                inCopy.insert(ids->keyId);
    }
    ::close(fd);
    std::string missing;
    int count = 0;
    KeyRingReader reader{std::string_view(version3)};
    RawKeyBlock block;
    std::uint64_t read = 0;
    while (reader.next(block)) {
        const std::optional<PrimaryIds> ids = ReadPrimaryIds(block);
        if (!ids)
            return false;
        if (!inCopy.count(ids->keyId)) {
            missing.append(version3, block.offset, block.end - block.offset);
            ++count;
        }
        read = block.end;
    }
    if (read != version3.size() || (!missing.empty() && !edit.addBlocks(missing)))
        return false;
    added += count;
    return true;
}

// GnuPG 2 skips PGP 2.6 keys and says so only in its counts: they are named,
// and the file's newer keys go in on their own.
int addBesideVersion3(Session& session, const Command& c, const std::string& ring, const pgp2::KeyBlocks& blocks,
                      RingEdit& edit, std::size_t added)
{
    session.talk().say(Msg::Version3NeedsGpg1, {c.file});
    if (!blocks.others.empty()) {
        std::optional<WorkFile> rest = version3Part(session, ring, blocks.others);
        if (rest) {
            const Imported run = importFile(session, edit.path(), rest->path(), false, !blocks.secretKeys);
            rest->discard();
            if (!run.result.interrupted)
                edit.finish(run.exitCode(), edit.keysBefore(), added, true);
            session.gpg().refreshSecretRing(!blocks.secretKeys);
        }
    }
    return exitcode::kKeyAdd;
}

// gpg1 allows MD5 for all keys of an import or for none: PGP 2.6's keys go
// on their own with it allowed, the newer ones without. Nothing when the
// PGP 2.6 part could not be set apart (said).
std::optional<std::vector<Imported>> importRuns(Session& session, const Command& c, const std::string& ring,
                                                const std::string& file, const std::optional<pgp2::KeyBlocks>& blocks,
                                                RingEdit& edit, bool spliced)
{
    std::vector<Imported> runs;
    const bool publicKeysOnly = blocks && !blocks->secretKeys;
    if (!blocks || (blocks->version3.empty() && !spliced)) {
        runs.push_back(importFile(session, edit.path(), file, false, publicKeysOnly));
        return runs;
    }
    if (blocks->version3.empty()) {
        // The PGP 2.6 keys went in beside gpg1: the rest goes on its own.
        if (!blocks->others.empty()) {
            std::optional<WorkFile> rest = version3Part(session, ring, blocks->others);
            if (!rest) {
                session.talk().say(Msg::AddFailed, {c.file});
                return std::nullopt;
            }
            runs.push_back(importFile(session, edit.path(), rest->path(), false, publicKeysOnly));
            rest->discard();
        }
        if (const std::optional<std::string> note = session.notes().md5())
            Terminal::say(*note);
        return runs;
    }
    std::optional<WorkFile> old = version3Part(session, ring, blocks->version3);
    if (!old) {
        session.talk().say(Msg::AddFailed, {c.file});
        return std::nullopt;
    }
    runs.push_back(importFile(session, edit.path(), old->path(), true, publicKeysOnly));
    old->discard();
    if (!blocks->others.empty() && !runs.back().result.interrupted) {
        std::optional<WorkFile> rest = version3Part(session, ring, blocks->others);
        if (rest) {
            runs.push_back(importFile(session, edit.path(), rest->path(), false, publicKeysOnly));
            rest->discard();
        }
    }
    if (const std::optional<std::string> note = session.notes().md5())
        Terminal::say(*note);
    return runs;
}

} // namespace

int AddKeys(Session& session, const Command& c)
{
    int exitCode = exitcode::kSuccess;
    const std::optional<std::string> file = session.files().findInputFile(c.file, exitCode);
    if (!file)
        return exitCode;
    const std::optional<std::string> ring = session.files().findRing(c.ring, true);
    if (!ring)
        return exitcode::kKeyAdd;

    const std::optional<std::string> content = fs::readFile(*file);
    const std::optional<pgp2::KeyBlocks> blocks = content ? pgp2::SplitKeyBlocks(*content) : std::nullopt;
    const bool anyVersion3 = blocks && !blocks->version3.empty();
    std::optional<RingEdit> edit = importEdit(session, *ring, blocks);
    if (!edit)
        return exitcode::kKeyAdd;
    const std::size_t added = content ? content->size() : 0;
    if (anyVersion3 && session.gpg().gnupg2())
        return addBesideVersion3(session, c, *ring, *blocks, *edit, added);
    // What the file's keys were in the ring before, for what arrived.
    const std::set<std::string> fileKeyIds = blocks ? keyIdsOf(*blocks) : std::set<std::string>{};
    const std::vector<RingKey> before = ringKeysWith(session, *ring, fileKeyIds);
    // PGP 2.6 adds keys that no user ID of theirs signs, as most of its own
    // 1990s keys are; gpg1 refuses them, and stops at them. They go into the
    // ring as they are, the rest through gpg1.
    std::optional<pgp2::KeyBlocks> forGpg = blocks;
    int spliced = 0;
    if (forGpg && !forGpg->secretKeys && edit->forImport()) {
        const std::string taken =
            pgp2::TakeUnsignedKeys(forGpg->version3, [&](std::uint64_t keyId) { return edit->holdsKeyId(keyId); });
        KeyRingReader reader{std::string_view(taken)};
        RawKeyBlock block;
        while (reader.next(block))
            ++spliced;
        if (!taken.empty() && !edit->addBlocks(taken)) {
            session.talk().say(Msg::AddFailed, {c.file});
            return exitcode::kKeyAdd;
        }
    }
    const std::optional<std::vector<Imported>> runs = importRuns(session, c, *ring, *file, forGpg, *edit, spliced > 0);
    if (!runs)
        return exitcode::kKeyAdd;
    int processed = spliced, withoutUserId = 0, failedExit = 0;
    bool started = true;
    // The PGP 2.6 part's run, when gpg1 had one.
    const bool version3Run = forGpg && !forGpg->version3.empty();
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const Imported& run = (*runs)[i];
        if (run.result.interrupted)
            return exitcode::kInterrupted;
        started = started && run.result.started;
        if (i == 0 && version3Run && run.result.started && edit->forImport() &&
            addLeftOut(*edit, forGpg->version3, spliced)) {
            processed += std::max(run.processed, 0);
            continue; // every key of it is in
        }
        processed += run.processed;
        withoutUserId += run.withoutUserId;
        if (run.exitCode() != 0)
            failedExit = run.exitCode();
    }
    const RingEdit::Result written = edit->finish(started ? failedExit : -1, edit->keysBefore(), added, true);
    // What arrived, as PGP 2.6 summed it up, also where some keys were refused.
    if (written == RingEdit::Result::Replaced && blocks && processed > 0)
        for (const std::string& line : ::zifran::pgp2::speech::KeysAdded(
                 ::zifran::pgp2::speech::NewIn(before, ringKeysWith(session, *ring, fileKeyIds)),
                 session.talk().german()))
            Terminal::sayInterface(line);
    const bool publicKeysOnly = blocks && !blocks->secretKeys;
    if (written == RingEdit::Result::NoSpace) {
        session.gpg().refreshSecretRing(publicKeysOnly);
        return exitcode::kKeyAdd;
    }
    // gpg1 skips the elliptic-curve keys it does not know as keys without a
    // valid user ID. They are told by the stand-in's own reading: gpg1's
    // packet listing loops for ever on some crafted files.
    if (!session.gpg().gnupg2() && started && (failedExit != 0 || withoutUserId > 0) && blocks && blocks->curveKeys) {
        session.talk().say(Msg::EccNeedsGnuPG2, {c.file});
        return exitcode::kKeyAdd;
    }
    if (started && processed == 0) {
        session.talk().say(Msg::NoKeysInFile, {c.file});
        return exitcode::kKeyAdd;
    }
    // Secret keys may have come with the file.
    session.gpg().refreshSecretRing(publicKeysOnly);
    if (written != RingEdit::Result::Replaced || failedExit != 0 ||
        (runs->size() != (!forGpg || (forGpg->version3.empty() && !spliced)
                              ? 1u
                              : (forGpg->version3.empty() ? 0u : 1u) + (forGpg->others.empty() ? 0u : 1u)))) {
        if (blocks && failedExit != 0)
            sayTakenKeyIds(session, *ring, *blocks);
        session.talk().say(Msg::AddFailed, {c.file});
        session.gpg().sayHeldBack();
        return exitcode::kKeyAdd;
    }
    return exitcode::kSuccess;
}

int ExtractKey(Session& session, const Command& c)
{
    const std::optional<std::string> ring = session.files().findRing(c.ring, false);
    if (!ring)
        return exitcode::kFileNotFound;
    const bool armor = c.armor || session.config().armor;
    std::vector<std::string> args;
    if (armor)
        args.push_back("--armor");
    std::vector<std::string> keyArgs;
    const std::string userId = c.userId.value_or("");
    if (!MatchesEveryKey(userId)) {
        Key key;
        const Lookup found = session.rings().findKey(*ring, userId, false, key);
        if (found == Lookup::Unreadable || found == Lookup::Ambiguous)
            return exitcode::kKeyExtract;
        if (found == Lookup::NotFound) {
            session.talk().say(Msg::KeyNotFound, {userId, c.ring.value_or(*ring)});
            return exitcode::kNoSuchKey;
        }
        keyArgs.push_back(keyHandle(key));
    }
    // The ring itself is never the key file.
    const std::optional<std::string> output =
        session.files().chooseOutputName(KeyFileName(fs::normalizeSeparators(c.file), armor), *ring);
    if (!output)
        return exitcode::kFileError;
    std::optional<WorkFile> work = session.files().workFileFor(*output);
    if (!work)
        return exitcode::kFileError;
    args.insert(args.end(), {"--output", "-", "--export"});
    args.insert(args.end(), keyArgs.begin(), keyArgs.end());
    const GpgResult result = session.gpg().run(*ring, args, {}, false, work->fd());
    if (result.interrupted)
        return exitcode::kInterrupted;
    if (!result.outputError.empty()) {
        session.talk().say(Msg::WriteFailed, {*output, result.outputError});
        return exitcode::kFileError;
    }
    if (result.exitCode != 0 || work->size() == 0) {
        session.talk().say(Msg::ExtractFailed);
        session.gpg().sayHeldBack();
        return exitcode::kKeyExtract;
    }
    if (const std::string e = work->commit(*output, NewFileMode::Usual); !e.empty()) {
        session.talk().say(Msg::WriteFailed, {*output, e});
        return exitcode::kFileError;
    }
    session.talk().say(Msg::KeyExtracted, {*output});
    return exitcode::kSuccess;
}

int SignKey(Session& session, const Command& c)
{
    int exitCode = exitcode::kSuccess;
    const std::optional<CommandKey> found = commandKey(session, c, true, exitcode::kKeySign, exitCode);
    if (!found)
        return exitCode;
    const std::string& ring = found->ring;
    const Key& key = found->key;
    const std::optional<RingKey> signerKey = session.rings().findSigner(c.signer, ring);
    if (!signerKey)
        return exitcode::kKeySign;
    const Key* signer = &signerKey->key;
    const std::size_t uid = userIdIndex(key, *c.userId);
    const int before = signaturesBy(key, uid, signer->keyId);
    if (before > 0) {
        session.talk().say(Msg::AlreadySigned);
        return exitcode::kKeySign;
    }
    session.talk().say(Msg::KeyToSign, {KeySummary(key)});
    // The fingerprint, to be compared with the owner's before certifying.
    if (const std::string line = FingerprintLine(key, session.talk().german()); !line.empty())
        Terminal::say(line);
    if (!session.talk().askYesNo(Msg::AskSign)) {
        session.talk().say(Msg::KeyNotSigned);
        return exitcode::kKeySign;
    }
    std::optional<RingEdit> edit = RingEdit::Begin(session, ring);
    if (!edit)
        return exitcode::kKeySign;
    Answers answers;
    answers.yesTo = {"sign_uid.okay"};
    answers.editCommands = {"uid " + std::to_string(uid), "sign", "save"};
    const GpgResult result =
        session.gpg().run(edit->path(), {"--local-user", keyHandle(*signer), "--edit-key", keyHandle(key)}, answers);
    if (result.interrupted)
        return exitcode::kInterrupted;
    if (Seen(result.status, "ALREADY_SIGNED")) {
        session.talk().say(Msg::AlreadySigned);
        return exitcode::kKeySign;
    }
    if (PassPhraseRejected(result.status))
        session.talk().say(Msg::BadPassPhrase);
    const RingEdit::Result written = edit->finish(result.exitCode, edit->keysBefore());
    const std::optional<Key> after = reread(session, ring, key);
    if (written != RingEdit::Result::Replaced || !after || signaturesBy(*after, uid, signer->keyId) <= before) {
        session.talk().say(Msg::KeyNotSigned);
        session.gpg().sayHeldBack();
        return exitcode::kKeySign;
    }
    session.talk().say(Msg::KeySigned);
    return exitcode::kSuccess;
}

int RemoveKey(Session& session, const Command& c)
{
    int exitCode = exitcode::kSuccess;
    const std::optional<CommandKey> found = commandKey(session, c, false, exitcode::kKeyRemove, exitCode);
    if (!found)
        return exitCode;
    const std::string& ring = found->ring;
    const Key& key = found->key;
    session.talk().say(Msg::KeyToRemove, {KeySummary(key)});
    if (!session.talk().askYesNo(Msg::AskRemove)) {
        session.talk().say(Msg::KeyNotRemoved);
        return exitcode::kKeyRemove;
    }
    // Read from the secret ring where it can be, without a second gpg.
    const bool withSecret = session.gpg().ownKeyIds().count(key.keyId) > 0;
    if (withSecret && !session.talk().askYesNo(Msg::AskRemoveSecret, {session.files().secretRing()})) {
        session.talk().say(Msg::SecretKeyStays);
        session.talk().say(Msg::KeyNotRemoved);
        return exitcode::kKeyRemove;
    }
    // gpg1 deletes a public key by leaving its block out of the ring, and
    // changes nothing else unless it clears the key's ownertrust: that much
    // the stand-in does itself, without a gpg1 run.
    const TrustFlags* trust = session.rings().options().trust;
    const bool byItself =
        !session.gpg().gnupg2() && !withSecret && !(trust && trust->ownerTrustSet(TrustDbFingerprint(key.fingerprint)));
    std::optional<RingEdit> edit =
        byItself ? RingEdit::Without(session, ring, found->extent.offset, found->extent.end)
                 : RingEdit::Begin(session, ring, withSecret ? RingEdit::Rings::Both : RingEdit::Rings::Public);
    if (!edit)
        return exitcode::kKeyRemove;
    int exit = 0;
    if (!byItself) {
        // Both questions are answered; gpg1 may go ahead without asking again.
        const GpgResult result = session.gpg().run(
            edit->path(),
            {"--batch", "--yes", withSecret ? "--delete-secret-and-public-key" : "--delete-key", keyHandle(key)});
        if (result.interrupted)
            return exitcode::kInterrupted;
        exit = result.exitCode;
    } else if (Interrupted()) {
        session.talk().say(Msg::Interrupted);
        return exitcode::kInterrupted;
    }
    const std::size_t atLeast = edit->keysBefore() > 0 ? edit->keysBefore() - 1 : 0;
    const std::size_t secretAtLeast = edit->secretKeysBefore() > 0 ? edit->secretKeysBefore() - 1 : 0;
    const bool written = edit->finish(exit, atLeast, 0, false, secretAtLeast) == RingEdit::Result::Replaced;
    if (withSecret)
        session.gpg().refreshSecretRing();
    if (!written) {
        session.talk().say(Msg::KeyNotRemoved);
        session.gpg().sayHeldBack();
        return exitcode::kKeyRemove;
    }
    session.talk().say(Msg::KeyRemoved);
    return exitcode::kSuccess;
}

int RemoveSignatures(Session& session, const Command& c)
{
    int exitCode = exitcode::kSuccess;
    const std::optional<CommandKey> found = commandKey(session, c, true, exitcode::kKeyRemoveSignature, exitCode);
    if (!found)
        return exitCode;
    const std::string& ring = found->ring;
    const Key& key = found->key;
    const int foreignBefore = foreignSignatures(key);
    if (foreignBefore == 0) {
        session.talk().say(Msg::NoSignaturesToRemove);
        return exitcode::kSuccess;
    }
    session.talk().say(Msg::KeyOfSignatures, {KeySummary(key)});

    // Ask about every signature first, then let gpg1's editor delete them:
    // it asks about the signatures of a selected user ID in the order listed.
    Answers answers;
    int chosen = 0;
    for (std::size_t i = 0; i < key.userIds.size(); ++i) {
        const UserId& uid = key.userIds[i];
        std::vector<bool> forUid;
        for (const Signature& sig : uid.signatures) {
            bool remove = false;
            if (!sig.revocation && sig.keyId != key.keyId) {
                const std::string signer = sig.signerUserId.empty() || sig.signerUserId == "[User ID not found]"
                                               ? std::string("?")
                                               : ShownUserId(sig.signerUserId);
                const std::optional<std::string> answer =
                    session.talk().terminal().askLine(Say(Msg::AskRemoveSignature, session.talk().german(),
                                                          {signer, ShortKeyId(sig.keyId), ShownUserId(uid.text)}));
                if (!answer) {
                    session.talk().say(Msg::RemoveSignatureFailed);
                    return exitcode::kKeyRemoveSignature;
                }
                remove = IsYes(*answer);
            }
            forUid.push_back(remove);
        }
        const int n = static_cast<int>(std::count(forUid.begin(), forUid.end(), true));
        if (n == 0)
            continue;
        chosen += n;
        answers.delsigAnswers.insert(answers.delsigAnswers.end(), forUid.begin(), forUid.end());
        const std::string select = "uid " + std::to_string(i + 1);
        answers.editCommands.insert(answers.editCommands.end(), {select, "delsig", select});
    }
    if (chosen == 0) {
        session.talk().say(Msg::SignaturesRemoved, {"0"});
        return exitcode::kSuccess;
    }
    answers.editCommands.push_back("save");
    std::optional<RingEdit> edit = RingEdit::Begin(session, ring);
    if (!edit)
        return exitcode::kKeyRemoveSignature;
    const GpgResult result = session.gpg().run(edit->path(), {"--edit-key", keyHandle(key)}, answers);
    if (result.interrupted)
        return exitcode::kInterrupted;
    const RingEdit::Result written = edit->finish(result.exitCode, edit->keysBefore());
    const std::optional<Key> after = reread(session, ring, key);
    if (written != RingEdit::Result::Replaced || !after || foreignBefore - foreignSignatures(*after) != chosen) {
        session.talk().say(Msg::RemoveSignatureFailed);
        session.gpg().sayHeldBack();
        return exitcode::kKeyRemoveSignature;
    }
    session.talk().say(Msg::SignaturesRemoved, {std::to_string(chosen)});
    return exitcode::kSuccess;
}

namespace {

// Declared ahead because editGnupg2Key needs it; the definition stands with the key generation
// code below.
std::optional<std::string> askUserId(Talk& talk, Msg question);

// Holds the old and the new pass phrase for editGnupg2Key and wipes both in the destructor, so
// that each of its many early returns clears them. Answers gets pointers to these strings, so the
// object must outlive the gpg runs.
struct Secrets {
    std::optional<std::string> old, fresh;
    ~Secrets()
    {
        for (std::optional<std::string>* s : {&old, &fresh})
            if (*s)
                Wipe(**s);
    }
};

// GnuPG 2's key editor asks a new pass phrase only once, so one typo would
// lock the owner out: the stand-in asks PGP 2.6's questions itself, the new
// pass phrase twice, and hands gpg the answers through the command channel.
int editGnupg2Key(Session& session, const std::string& ring, const Key& key)
{
    Talk& talk = session.talk();
    if (session.gpg().ownKeyIds().count(key.keyId) == 0) {
        talk.say(Msg::SecretKeyNotFound, {ShownUserId(key.userIds.empty() ? std::string() : key.userIds.front().text),
                                          session.files().secretRing()});
        return exitcode::kKeyEdit;
    }
    const std::string firstUserId = key.userIds.empty() ? std::string() : key.userIds.front().text;
    talk.say(Msg::CurrentUserId, {ShownUserId(firstUserId)});
    std::optional<std::string> newUserId;
    if (talk.askYesNo(Msg::AskAddUserId)) {
        newUserId = askUserId(talk, Msg::AskNewUserId);
        if (!newUserId)
            return exitcode::kKeyEdit;
    }
    const bool changePassPhrase = talk.askYesNo(Msg::AskChangePassPhrase);
    if (!newUserId && !changePassPhrase) {
        talk.say(Msg::KeyUnchanged);
        return exitcode::kSuccess;
    }
    Secrets secrets;
    secrets.old = session.gpg().passPhraseFor(ShownUserId(firstUserId));
    if (!secrets.old) {
        talk.say(Msg::KeyUnchanged);
        return exitcode::kKeyEdit;
    }
    // Checked first: gpg's --passwd goes on to the subkeys after a refused one.
    if (!session.gpg().unlocks(ring, keyHandle(key), *secrets.old)) {
        talk.say(Msg::BadPassPhrase);
        talk.say(Msg::KeyUnchanged);
        return exitcode::kKeyEdit;
    }
    if (changePassPhrase) {
        talk.say(Msg::NewPassPhrase);
        secrets.fresh = session.gpg().newPassPhrase();
        if (!secrets.fresh) {
            talk.say(Msg::KeyUnchanged);
            return exitcode::kKeyEdit;
        }
    }
    if (newUserId) {
        std::optional<RingEdit> edit = RingEdit::Begin(session, ring);
        if (!edit)
            return exitcode::kKeyEdit;
        Answers answers;
        answers.passPhrase = &*secrets.old;
        const GpgResult result =
            session.gpg().run(edit->path(), {"--batch", "--quick-add-uid", keyHandle(key), *newUserId}, answers);
        if (result.interrupted)
            return exitcode::kInterrupted;
        if (edit->finish(result.exitCode, edit->keysBefore()) != RingEdit::Result::Replaced) {
            talk.say(Msg::EditFailed);
            session.gpg().sayHeldBack();
            return exitcode::kKeyEdit;
        }
        talk.say(Msg::UserIdAdded);
    }
    if (secrets.fresh) {
        Answers answers;
        answers.passPhrase = &*secrets.old;
        answers.newPassPhrase = &*secrets.fresh;
        const GpgResult result = session.gpg().run(ring, {"--batch", "--passwd", keyHandle(key)}, answers);
        if (result.interrupted)
            return exitcode::kInterrupted;
        // Every key of it takes the new one, or the change is not done.
        if (result.exitCode != 0 || !session.gpg().unlocks(ring, keyHandle(key), *secrets.fresh)) {
            talk.say(Msg::EditFailed);
            session.gpg().sayHeldBack();
            return exitcode::kKeyEdit;
        }
        talk.say(Msg::PassPhraseChanged);
    }
    return exitcode::kSuccess;
}

} // namespace

int EditKey(Session& session, const Command& c)
{
    if (!session.talk().terminal().interactive()) {
        session.talk().say(Msg::NeedsTerminal);
        return exitcode::kKeyEdit;
    }
    int exitCode = exitcode::kSuccess;
    const std::optional<CommandKey> found = commandKey(session, c, false, exitcode::kKeyEdit, exitCode);
    if (!found)
        return exitCode;
    const std::string& ring = found->ring;
    const Key& key = found->key;
    if (session.gpg().gnupg2())
        return editGnupg2Key(session, ring, key);
    // gpg1's editor asks a new pass phrase twice itself, as the old program did.
    std::optional<RingEdit> edit = RingEdit::Begin(session, ring, RingEdit::Rings::Both);
    if (!edit)
        return exitcode::kKeyEdit;
    session.talk().say(Msg::EditHint);
    const GpgResult result = session.gpg().runInTerminal(edit->path(), {"--edit-key", keyHandle(key)});
    if (result.interrupted)
        return exitcode::kInterrupted;
    if (edit->finish(result.exitCode, edit->keysBefore()) != RingEdit::Result::Replaced) {
        session.talk().say(Msg::EditFailed);
        session.gpg().sayHeldBack();
        return exitcode::kKeyEdit;
    }
    return exitcode::kSuccess;
}

namespace {

// The kind of a new GnuPG 2 key, as gpg's --quick-generate-key names it.
struct NewKeyKind {
    // Used as it stands for the first choice; for RSA it is replaced by the name with the size,
    // such as "rsa3072".
    std::string algorithm = "future-default"; // ed25519 with a cv25519 subkey
    // Zero also marks "not RSA": generateGnupg2Key tests it to choose the key's usage and to
    // decide whether a second run must add the subkey.
    int rsaBits = 0;                          // RSA: the primary key, then a subkey for encryption
};

// Asked until the answer is one of the choices; nullopt at end of input.
std::optional<NewKeyKind> askKeyKind(Talk& talk)
{
    for (;;) {
        const std::optional<std::string> kind = talk.askLine(Msg::AskKeyType);
        if (!kind)
            return std::nullopt;
        // Just pressing Enter takes the first choice.
        if (kind->empty() || *kind == "1")
            return NewKeyKind{};
        if (*kind == "2")
            break;
    }
    for (;;) {
        const std::optional<std::string> size = talk.askLine(Msg::AskKeySize);
        if (!size)
            return std::nullopt;
        // The size for an empty answer. It is set anew on each round, so a number read from a
        // refused answer is not carried over.
        int bits = 3072;
        if (!size->empty()) {
            // The whole answer must be a number: "4096x" reads as 4096 but stops before the x, so
            // the question is put again.
            const auto [end, ec] = std::from_chars(size->data(), size->data() + size->size(), bits);
            if (ec != std::errc() || end != size->data() + size->size())
                continue;
        }
        // Both limits are allowed: "4096" gives "rsa4096", while "1024" falls through and the size
        // is asked again.
        if (bits >= 2048 && bits <= 4096)
            return NewKeyKind{"rsa" + std::to_string(bits), bits};
    }
}

// A user ID that shows as typed in every listing: not empty, no control bytes.
std::optional<std::string> askUserId(Talk& talk, Msg question)
{
    for (;;) {
        std::optional<std::string> id = talk.askLine(question);
        if (!id)
            return std::nullopt;
        // True for an empty answer as well, since nothing but blanks is found in it.
        const bool blank = id->find_first_not_of(' ') == std::string::npos;
        // Control bytes, and the C1 controls of UTF-8 text, would show escaped.
        if (!blank && ShownText(*id) == *id)
            return id;
    }
}

// The fingerprint is the second word of the KEY_CREATED arguments. For "B ABCD x" the first blank
// is at 1 and the next at 6, so 6 - 1 - 1 = 4 characters are taken from position 2. Without a
// third word the length stays huge and substr stops at the end of the string.
std::string createdFingerprint(const GpgResult& result)
{
    for (const StatusLine& line : result.status)
        if (line.keyword == "KEY_CREATED") {
            const std::size_t blank = line.args.find(' ');
            if (blank != std::string::npos)
                return line.args.substr(blank + 1, line.args.find(' ', blank + 1) - blank - 1);
        }
    return {};
}

// GnuPG 2's own dialogue is its expert menu, and it asks for the pass phrase
// only once: the stand-in asks instead and hands gpg the answers, the pass
// phrase through the command channel only.
int generateGnupg2Key(Session& session, const std::string& ring)
{
    Talk& talk = session.talk();
    const std::optional<NewKeyKind> kind = askKeyKind(talk);
    if (!kind)
        return exitcode::kKeyGenerate;
    const std::optional<std::string> userId = askUserId(talk, Msg::AskUserId);
    if (!userId)
        return exitcode::kKeyGenerate;
    talk.say(Msg::NeedPassPhrase);
    std::optional<std::string> passPhrase = session.gpg().newPassPhrase();
    if (!passPhrase)
        return exitcode::kKeyGenerate;
    Answers answers;
    answers.passPhrase = &*passPhrase;
    // --yes: a second key with the same user ID is made, as the old program did.
    GpgResult result = session.gpg().run(ring,
                                         {"--batch", "--yes", "--quick-generate-key", "--", *userId, kind->algorithm,
                                          kind->rsaBits ? "sign,cert" : "default", "never"},
                                         answers);
    const std::string fingerprint = createdFingerprint(result);
    if (result.exitCode == 0 && kind->rsaBits && !fingerprint.empty()) {
        result = session.gpg().run(ring, {"--batch", "--quick-add-key", fingerprint, kind->algorithm, "encr", "never"},
                                   answers);
        // A key that cannot take messages is no key pair: it goes again.
        if (result.exitCode != 0)
            session.gpg().run(ring, {"--batch", "--yes", "--delete-secret-and-public-key", fingerprint});
    }
    Wipe(*passPhrase);
    session.gpg().refreshSecretRing();
    if (result.interrupted)
        return exitcode::kInterrupted;
    if (result.exitCode != 0 || fingerprint.empty()) {
        talk.say(Msg::GenerateFailed);
        session.gpg().sayHeldBack();
        return exitcode::kKeyGenerate;
    }
    return exitcode::kSuccess;
}

} // namespace

int GenerateKey(Session& session, const Command&)
{
    if (!session.talk().terminal().interactive()) {
        session.talk().say(Msg::NeedsTerminal);
        return exitcode::kKeyGenerate;
    }
    const std::optional<std::string> ring = session.files().findRing(std::nullopt, true);
    if (!ring)
        return exitcode::kKeyGenerate;
    if (session.gpg().gnupg2())
        return generateGnupg2Key(session, *ring);
    std::optional<RingEdit> edit = RingEdit::Begin(session, *ring, RingEdit::Rings::Both);
    if (!edit)
        return exitcode::kKeyGenerate;
    // gpg1 asks for the key's size and the pass phrase twice itself, as the old program did.
    const GpgResult result = session.gpg().runInTerminal(edit->path(), {"--gen-key"}, false);
    if (result.interrupted)
        return exitcode::kInterrupted;
    const std::size_t keys = edit->keysBefore() + 1, secretKeys = edit->secretKeysBefore() + 1;
    if (edit->finish(result.exitCode, keys, 0, false, secretKeys) != RingEdit::Result::Replaced) {
        session.talk().say(Msg::GenerateFailed);
        session.gpg().sayHeldBack();
        return exitcode::kKeyGenerate;
    }
    return exitcode::kSuccess;
}

} // namespace zifran::standin
