/*
 * Finds keys in a public key ring by key ID, and copies chosen key blocks into a smaller ring. The
 * lookups share one path: KeyWithId opens the ring and passes its descriptor to KeysWithIds, and
 * PassPhraseKeyLines turns the key found into text. KeysForGpg instead starts from keys already
 * read, whose extents must belong to the ring behind ringFd. CopyToStdout stands apart and only
 * shows a file.
 */
#include "tools/pgp/crypt_support.h"

#include "tools/pgp/ring_lookup.h"
#include "tools/pgp/work_file.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace zifran::standin {

int KeysForGpg(Session& session, int ringFd, const std::vector<RingKey>& keys)
{
    std::vector<BlockExtent> blocks;
    std::set<std::string> revokers;
    for (const RingKey& k : keys) {
        blocks.push_back(ExtentOf(k));
        revokers.insert(k.revokers.begin(), k.revokers.end());
    }
    // The ring is scanned a second time only when some key names a revoker.
    if (!revokers.empty()) {
        RingScanner scanner(ringFd, session.rings().options());
        for (const auto& [fingerprint, extent] : FindFingerprints(scanner, revokers))
            blocks.push_back(extent);
    }
    return CopyKeyBlocks(ringFd, blocks);
}

bool CopyToStdout(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    ssize_t n;
    // Starts as a line end so that an empty file gets no added one; "ab" gets one, "ab\n" none.
    char last = '\n';
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        if (!WriteAll(STDOUT_FILENO, std::string_view(buf, static_cast<std::size_t>(n)))) {
            ::close(fd);
            return false;
        }
        last = buf[n - 1];
    }
    ::close(fd);
    if (last != '\n') [[maybe_unused]]
        ssize_t w = ::write(STDOUT_FILENO, "\n", 1);
    // n is 0 at the end of the file and negative after a failed read; the added line end does not
    // affect the result.
    return n == 0;
}

std::vector<RingKey> KeysWithIds(Session& session, int ringFd, std::set<std::string> ids)
{
    std::vector<RingKey> keys;
    if (ids.empty())
        return keys;
    RingScanner scanner(ringFd, session.rings().options());
    // A block whose key packets do not read may be any of the keys looked
    // for: it is read, so that leaving it out is told.
    const RingScanner::Wanted wanted = [&](BlockView& block) {
        return block.keyIds().empty() || std::any_of(block.keyIds().begin(), block.keyIds().end(),
                                                     [&](const std::string& id) { return ids.count(id) > 0; });
    };
    RingKey key;
    // Found IDs leave the set, which wanted also consults, so the scan stops early once none are
    // left.
    while (!ids.empty() && scanner.next(key, wanted)) {
        std::size_t erased = 0;
        for (const std::string& id : key.keyIds)
            erased += ids.erase(id);
        // With A and B sought, a block holding both erases two and is added once; a later block
        // with A erases nothing and is dropped.
        if (erased > 0)
            keys.push_back(key);
    }
    return keys;
}

::zifran::pgp2::speech::KeyFacts FactsOf(const Key& key)
{
    return {key.userIds.empty() ? std::string() : key.userIds.front().text, key.bits, key.keyId, key.created};
}

std::optional<RingKey> KeyWithId(Session& session, const std::string& ring, const std::string& keyId)
{
    const std::optional<RingFile> file = session.rings().openQuietly(ring, ring);
    if (!file || keyId.empty())
        return std::nullopt;
    std::vector<RingKey> keys = KeysWithIds(session, file->fd(), {keyId});
    if (keys.empty())
        return std::nullopt;
    // One ID was sought, so there is at most one key here.
    return std::move(keys.front());
}

std::vector<std::string> PassPhraseKeyLines(Session& session, const std::string& ring, const std::string& keyId)
{
    const std::optional<RingKey> key = KeyWithId(session, ring, keyId);
    if (!key)
        return {};
    return ::zifran::pgp2::speech::PassPhraseKey(FactsOf(key->key), session.talk().german());
}

} // namespace zifran::standin
