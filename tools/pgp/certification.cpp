#include "tools/pgp/certification.h"

#include "tools/pgp/shown_text.h"

#include <algorithm>
#include <set>

namespace zifran::standin {

namespace {

// gpg's own verdicts: full and ultimate validity count as certified.
bool certified(char validity)
{
    return validity == 'f' || validity == 'u';
}

// The validity gpg gives the keys with the PGP trust model, the directory's
// trust database brought up to date first; the user's own keys count as
// ultimately trusted even where their ownertrust was never set (imported).
std::set<std::string> validByTrust(Session& session, const std::string& ring, const std::vector<const RingKey*>& keys,
                                   const std::vector<Key>& secret)
{
    std::vector<std::string> args{"--with-colons", "--fixed-list-mode", "--with-fingerprint", "--trust-model", "pgp",
                                  "--auto-check-trustdb", "--quiet"};
    for (const Key& s : secret)
        args.insert(args.end(), {"--trusted-key", s.keyId});
    args.insert(args.end(), {"--list-keys", "--"});
    for (const RingKey* k : keys)
        args.push_back(k->key.fingerprint);
    const GpgResult result = session.gpg().run(ring, args, {}, true);
    std::set<std::string> valid;
    if (result.exitCode != 0 || result.interrupted)
        return valid;
    for (const Key& k : ParseColonListing(result.output))
        if (certified(k.validity))
            valid.insert(k.fingerprint);
    return valid;
}

} // namespace

bool ConfirmUncertifiedKeys(Session& session, const std::string& ring, const std::vector<RingKey>& keys)
{
    const std::vector<Key> secret = session.gpg().listSecretKeys();
    std::vector<const RingKey*> others;
    for (const RingKey& k : keys)
        if (std::none_of(secret.begin(), secret.end(), [&](const Key& s) { return s.keyId == k.key.keyId; }))
            others.push_back(&k);
    if (others.empty())
        return true;
    const std::set<std::string> valid = validByTrust(session, ring, others, secret);
    const PgpConfig& config = session.config();
    for (const RingKey* k : others) {
        if (valid.count(k->key.fingerprint))
            continue;
        const std::string userId = k->key.userIds.empty() ? std::string() : k->key.userIds.front().text;
        session.talk().say(Msg::KeyNotCertified, {KeySummary(k->key), ShownUserId(userId)});
        const bool yes = config.force ? (session.talk().say(Msg::ForcedYes), true)
                         : config.batchMode ? false
                                            : session.talk().askYesNo(Msg::AskUseUncertified);
        if (!yes) {
            session.talk().say(Msg::NoOutputWritten);
            return false;
        }
    }
    return true;
}

} // namespace zifran::standin
