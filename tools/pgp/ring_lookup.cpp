/*
 * Looks up keys in key ring files and tells the user what went wrong on the way. Searches open the
 * ring, run a RingScanner over it with a predicate that picks blocks, and turn the outcome into a
 * Lookup value or an optional key. Opening a ring records its shown name under its descriptor, and
 * the skip callback in the shared options uses that record to name the ring in its message. A
 * signer is chosen by joining gpg's list of secret keys with the public ring.
 */
#include "tools/pgp/ring_lookup.h"

#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace zifran::standin {

RingLookup::RingLookup(std::string trustDbPath, bool modernAlgorithms, GpgEngine& gpg, const PgpFiles& files,
                       Talk& talk)
    : m_trustDbPath(std::move(trustDbPath)), m_modernAlgorithms(modernAlgorithms), m_gpg(gpg), m_files(files),
      m_talk(talk)
{
}

// The name is assigned, not just inserted, because the system hands out closed descriptor numbers
// again and a later ring must replace the old entry.
std::optional<RingFile> RingLookup::open(const std::string& ring, const std::string& shownName)
{
    int error = 0;
    std::optional<RingFile> file = RingFile::Open(ring, error);
    if (!file)
        m_talk.say(Msg::RingOpenFailed, {shownName, std::strerror(error)});
    else
        m_shownNames[file->fd()] = shownName;
    return file;
}

// For a second pass over a ring: a failure is left untold, and the caller sees only nullopt.
std::optional<RingFile> RingLookup::openQuietly(const std::string& ring, const std::string& shownName)
{
    int error = 0;
    std::optional<RingFile> file = RingFile::Open(ring, error);
    if (file)
        m_shownNames[file->fd()] = shownName;
    return file;
}

// Filled on the first call and reused afterwards, with m_trust marking that this is done. Later
// scans therefore judge keys by the same trust data and the same time.
const ReadOptions& RingLookup::options()
{
    // gpg1 keeps disabled keys in the trust database beside the rings.
    if (!m_trust) {
        m_trust = TrustFlags::Read(m_trustDbPath);
        m_options.modernAlgorithms = m_modernAlgorithms;
        m_options.now = static_cast<std::int64_t>(std::time(nullptr));
        // The options point into m_trust and the callback below holds this, so the object must
        // stay in place while a scanner uses them.
        m_options.trust = &*m_trust;
        m_options.skipped = [this](int fd, const RingDamage& block) { reportSkipped(fd, block); };
    }
    return m_options;
}

// True only when damage came before any key was read, which findIn turns into Unreadable. Damage
// after at least one key is told too, but returns false, so the search counts as NotFound.
bool RingLookup::reportDamage(const std::optional<RingDamage>& damage, bool anyKey, const std::string& shownName) const
{
    if (!damage)
        return false;
    const std::string reason = damageReason(*damage);
    m_talk.say(anyKey ? Msg::RingDamaged : Msg::RingUnreadableAt, {shownName, std::to_string(damage->offset), reason});
    return !anyKey;
}

std::string RingLookup::damageReason(const RingDamage& damage) const
{
    switch (damage.problem) {
    case RingProblem::Truncated: return Say(Msg::DamageTruncated, m_talk.german());
    case RingProblem::NoPacket: return Say(Msg::DamageNoPacket, m_talk.german());
    case RingProblem::TooLarge: return Say(Msg::DamageTooLarge, m_talk.german());
    case RingProblem::BadPacket: return Say(Msg::DamageBadPacket, m_talk.german());
    case RingProblem::SecretKey: return Say(Msg::DamageSecretKey, m_talk.german());
    case RingProblem::ReadFailed: return std::strerror(damage.error);
    }
    return {};
}

void RingLookup::reportSkipped(int fd, const RingDamage& block)
{
    // Copies made for gpg1 hold blocks already read from the ring itself.
    const auto name = m_shownNames.find(fd);
    // The end check must come first, since the second half reads the entry. The insertion fails
    // for a pair of name and offset already told, so scanning a ring twice reports a skipped block
    // once.
    if (name == m_shownNames.end() || !m_toldSkipped.emplace(name->second, block.blockOffset).second)
        return;
    const std::string at = std::to_string(block.blockOffset);
    if (block.keyId.empty())
        m_talk.say(Msg::RingBlockSkipped, {name->second, at, damageReason(block)});
    else
        m_talk.say(Msg::RingKeySkipped, {name->second, at, ShortKeyId(block.keyId), damageReason(block)});
}

