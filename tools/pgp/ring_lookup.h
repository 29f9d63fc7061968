#pragma once

#include "tools/pgp/gpg_engine.h"
#include "tools/pgp/key_ring.h"
#include "tools/pgp/pgp_files.h"
#include "tools/pgp/ring_queries.h"
#include "tools/pgp/talk.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zifran::standin {

// Ambiguous: a key ID ("0x" + hex digits) that names more than one key (told).
enum class Lookup { Found, NotFound, Unreadable, Ambiguous };

// The commands' readings of the public ring from its packets, without gpg1:
// the ring opened, the options to read it with, damage told, keys and the
// signer looked up.
class RingLookup {
public:
    RingLookup(std::string trustDbPath, bool modernAlgorithms, GpgEngine& gpg, const PgpFiles& files, Talk& talk);

    // Opened, or nullopt with the message told when it cannot be. Key blocks
    // a reading of it leaves out are named in a warning, once a command.
    std::optional<RingFile> open(const std::string& ring, const std::string& shownName);
    // The same without a word when it cannot be opened: the caller then lets
    // gpg read the ring itself.
    std::optional<RingFile> openQuietly(const std::string& ring, const std::string& shownName);
    const ReadOptions& options();
    // Tells what damage a reading of the ring met: that it could not be read
    // at all (true), or that the keys after the damage were not read.
    bool reportDamage(const std::optional<RingDamage>& damage, bool anyKey, const std::string& shownName) const;

    // The first key of the ring that the user ID names (the old program's
    // rule, see KeyMatches; a key ID must name one key only), or the key
    // with this long key ID. Unreadable
    // rings are reported here; a key not found is left to the caller.
    // `extent`, when given, gets where the key's block lies in the ring.
    Lookup findKey(const std::string& ring, const std::string& userId, bool signerNames, Key& key,
                   BlockExtent* extent = nullptr);
    Lookup findKeyById(const std::string& ring, const std::string& keyId, bool signerNames, Key& key);

    // The key to sign with: the first secret key that the -u argument names
    // (any secret key without one) and whose public key may sign. nullopt with
    // the message told when there is none, or when a key ID names several.
    std::optional<RingKey> findSigner(const std::optional<std::string>& userId, const std::string& ring);

    // Says that `given` names the keys of these long key IDs.
    void sayAmbiguous(const std::string& given, const std::string& ring, const std::vector<std::string>& keyIds) const;

private:
    std::string damageReason(const RingDamage& damage) const;
    void reportSkipped(int fd, const RingDamage& block);
    Lookup findIn(const std::string& ring, const std::string& shownName, const RingScanner::Wanted& wanted,
                  bool signerNames, Key& key, BlockExtent* extent = nullptr);

    std::string m_trustDbPath;
    bool m_modernAlgorithms;
    GpgEngine& m_gpg;
    const PgpFiles& m_files;
    Talk& m_talk;
    std::optional<TrustFlags> m_trust;
    ReadOptions m_options;
    // Rings opened here by descriptor, for naming a block left out once.
    std::map<int, std::string> m_shownNames;
    std::set<std::pair<std::string, std::uint64_t>> m_toldSkipped;
};

} // namespace zifran::standin
