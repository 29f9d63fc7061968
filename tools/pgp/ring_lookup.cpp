#include "tools/pgp/ring_lookup.h"

#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace zifran::standin {

RingLookup::RingLookup(std::string trustDbPath, bool modernAlgorithms, GpgEngine& gpg, const PgpFiles& files,
                       Talk& talk)
    : m_trustDbPath(std::move(trustDbPath)), m_modernAlgorithms(modernAlgorithms), m_gpg(gpg), m_files(files), m_talk(talk)
{
}

std::optional<RingFile> RingLookup::open(const std::string& ring, const std::string& shownName)
{
    int error = 0;
    std::optional<RingFile> file = RingFile::Open(ring, error);
    if (!file)
        m_talk.say(Msg::RingOpenFailed, {shownName, std::strerror(error)});
    return file;
}

const ReadOptions& RingLookup::options()
{
    // gpg1 keeps disabled keys in the trust database beside the rings.
    if (!m_trust) {
        m_trust = TrustFlags::Read(m_trustDbPath);
        m_options.modernAlgorithms = m_modernAlgorithms;
        m_options.now = static_cast<std::int64_t>(std::time(nullptr));
        m_options.trust = &*m_trust;
    }
    return m_options;
}

bool RingLookup::reportDamage(const std::optional<RingDamage>& damage, bool anyKey, const std::string& shownName) const
{
    if (!damage)
        return false;
    std::string reason;
    switch (damage->problem) {
    case RingProblem::Truncated: reason = Say(Msg::DamageTruncated, m_talk.german()); break;
    case RingProblem::NoPacket: reason = Say(Msg::DamageNoPacket, m_talk.german()); break;
    case RingProblem::TooLarge: reason = Say(Msg::DamageTooLarge, m_talk.german()); break;
    case RingProblem::BadPacket: reason = Say(Msg::DamageBadPacket, m_talk.german()); break;
    case RingProblem::SecretKey: reason = Say(Msg::DamageSecretKey, m_talk.german()); break;
    case RingProblem::ReadFailed: reason = std::strerror(damage->error); break;
    }
    m_talk.say(anyKey ? Msg::RingDamaged : Msg::RingUnreadableAt, {shownName, std::to_string(damage->offset), reason});
    return !anyKey;
}

Lookup RingLookup::findIn(const std::string& ring, const std::string& shownName,
                                    const RingScanner::Wanted& wanted, bool signerNames, Key& key)
{
    const std::optional<RingFile> file = open(ring, shownName);
    if (!file)
        return Lookup::Unreadable;
    RingScanner scanner(file->fd(), options());
    RingKey found;
    if (scanner.next(found, wanted)) {
        key = std::move(found.key);
        if (signerNames) {
            const std::set<std::string> ids = SignerIds(key);
            NameSigners(key, ReadSignerNames(scanner, &ids));
        }
        return Lookup::Found;
    }
    if (reportDamage(scanner.damage(), scanner.anyKey(), shownName))
        return Lookup::Unreadable;
    return Lookup::NotFound;
}

Lookup RingLookup::findKey(const std::string& ring, const std::string& userId, bool signerNames, Key& key)
{
    const KeyMatcher matcher(userId);
    return findIn(ring, ring, [&](BlockView& block) { return block.matches(matcher); }, signerNames, key);
}

Lookup RingLookup::findKeyById(const std::string& ring, const std::string& keyId, bool signerNames, Key& key)
{
    return findIn(
        ring, ring, [&](BlockView& block) { return block.ids() && block.ids()->keyId == keyId; }, signerNames, key);
}

std::optional<RingKey> RingLookup::findSigner(const std::optional<std::string>& userId, const std::string& ring)
{
    // gpg1 lists neither usage nor fingerprint of secret keys: the public key tells.
    std::vector<Key> secretKeys = m_gpg.listSecretKeys();
    if (userId)
        std::erase_if(secretKeys, [&](const Key& k) { return !KeyMatches(k, *userId); });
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
                return block.ids() && wanted.count(block.ids()->keyId) && !usable.count(block.ids()->keyId);
            };
            while (usable.size() < wanted.size() && scanner.next(pub, byId))
                if (pub.key.canSign() && !pub.key.revoked() && !pub.key.unusable())
                    usable.emplace(pub.key.keyId, std::move(pub));
            if (usable.size() < wanted.size())
                reportDamage(scanner.damage(), scanner.anyKey(), ring);
        }
    }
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