Lookup RingLookup::findIn(const std::string& ring, const std::string& shownName, const RingScanner::Wanted& wanted,
                          bool signerNames, Key& key, BlockExtent* extent)
{
    const std::optional<RingFile> file = open(ring, shownName);
    if (!file)
        return Lookup::Unreadable;
    RingScanner scanner(file->fd(), options());
    RingKey found;
    if (scanner.next(found, wanted)) {
        // Taken before the key is moved out of found.
        if (extent)
            *extent = ExtentOf(found);
        key = std::move(found.key);
        if (signerNames) {
            const std::set<std::string> ids = SignerIds(key);
            NameSigners(key, ReadSignerNames(scanner, &ids));
        }
        return Lookup::Found;
    }
    // Damage is looked at only when nothing matched; a hit returns without mentioning it.
    if (reportDamage(scanner.damage(), scanner.anyKey(), shownName))
        return Lookup::Unreadable;
    return Lookup::NotFound;
}

// On Ambiguous, key and extent already hold the first match, so callers must go by the result and
// not by whether they were filled.
Lookup RingLookup::findKey(const std::string& ring, const std::string& userId, bool signerNames, Key& key,
                           BlockExtent* extent)
{
    const KeyMatcher matcher(userId);
    const RingScanner::Wanted wanted = [&](BlockView& block) { return block.matches(matcher); };
    const Lookup found = findIn(ring, ring, wanted, signerNames, key, extent);
    if (found != Lookup::Found || !matcher.looksAtKeyIds())
        return found;
    // A short key ID is easily given to a second key on purpose.
    std::vector<std::string> named{key.keyId};
    // The second pass starts at the ring's beginning and meets the first match again, so
    // fingerprints are compared: a repeated copy of the same key is not ambiguous, a different key
    // with a matching ID is.
    if (const std::optional<RingFile> file = openQuietly(ring, ring)) {
        RingScanner scanner(file->fd(), options());
        RingKey other;
        while (scanner.next(other, wanted))
            if (other.key.fingerprint != key.fingerprint)
                named.push_back(other.key.keyId);
    }
    if (named.size() == 1)
        return Lookup::Found;
    sayAmbiguous(userId, ring, named);
    return Lookup::Ambiguous;
}

void RingLookup::sayAmbiguous(const std::string& given, const std::string& ring,
                              const std::vector<std::string>& keyIds) const
{
    std::string list;
    for (const std::string& id : keyIds)
        list += (list.empty() ? "" : ", ") + id;
    m_talk.say(Msg::KeyIdAmbiguous, {given, ring, list});
}

Lookup RingLookup::findKeyById(const std::string& ring, const std::string& keyId, bool signerNames, Key& key)
{
    // The comparison is exact, so keyId must have the same form as the block's own ID. Blocks
    // without readable IDs never match, and the first match wins.
    return findIn(
        ring, ring, [&](BlockView& block) { return block.ids() && block.ids()->keyId == keyId; }, signerNames, key);
}

std::optional<RingKey> RingLookup::findSigner(const std::optional<std::string>& userId, const std::string& ring)
{
    // gpg1 lists neither usage nor fingerprint of secret keys: the public key tells.
    std::vector<Key> secretKeys = m_gpg.listSecretKeys();
    if (userId)
        std::erase_if(secretKeys, [&](const Key& k) { return !KeyMatches(k, *userId); });
    // Only a key ID that fits several secret keys is refused; for other user IDs the first usable
    // one is taken below.
    if (userId && KeyMatcher(*userId).looksAtKeyIds() && secretKeys.size() > 1) {
        std::vector<std::string> ids;
        for (const Key& k : secretKeys)
            ids.push_back(k.keyId);
        sayAmbiguous(*userId, m_files.secretRing(), ids);
        return std::nullopt;
    }
    std::set<std::string> wanted;
    for (const Key& secret : secretKeys)
        wanted.insert(secret.keyId);
    // The first usable public key of each secret key's ID, in one pass over the ring.
    std::map<std::string, RingKey> usable;
    if (!wanted.empty()) {
        if (const std::optional<RingFile> file = open(ring, ring)) {
            RingScanner scanner(file->fd(), options());
            RingKey pub;
            const RingScanner::Wanted byId = [&](BlockView& block) {
                // An ID leaves the search only once a usable key is stored for it, so a revoked
                // key does not hide a later usable one with the same ID.
                return block.ids() && wanted.count(block.ids()->keyId) && !usable.count(block.ids()->keyId);
            };
            while (usable.size() < wanted.size() && scanner.next(pub, byId))
                if (pub.key.canSign() && !pub.key.revoked() && !pub.key.unusable())
                    usable.emplace(pub.key.keyId, std::move(pub));
            // The result is ignored: the damage is told as a possible cause, and keys found before
            // it still count.
            if (usable.size() < wanted.size())
                reportDamage(scanner.damage(), scanner.anyKey(), ring);
        }
    }
    // gpg's order decides, not the ring's: with secret keys A and B and a ring holding B before A,
    // A is returned if both are usable.
    for (const Key& secret : secretKeys)
        if (const auto it = usable.find(secret.keyId); it != usable.end())
            return it->second;
    if (userId)
        m_talk.say(Msg::SecretKeyNotFound, {*userId, m_files.secretRing()});
    else
        m_talk.say(Msg::NoSecretKey, {m_files.secretRing()});
    return std::nullopt;
}

} // namespace zifran::standin
