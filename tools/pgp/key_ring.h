#pragma once

#include "tools/pgp/key_records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The keys of an OpenPGP key ring read from its packets, for the listings and
// key look-ups that need no cryptography. Each key block comes out as gpg1
// lists it with --list-sigs --with-colons, under one assumption: a signature
// in the ring is genuine. gpg1 checks the self-signatures it relies on; a
// forged one counts here, so everything that encrypts, signs or checks a
// signature still goes through gpg1, which refuses such a key itself.
namespace zifran::standin {

enum class RingProblem {
    Truncated,  // the ring ends inside a packet
    NoPacket,   // no packet header where one must begin
    TooLarge,   // a packet or key block larger than any gpg1 reads
    BadPacket,  // a packet gpg1 cannot read (unknown version, lengths that do not add up, ...)
    SecretKey,  // secret key material in a public ring
    ReadFailed, // the file could not be read (error holds errno)
};

// Where a ring stops being readable. The keys before it are complete.
struct RingDamage {
    std::uint64_t offset = 0;
    RingProblem problem = RingProblem::BadPacket;
    int error = 0;
};

struct RingPacket {
    std::uint8_t tag = 0;
    std::uint64_t offset = 0;     // of the header, in the ring
    std::uint32_t length = 0;     // of the body
    bool loaded = false;          // the body is in RawKeyBlock::arena
    std::uint32_t arenaStart = 0;
};

// A public key packet and everything up to the next one, as it lies in the
// ring. Bodies of packets a listing reads are held; others only counted.
struct RawKeyBlock {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    std::vector<RingPacket> packets;
    std::string arena;

    std::string_view body(const RingPacket& p) const
    {
        return p.loaded ? std::string_view(arena).substr(p.arenaStart, p.length) : std::string_view();
    }
};

class ByteSource;

// Reads a ring one key block at a time, from a file (a block in memory at a
// time, so memory does not grow with the ring) or from bytes in memory.
// Reading stops at the first damage; the blocks before it are whole.
class KeyRingReader {
public:
    // fd stays open and owned by the caller; it is read with pread from offset 0.
    explicit KeyRingReader(int fd);
    explicit KeyRingReader(std::string_view bytes);
    ~KeyRingReader();
    KeyRingReader(const KeyRingReader&) = delete;
    KeyRingReader& operator=(const KeyRingReader&) = delete;

    // The next key block; false at the end of the ring or at damage.
    bool next(RawKeyBlock& block);
    const std::optional<RingDamage>& damage() const { return m_damage; }
    // For a block the caller found unreadable: no block after it is read.
    void stop(const RingDamage& damage) { m_damage = damage; }

private:
    bool frame(std::uint64_t at, RingPacket& packet, std::uint64_t& end);

    std::unique_ptr<ByteSource> m_source;
    std::uint64_t m_pos = 0;
    std::optional<RingDamage> m_damage;
};

// What the trust database (trustdb.gpg beside the rings) adds to a listing:
// keys disabled by their owner, and validity letters other than those the
// ring itself gives. Keys it says nothing about are not kept.
class TrustFlags {
public:
    // An unreadable or missing trust database adds nothing, as for gpg1.
    static TrustFlags Read(const std::string& path);
    static TrustFlags Parse(std::string_view bytes);

    bool disabled(std::string_view fingerprint) const;
    // gpg1's validity letter for a key that is valid, unrevoked and
    // unexpired: '-' when the trust database says nothing.
    char validity(std::string_view fingerprint) const;

private:
    struct Entry {
        std::string fingerprint; // 20 bytes; v3 fingerprints padded with zeros
        bool disabled = false;
        char validity = '-';
    };
    std::vector<Entry> m_entries;
    const Entry* find(std::string_view fingerprint) const;
};

struct ReadOptions {
    // Expiry, and keys made in the future, are judged against this time
    // (seconds since the epoch).
    std::int64_t now = 0;
    const TrustFlags* trust = nullptr;
    // Whether the ring holds a key with this long key ID (as primary key):
    // gpg1 needs a designated revoker's key to accept its revocation. Unset,
    // such a revocation is not counted (see RingKey::designatedRevocations).
    std::function<bool(const std::string& keyId)> revokerInRing;
    // Read as GnuPG 2 does: elliptic-curve keys and signatures count too.
    bool modernAlgorithms = false;
};

// One key block as gpg1 sees it.
struct RingKey {
    Key key;                                 // as ParseColonListing would give it
    std::vector<std::string> keyIds;         // long key IDs, primary key first, then the subkeys
    std::vector<std::string> fingerprints;   // in the same order
    std::optional<std::string> primaryUserId; // gpg1's primary user ID, the signer's name it shows
    std::vector<std::string> issuers;        // long key IDs of all signers in the block
    std::vector<std::string> revokers;       // fingerprints of designated revokers
    // Long key IDs of designated revokers whose revocations of this key
    // count once their keys are found in the ring (only when the options
    // could not tell).
    std::vector<std::string> designatedRevocations;
    std::uint64_t offset = 0;                // the block's bytes in the ring
    std::uint64_t end = 0;
};

// nullopt, with damage set to the packet, when gpg1 could not read the block.
std::optional<RingKey> ReadKeyBlock(const RawKeyBlock& block, const ReadOptions& options, RingDamage& damage);

// The same, with designated revokers' revocations settled by looking for
// their keys with `revokerInRing` (a second reading of the ring, for the
// rare key that has such a revocation).
std::optional<RingKey> ReadKeyBlockInRing(const RawKeyBlock& block, const ReadOptions& options, RingDamage& damage,
                                          const std::function<bool(const std::string&)>& revokerInRing);
// Whether the ring holds a primary key with this long key ID: a reading of
// the ring from its start for each key ID not asked before, and no more than
// a few in all, so that a ring made to send every key into another reading
// stays fast (beyond them a revoker's key counts as missing).
class RevokerLookup {
public:
    explicit RevokerLookup(int fd) : m_fd(fd) {}
    explicit RevokerLookup(std::string_view bytes) : m_bytes(bytes) {}
    bool operator()(const std::string& keyId);

private:
    static constexpr std::size_t kMaxReadings = 16;
    int m_fd = -1;
    std::string_view m_bytes;
    std::vector<std::pair<std::string, bool>> m_known;
};

// Only the primary key's IDs, for look-ups that must not read whole blocks.
struct PrimaryIds {
    std::string keyId;
    std::string fingerprint;
};
std::optional<PrimaryIds> ReadPrimaryIds(const RawKeyBlock& block);

// The text of each user ID packet (not photo IDs), in ring order.
std::vector<std::string_view> UserIdTexts(const RawKeyBlock& block);

// A whole ring in memory: the keys up to any damage. The entry point for
// fuzzing: it must return on any input without crashing.
struct ParsedRing {
    std::vector<RingKey> keys;
    std::optional<RingDamage> damage;
};
ParsedRing ParseKeyRing(std::string_view bytes, const ReadOptions& options = {});

} // namespace zifran::standin
