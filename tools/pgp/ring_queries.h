#pragma once

#include "tools/pgp/key_ring.h"
#include "tools/pgp/listing.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Look-ups and listings over a ring file, read from its packets a key block
// at a time: memory grows with the keys a command keeps, not with the ring.
namespace zifran::standin {

// A ring file open for reading; the descriptor closes with it.
class RingFile {
public:
    // nullopt with errno in `error` when the path cannot be opened as a
    // regular file (a pipe or device put in its place is not read).
    static std::optional<RingFile> Open(const std::string& path, int& error);
    RingFile(RingFile&& other) noexcept;
    RingFile& operator=(RingFile&& other) noexcept;
    ~RingFile();
    int fd() const { return m_fd; }

private:
    explicit RingFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// A key block before it is read whole: enough to tell whether a look-up wants it.
class BlockView {
public:
    explicit BlockView(const RawKeyBlock& block) : m_block(block) {}
    const std::vector<std::string_view>& userIds();
    // nullptr when the key packet cannot be read.
    const PrimaryIds* ids();
    bool matches(const KeyMatcher& matcher);
    // Long key IDs of the primary key and the subkeys, in block order.
    const std::vector<std::string>& keyIds();

private:
    const RawKeyBlock& m_block;
    std::optional<std::vector<std::string_view>> m_userIds;
    std::optional<std::optional<PrimaryIds>> m_ids;
    std::optional<std::vector<std::string>> m_keyIds;
};

// The keys of a ring in ring order, each read whole only when wanted.
// A block that is not wanted is passed over unread, as gpg1's own search
// passes over packets it does not look at.
class RingScanner {
public:
    RingScanner(int fd, ReadOptions options);
    using Wanted = std::function<bool(BlockView&)>;
    // False at the end of the ring or where its framing breaks. A wanted
    // block that cannot be read is left out (and told).
    bool next(RingKey& key, const Wanted& wanted = {});
    // From the start again, through the same open file: a ring renamed over
    // this one in between is not seen.
    void rewind();
    const std::optional<RingDamage>& damage() const { return m_damage; }
    // Whether any key came before the damage (or the end).
    bool anyKey() const { return m_anyKey; }

private:
    int m_fd;
    ReadOptions m_options;
    std::optional<KeyRingReader> m_reader;
    RawKeyBlock m_block;
    std::optional<RingDamage> m_damage;
    std::set<std::uint64_t> m_skipped; // blocks told to ReadOptions::skipped
    bool m_anyKey = false;
    RevokerLookup m_revokers;
};

// Where a key block lies in its ring.
struct BlockExtent {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    bool operator<(const BlockExtent& o) const { return offset < o.offset; }
    bool operator==(const BlockExtent& o) const { return offset == o.offset; }
};
inline BlockExtent ExtentOf(const RingKey& key)
{
    return {key.offset, key.end};
}

// A ring of its own, for gpg1, holding copies of these key blocks of the
// ring (sorted and each once, so a key ID finds the same block in both): an
// anonymous memory file (memfd), never a name on disk. -1 with errno set.
int CopyKeyBlocks(int ringFd, std::vector<BlockExtent> blocks);

// The first block holding each fingerprint, as primary key or subkey.
std::map<std::string, BlockExtent> FindFingerprints(RingScanner& ring, const std::set<std::string>& fingerprints);

inline constexpr const char* kUserIdNotFound = "[User ID not found]";

// Signers' names as gpg1 shows them: the primary user ID of the first key in
// the ring that has the key ID, as its primary key or a subkey. Only the IDs
// in `wanted`, when given. Reads the ring from its start.
using SignerNames = std::unordered_map<std::string, std::string>;
SignerNames ReadSignerNames(RingScanner& ring, const std::set<std::string>* wanted);
std::set<std::string> SignerIds(const Key& key);
void NameSigners(Key& key, const SignerNames& names);

struct RingListing {
    int matches = 0;
    bool unreadable = false; // damage before any key: nothing was written
    bool writeFailed = false;
    bool md5Seen = false; // see ListingWriter::md5Seen
    std::optional<RingDamage> damage;
};

// The listing of -kv, -kvv and -kvc, written as it is made. With signatures,
// the ring is read twice: first for the signers' names.
RingListing ListRing(RingScanner& ring, const ListingRequest& request,
                     const std::function<bool(std::string_view)>& write);

} // namespace zifran::standin
