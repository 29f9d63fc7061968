// -kc: signatures checked by gpg1 on copies of a few keys at a time.
#include "tools/pgp/commands.h"
#include "tools/pgp/exit_codes.h"
#include "tools/pgp/pgp2_compat.h"

#include <algorithm>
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

struct CheckTarget {
    BlockExtent extent;
    std::vector<std::string> issuers;
    std::vector<std::string> revokers;
};

} // namespace

// gpg1's --check-sigs over a whole ring takes time growing with the square of
// the ring: it looks up each signer from the ring's start. Here gpg1 checks a
// few keys at a time on a copy holding just those keys and the keys of their
// signers and revokers, in ring order: each signer is then the same key gpg1
// finds in the whole ring, and the listing is the one the whole ring gives.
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

    std::vector<CheckTarget> targets;
    std::set<std::string> ids, fingerprints;
    RingKey key;
    while (scanner.next(key, wanted)) {
        ids.insert(key.issuers.begin(), key.issuers.end());
        fingerprints.insert(key.revokers.begin(), key.revokers.end());
        targets.push_back({{key.offset, key.end}, std::move(key.issuers), std::move(key.revokers)});
    }
    std::optional<RingDamage> damage = scanner.damage();
    const bool anyKey = scanner.anyKey();
    if (damage && !anyKey) {
        session.rings().reportDamage(damage, false, request.ringName);
        return exitcode::kKeyView;
    }

    // Where each signer's key lies: the first key block that has its ID.
    std::map<std::string, BlockExtent> byId, byFingerprint;
    scanner.rewind();
    while (byId.size() + byFingerprint.size() < ids.size() + fingerprints.size() && scanner.next(key)) {
        const BlockExtent here = ExtentOf(key);
        for (const std::string& id : key.keyIds)
            if (ids.count(id))
                byId.emplace(id, here);
        for (const std::string& f : key.fingerprints)
            if (fingerprints.count(f))
                byFingerprint.emplace(f, here);
    }

    // A few copies at a time go to gpg1 side by side; their listings are
    // written in ring order.
    struct Chunk {
        std::size_t first = 0, last = 0;
        std::vector<BlockExtent> blocks;
        int copy = -1;
    };
    auto makeChunk = [&](std::size_t first) {
        Chunk c;
        c.first = first;
        c.last = std::min(targets.size(), first + keysPerCheck);
        for (std::size_t t = c.first; t < c.last; ++t) {
            c.blocks.push_back(targets[t].extent);
            for (const std::string& id : targets[t].issuers)
                if (const auto it = byId.find(id); it != byId.end())
                    c.blocks.push_back(it->second);
            for (const std::string& f : targets[t].revokers)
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
    for (std::size_t first = 0; complete && first < targets.size();) {
        std::vector<Chunk> batch;
        std::vector<int> copies;
        for (unsigned n = 0; n < kParallelChecks && first < targets.size(); ++n, first += keysPerCheck) {
            batch.push_back(makeChunk(first));
            copies.push_back(batch.back().copy);
        }
        const bool copied = std::none_of(copies.begin(), copies.end(), [](int fd) { return fd < 0; });
        const int copyError = errno;
        std::vector<GpgResult> results;
        if (copied)
            results = session.gpg().runOnRingCopies(
                copies, {"--allow-weak-digest-algos", "--with-colons", "--fixed-list-mode", "--with-fingerprint",
                         "--check-sigs"});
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
            for (std::size_t t = c.first; t < c.last; ++t) {
                const std::size_t at = static_cast<std::size_t>(
                    std::lower_bound(c.blocks.begin(), c.blocks.end(), targets[t].extent) - c.blocks.begin());
                if (at >= listed.size()) {
                    damage = RingDamage{c.blocks[std::min(listed.size(), c.blocks.size() - 1)].offset,
                                        RingProblem::BadPacket, 0};
                    complete = false;
                    break;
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
