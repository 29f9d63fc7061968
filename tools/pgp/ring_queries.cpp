/*
 * Reads a key ring block by block and answers look-ups and listings from it. RingScanner takes
 * each raw block from its reader, lets the caller's predicate judge it through a BlockView, and
 * parses it whole only when it is wanted. The look-ups and ListRing share one scanner and its
 * position, so a pass starts with a rewind, which also clears the damage and the any-key flag; a
 * caller must take those before it starts another pass. CopyKeyBlocks works apart from the
 * scanner, on byte ranges of the ring's descriptor.
 */
#include "tools/pgp/ring_queries.h"

#include "tools/pgp/ring_bytes.h"
#include "tools/pgp/ring_packets.h"
#include "tools/pgp/work_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran::standin {

std::optional<RingFile> RingFile::Open(const std::string& path, int& error)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat st;
    // Tested on the open descriptor, so the file checked is the one that will be read, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return std::nullopt;
    }
    return RingFile(fd);
}

RingFile::RingFile(RingFile&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

RingFile& RingFile::operator=(RingFile&& other) noexcept
{
    // The descriptor held before passes to other and closes with it; assigning to itself changes
    // nothing.
    std::swap(m_fd, other.m_fd);
    return *this;
}

RingFile::~RingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const std::vector<std::string_view>& BlockView::userIds()
{
    if (!m_userIds)
        m_userIds = UserIdTexts(m_block);
    return *m_userIds;
}

const PrimaryIds* BlockView::ids()
{
    // The outer optional tells whether the block was tried, the inner whether it could be read, so
    // a failure is remembered too and not tried again.
    if (!m_ids)
        m_ids = ReadPrimaryIds(m_block);
    return *m_ids ? &**m_ids : nullptr;
}

const std::vector<std::string>& BlockView::keyIds()
{
    if (!m_keyIds) {
        m_keyIds.emplace();
        for (const RingPacket& p : m_block.packets) {
            if (p.tag != ring::kPublicKey && p.tag != ring::kPublicSubkey)
                continue;
            // A packet that cannot be parsed adds no ID, so the list may be shorter than the
            // block's run of key packets.
            if (const std::optional<ring::KeyPacket> key = ring::ParseKeyPacket(m_block.body(p)))
                m_keyIds->push_back(ring::KeyIdHex(key->keyId));
        }
    }
    return *m_keyIds;
}

bool BlockView::matches(const KeyMatcher& matcher)
{
    if (matcher.everyKey())
        return true;
    if (matcher.looksAtKeyIds()) {
        const PrimaryIds* p = ids();
        return p && matcher.matchesIds(keyIds(), p->fingerprint);
    }
    for (std::string_view text : userIds())
        if (matcher.matchesUserId(text))
            return true;
    return false;
}

RingScanner::RingScanner(int fd, ReadOptions options) : m_fd(fd), m_options(options), m_revokers(fd)
{
    m_reader.emplace(fd);
}

void RingScanner::rewind()
{
    // m_skipped is kept, so a block left out on both passes of a listing is told once.
    m_reader.emplace(m_fd);
    m_damage.reset();
    m_anyKey = false;
}

bool RingScanner::next(RingKey& key, const Wanted& wanted)
{
    if (m_damage)
        return false;
    while (m_reader->next(m_block)) {
        BlockView view(m_block);
        if (wanted && !wanted(view)) {
            // An unwanted block counts as a key though it was not parsed: ListRing must not call a
            // ring unreadable just because nothing before the damage matched.
            m_anyKey = true;
            continue;
        }
        RingDamage damage;
        std::optional<RingKey> read =
            ReadKeyBlockInRing(m_block, m_options, damage, [this](const std::string& id) { return m_revokers(id); });
        if (!read) {
            // Left out, as gpg1's look-ups pass over a key block they cannot
            // use; the framing still says where the next one begins.
            if (m_skipped.insert(damage.blockOffset).second && m_options.skipped)
                m_options.skipped(m_fd, damage);
            continue;
        }
        m_anyKey = true;
        key = std::move(*read);
        return true;
    }
    m_damage = m_reader->damage();
    return false;
}

int CopyKeyBlocks(int ringFd, std::vector<BlockExtent> blocks)
{
    // unique drops only neighbours, so the sort comes first: offsets 900, 0, 900 become 0, 900.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    const int fd = ::memfd_create("zifran-pgp-ring", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string buf;
    for (const BlockExtent& e : blocks) {
        buf.resize(static_cast<std::size_t>(e.end - e.offset));
        std::size_t got = 0;
        while (got < buf.size()) {
            // pread leaves the ring's file position alone. It may return less than asked, hence
            // the loop; an early end of file leaves got short, which fails the copy.
            const ssize_t n = ::pread(ringFd, buf.data() + got, buf.size() - got, static_cast<off_t>(e.offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // A failed write is folded into the size check below by setting got to zero.
        if (got == buf.size() && !WriteAll(fd, std::string_view(buf.data(), buf.size())))
            got = 0;
        if (got != buf.size()) {
            // Kept aside because close may change errno, which the caller reads.
            const int failure = errno ? errno : EIO;
            ::close(fd);
            errno = failure;
            return -1;
        }
    }
    return fd;
}

std::map<std::string, BlockExtent> FindFingerprints(RingScanner& ring, const std::set<std::string>& fingerprints)
{
    std::map<std::string, BlockExtent> found;
    ring.rewind();
    RingKey key;
    // Stops once each fingerprint has a block, so an empty set reads no key; emplace keeps the
    // earlier block when a fingerprint comes twice.
    while (found.size() < fingerprints.size() && ring.next(key))
        for (const std::string& f : key.fingerprints)
            if (fingerprints.count(f))
                found.emplace(f, ExtentOf(key));
    return found;
}

SignerNames ReadSignerNames(RingScanner& ring, const std::set<std::string>* wanted)
{
    SignerNames names;
    ring.rewind();
    std::size_t open = wanted ? wanted->size() : 0;
    if (wanted && open == 0)
        return names;
    RingKey key;
    while (ring.next(key)) {
        for (const std::string& id : key.keyIds) {
            if ((wanted && !wanted->count(id)) || names.count(id))
                continue;
            // A key without a primary user ID still settles its ID, so a later block with the same
            // ID cannot supply a name.
            names.emplace(id, key.primaryUserId.value_or(kUserIdNotFound));
            // Repeats were passed over above, so open falls once per new ID: two wanted IDs in one
            // block take it from 2 to 0 and end the pass.
            if (wanted && --open == 0)
                return names;
        }
    }
    return names;
}

std::set<std::string> SignerIds(const Key& key)
{
    std::set<std::string> ids;
    for (const UserId& uid : key.userIds)
        for (const Signature& sig : uid.signatures)
            if (!sig.keyId.empty())
                ids.insert(sig.keyId);
    return ids;
}

void NameSigners(Key& key, const SignerNames& names)
{
    for (UserId& uid : key.userIds)
        for (Signature& sig : uid.signatures) {
            if (sig.keyId.empty())
                continue;
            const auto it = names.find(sig.keyId);
            sig.signerUserId = it == names.end() ? kUserIdNotFound : it->second;
        }
}

RingListing ListRing(RingScanner& ring, const ListingRequest& request,
                     const std::function<bool(std::string_view)>& write)
{
    constexpr std::size_t kFlushAt = 64 * 1024;
    RingListing result;
    ListingWriter writer(request);
    std::string pending = writer.header();
    bool anyKey = false;
    // Nothing is written until the ring has given a key: an unreadable ring
    // gets a message, not an empty listing.
    auto flush = [&](bool last) {
        // Text waits until a key has come and 64 KiB have gathered; last overrides both. After a
        // failed write nothing more is sent.
        if (result.writeFailed || (!last && (!anyKey || pending.size() < kFlushAt)))
            return;
        if (!write(pending))
            result.writeFailed = true;
        pending.clear();
    };
    const KeyMatcher matcher(request.userId);
    RingScanner::Wanted wanted;
    if (!matcher.everyKey())
        wanted = [&](BlockView& block) { return block.matches(matcher); };
    RingKey key;

    if (request.mode == ListMode::Signatures && !matcher.everyKey()) {
        // The few keys asked for wait while their signers are looked up.
        std::vector<Key> matched;
        std::set<std::string> ids;
        ring.rewind();
        while (ring.next(key, wanted)) {
            ids.merge(SignerIds(key.key));
            matched.push_back(std::move(key.key));
        }
        // Taken before ReadSignerNames, whose rewind clears both and whose pass may stop early.
        result.damage = ring.damage();
        anyKey = ring.anyKey();
        const SignerNames names = ReadSignerNames(ring, &ids);
        for (Key& k : matched) {
            NameSigners(k, names);
            writer.add(k, pending);
        }
    } else {
        SignerNames names;
        if (request.mode == ListMode::Signatures)
            names = ReadSignerNames(ring, nullptr);
        ring.rewind();
        while (!result.writeFailed && ring.next(key, wanted)) {
            // flush tests this flag, so it is set before the first call; the scanner's own flag,
            // taken after the loop, also counts unwanted blocks.
            anyKey = true;
            if (request.mode == ListMode::Signatures)
                NameSigners(key.key, names);
            writer.add(key.key, pending);
            flush(false);
        }
        result.damage = ring.damage();
        anyKey = ring.anyKey();
    }
    // Damage after a key still gives the listing and footer, with the damage in the result.
    // Without a key, the pending header is dropped.
    result.unreadable = result.damage && !anyKey;
    result.matches = writer.matches();
    if (!result.unreadable) {
        pending += writer.footer();
        result.md5Seen = writer.md5Seen();
        flush(true);
    }
    return result;
}

} // namespace zifran::standin
