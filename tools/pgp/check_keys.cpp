// -kc: signatures checked by gpg1 on copies of a few keys at a time.
#include "tools/pgp/commands.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/pgp2_compat.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// gpg1 processes at a time; each is busy with its copy alone.
constexpr unsigned kParallelChecks = 4;

// Key IDs as numbers: this index is kept for the whole ring, so it must stay
// small (each gpg1 started copies the stand-in's memory map).
std::uint64_t KeyIdNumber(const std::string& hex)
{
    std::uint64_t n = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), n, 16);
    return n;
}

} // namespace

// gpg1's --check-sigs over a whole ring takes time growing with the square of
// the ring: it looks up each signer from the ring's start. Here gpg1 checks a
// few keys at a time on a copy holding just those keys and the keys of their
// signers and revokers, in ring order: each signer is then the same key gpg1
// finds in the whole ring, and the listing is the one the whole ring gives.
// The ring is read three times (signers wanted, where they lie, the keys to
// check) so that no key is kept beyond the few being checked.
int CheckKeys(Session& session, const std::string& ring, const ListingRequest& request,
              const std::function<bool(std::string_view)>& write, CheckedListing& checked, std::size_t keysPerCheck)
{
    const std::optional<RingFile> file = session.rings().open(ring, request.ringName);
    if (!file)
        return exitcode::kKeyView;
    RingScanner scanner(file->fd(), session.rings().options());
    const KeyMatcher matcher(request.userId);
    RingScanner::Wanted wanted;
    if (!matcher.everyKey())
        wanted = [&](BlockView& block) { return block.matches(matcher); };

    std::vector<std::uint64_t> ids;
    std::set<std::string> fingerprints;
    std::size_t targetCount = 0;
    RingKey key;
    while (scanner.next(key, wanted)) {
        for (const std::string& id : key.issuers)
            ids.push_back(KeyIdNumber(id));
        fingerprints.insert(key.revokers.begin(), key.revokers.end());
        ++targetCount;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.shrink_to_fit();
    std::optional<RingDamage> damage = scanner.damage();
    const bool anyKey = scanner.anyKey();
    if (damage && !anyKey) {
        session.rings().reportDamage(damage, false, request.ringName);
        return exitcode::kKeyView;
    }

    // Where each signer's key lies: the first key block that has its ID
    // (beside its ID in `ids`; an empty extent while not found).
    std::vector<BlockExtent> signerBlocks(ids.size());
    std::map<std::string, BlockExtent> byFingerprint;
    std::size_t idsFound = 0;
    scanner.rewind();
    while (idsFound + byFingerprint.size() < ids.size() + fingerprints.size() && scanner.next(key)) {
        const BlockExtent here = ExtentOf(key);
        for (const std::string& id : key.keyIds) {
            const std::uint64_t n = KeyIdNumber(id);
            const auto it = std::lower_bound(ids.begin(), ids.end(), n);
            if (it == ids.end() || *it != n)
                continue;
            BlockExtent& e = signerBlocks[static_cast<std::size_t>(it - ids.begin())];
            if (e.end == 0) {
                e = here;
                ++idsFound;
            }
        }
        for (const std::string& f : key.fingerprints)
            if (fingerprints.count(f))
                byFingerprint.emplace(f, here);
    }
    const auto signerBlock = [&](const std::string& id) -> const BlockExtent* {
        const std::uint64_t n = KeyIdNumber(id);
        const auto it = std::lower_bound(ids.begin(), ids.end(), n);
        if (it == ids.end() || *it != n)
            return nullptr;
        const BlockExtent& e = signerBlocks[static_cast<std::size_t>(it - ids.begin())];
        return e.end == 0 ? nullptr : &e;
    };

    // A few copies at a time go to gpg1 side by side; their listings are
    // written in ring order. The keys to check are read once more, up to as
    // many as the first reading found.
    struct Chunk {
        std::vector<BlockExtent> targets;
        std::vector<Key> ringKeys; // the targets as the ring reader read them
        std::vector<BlockExtent> blocks;
        int copy = -1;
    };
    scanner.rewind();
    std::size_t targetsRead = 0;
    auto makeChunk = [&]() {
        Chunk c;
        while (c.targets.size() < keysPerCheck && targetsRead < targetCount && scanner.next(key, wanted)) {
            ++targetsRead;
            c.targets.push_back(ExtentOf(key));
            c.ringKeys.push_back(key.key);
            c.blocks.push_back(ExtentOf(key));
            for (const std::string& id : key.issuers)
                if (const BlockExtent* e = signerBlock(id))
                    c.blocks.push_back(*e);
            for (const std::string& f : key.revokers)
                if (const auto it = byFingerprint.find(f); it != byFingerprint.end())
                    c.blocks.push_back(it->second);
        }
        std::sort(c.blocks.begin(), c.blocks.end());
        c.blocks.erase(std::unique(c.blocks.begin(), c.blocks.end()), c.blocks.end());
        c.copy = CopyKeyBlocks(file->fd(), c.blocks);
        return c;
    };
    ListingWriter writer(request);
    std::string out = writer.header();
    bool complete = true;
    while (complete && targetsRead < targetCount) {
        std::vector<Chunk> batch;
        std::vector<int> copies;
        for (unsigned n = 0; n < kParallelChecks && targetsRead < targetCount; ++n) {
            Chunk c = makeChunk();
            if (c.targets.empty()) {
                // The ring ended before as many keys as the first reading found.
                if (c.copy >= 0)
                    ::close(c.copy);
                targetCount = targetsRead;
                break;
            }
            copies.push_back(c.copy);
            batch.push_back(std::move(c));
        }
        if (batch.empty())
            break;
        const bool copied = std::none_of(copies.begin(), copies.end(), [](int fd) { return fd < 0; });
        const int copyError = errno;
        std::vector<GpgResult> results;
        if (copied)
            results =
                session.gpg().runOnRingCopies(copies, {"--allow-weak-digest-algos", "--with-colons",
                                                       "--fixed-list-mode", "--with-fingerprint", "--check-sigs"});
        for (int fd : copies)
            if (fd >= 0)
                ::close(fd);
        if (!copied) {
            session.talk().say(Msg::RingOpenFailed, {request.ringName, std::strerror(copyError)});
            return exitcode::kKeyView;
        }
        for (std::size_t b = 0; complete && b < batch.size(); ++b) {
            const GpgResult& result = results[b];
            if (result.interrupted)
                return exitcode::kInterrupted;
            if (!result.started)
                return exitcode::kKeyView;
            // gpg1 lists every block of the copy in order, up to one it cannot read.
            const Chunk& c = batch[b];
            std::vector<Key> listed = ParseColonListing(result.output);
            pgp2::KeepMd5ToVersion3(listed);
            for (std::size_t t = 0; t < c.targets.size(); ++t) {
                const BlockExtent& target = c.targets[t];
                const std::size_t at = static_cast<std::size_t>(
                    std::lower_bound(c.blocks.begin(), c.blocks.end(), target) - c.blocks.begin());
                if (at >= listed.size()) {
                    damage = RingDamage{c.blocks[std::min(listed.size(), c.blocks.size() - 1)].offset,
                                        RingProblem::BadPacket, 0};
                    complete = false;
                    break;
                }
                // gpg1 does not know the curves' keys: their size and name
                // are the ring reader's, as -kv lists them.
                if (const Key& read = c.ringKeys[t]; !read.curve.empty()) {
                    listed[at].curve = read.curve;
                    listed[at].bits = read.bits;
                }
                writer.add(listed[at], out);
            }
        }
        if (!write(out))
            return exitcode::kFileError;
        out.clear();
    }
    out += writer.footer();
    if (!write(out))
        return exitcode::kFileError;
    session.rings().reportDamage(damage, true, request.ringName);
    checked.matches = writer.matches();
    checked.badSignatures = writer.badSignatures();
    checked.md5Seen = writer.md5Seen();
    return 0;
}

} // namespace zifran::standin
