#pragma once

#include "tools/pgp/key_records.h"
#include "tools/pgp/ring_framing.h"
#include "tools/pgp/trust_db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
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
    // Told of each key block left out because it cannot be read, with the
    // ring's descriptor (a scanner's reading tells each block once).
    std::function<void(int fd, const RingDamage& block)> skipped;
};

// A subkey as gpg1 lists it: its "sub" record and the signatures after it.
struct RingSubkey {
    std::string keyId;
    std::int64_t created = 0;
    std::int64_t expires = 0; // of the binding that counts; 0 for never
    char validity = ' ';      // 'r' revoked, 'e' expired, else the primary key's
    std::string capabilities; // lower case usage letters
    std::vector<Signature> signatures;
};

// One key block as gpg1 sees it.
struct RingKey {
    Key key;                                  // as ParseColonListing would give it
    std::vector<std::string> keyIds;          // long key IDs, primary key first, then the subkeys
    std::vector<std::string> fingerprints;    // in the same order
    std::vector<RingSubkey> subkeys;          // in ring order
    std::optional<std::string> primaryUserId; // gpg1's primary user ID, the signer's name it shows
    std::vector<std::string> issuers;         // long key IDs of all signers in the block
    std::vector<std::string> revokers;        // fingerprints of designated revokers
    // Long key IDs of designated revokers whose revocations of this key
    // count once their keys are found in the ring (only when the options
    // could not tell).
    std::vector<std::string> designatedRevocations;
    std::uint64_t offset = 0; // the block's bytes in the ring
    std::uint64_t end = 0;
};

// nullopt, with damage set to the packet and the block, when gpg1 could not
// read the block.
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
// Whether ReadKeyBlock can read the block (else a scanner leaves it out).
bool BlockReadable(const RawKeyBlock& block);

// The text of each user ID packet (not photo IDs), in ring order.
std::vector<std::string_view> UserIdTexts(const RawKeyBlock& block);

// Long key IDs of the secret keys (and subkeys) of a secret ring, read up
// to the first packet that cannot be framed.
std::set<std::string> SecretKeyIds(std::string_view secretRing, bool withSubkeys = true);
// The same of the public keys of a ring (GnuPG 2's secring.pgp).
std::set<std::string> PublicKeyIds(std::string_view ring, bool withSubkeys = true);

// A whole ring in memory: the keys up to where its framing breaks, without
// the blocks left out. The entry point for fuzzing: it must return on any
// input without crashing.
struct ParsedRing {
    std::vector<RingKey> keys;
    std::vector<RingDamage> skipped;
    std::optional<RingDamage> damage;
};
ParsedRing ParseKeyRing(std::string_view bytes, const ReadOptions& options = {});

} // namespace zifran::standin
