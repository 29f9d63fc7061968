#include "tools/pgp/certification.h"

#include "platform/file_system.h"
#include "tools/pgp/ring_bytes.h"
#include "tools/pgp/crypt_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// gpg's default max-cert-depth (the stand-in runs it without options).
constexpr int kMaxCertDepth = 5;

// gpg's own verdicts: full and ultimate validity count as certified.
bool certified(char validity)
{
    return validity == 'f' || validity == 'u';
}

// The keys through which gpg could find the recipients valid: their signers
// that are roots of trust (the user's own keys, keys of ultimate ownertrust)
// or introducers (ownertrust marginal or more), and those introducers'
// signers in turn, up to gpg's depth. Only the signatures' issuer IDs are
// read here, which a forged signature also has: a key outside this set cannot
// help, a key inside it still needs gpg's check. Empty when no root is met.
std::vector<RingKey> trustPaths(Session& session, int ringFd, const std::vector<const RingKey*>& recipients,
                                const std::set<std::string>& own)
{
    const TrustFlags* trust = session.rings().options().trust;
    std::set<std::string> seen;
    std::set<std::string> wanted;
    auto signersOf = [&](const RingKey& k) {
        seen.insert(k.keyIds.begin(), k.keyIds.end());
        for (const std::string& id : k.issuers)
            if (!seen.count(id))
                wanted.insert(id);
    };
    for (const RingKey* k : recipients)
        signersOf(*k);
    std::vector<RingKey> path;
    bool rootMet = false;
    for (int depth = 0; depth < kMaxCertDepth && !wanted.empty(); ++depth) {
        std::set<std::string> ids;
        ids.swap(wanted);
        for (RingKey& k : KeysWithIds(session, ringFd, ids)) {
            if (std::any_of(path.begin(), path.end(), [&](const RingKey& p) { return p.offset == k.offset; }))
                continue;
            const char owner = trust ? trust->ownerTrust(TrustDbFingerprint(k.key.fingerprint)) : '-';
            if (own.count(k.key.keyId) || owner == 'u') {
                rootMet = true;
                seen.insert(k.keyIds.begin(), k.keyIds.end());
                path.push_back(std::move(k));
            } else if (owner == 'm' || owner == 'f') {
                signersOf(k);
                path.push_back(std::move(k));
            }
        }
    }
    if (!rootMet)
        path.clear();
    return path;
}

// A directory of its own for gpg's judgement: a copy of the trust database,
// which gpg brings up to date for the few keys it is shown (the directory's
// stays as it is), and the ring of those keys, which gpg rewrites for its
// signature cache.
class JudgeDir {
public:
    JudgeDir(const std::string& trustDb, int ringCopy)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/zifran-trust-XXXXXX";
        fs::forgetListings();
        if (!::mkdtemp(name.data()))
            return;
        m_dir = name;
        std::string ring;
        char buf[65536];
        ssize_t n;
        while ((n = ::pread(ringCopy, buf, sizeof buf, static_cast<off_t>(ring.size()))) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            ring.append(buf, static_cast<std::size_t>(n));
        }
        if (!write(m_dir + "/ring.pgp", ring))
            return;
        if (const std::optional<std::string> bytes = fs::readFile(trustDb);
            bytes && !write(m_dir + "/trustdb.gpg", *bytes))
            return;
        m_ready = true;
    }
    ~JudgeDir()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    JudgeDir(const JudgeDir&) = delete;
    JudgeDir& operator=(const JudgeDir&) = delete;
    // False when the copies could not be made.
    bool ready() const { return m_ready; }
    std::string trustDb() const { return m_dir + "/trustdb.gpg"; }
    std::string ring() const { return m_dir + "/ring.pgp"; }

private:
    static bool write(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return static_cast<bool>(out.flush());
    }
    std::string m_dir;
    bool m_ready = false;
};

// The validity gpg gives the recipients with the PGP trust model, judged on
// a ring of the recipients and their trust paths only, with a copy of the
// directory's trust database (its ownertrust) brought up to date for that
// ring; the user's own keys count as ultimately trusted even where their
// ownertrust was never set (imported).
std::set<std::string> validByTrust(Session& session, int ringFd, const std::vector<const RingKey*>& recipients,
                                   const std::vector<RingKey>& path, const std::set<std::string>& own)
{
    std::set<std::string> valid;
    std::vector<BlockExtent> blocks;
    std::set<std::string> revokers;
    for (const RingKey* k : recipients) {
        blocks.push_back(ExtentOf(*k));
        revokers.insert(k->revokers.begin(), k->revokers.end());
    }
    for (const RingKey& k : path) {
        blocks.push_back(ExtentOf(k));
        revokers.insert(k.revokers.begin(), k.revokers.end());
    }
    // A designated revoker's key must be there for gpg to see the revocation.
    if (!revokers.empty()) {
        RingScanner scanner(ringFd, session.rings().options());
        for (const auto& [fingerprint, extent] : FindFingerprints(scanner, revokers))
            blocks.push_back(extent);
    }
    const int copy = CopyKeyBlocks(ringFd, blocks);
    if (copy < 0)
        return valid;
    const std::string trustDb =
        session.gpg().gnupg2() ? session.gpg().gnupg2Home() + "/trustdb.gpg" : session.files().pgpDir() + "trustdb.gpg";
    const JudgeDir judge(trustDb, copy);
    ::close(copy);
    if (!judge.ready())
        return valid;
    // Both files are this run's alone: no locks.
    std::vector<std::string> base{"--lock-never", "--trust-model", "pgp", "--trustdb-name", judge.trustDb()};
    // Only own keys in the ring copy: gpg would warn about the others.
    for (const RingKey& k : path)
        if (own.count(k.key.keyId))
            base.insert(base.end(), {"--trusted-key", k.key.keyId});
    std::vector<std::string> check = base;
    check.push_back("--check-trustdb");
    // gpg reports the check (a new trust database, the counts per depth): not for the user.
    const int quiet = ::memfd_create("gpg-trust-check", MFD_CLOEXEC);
    const GpgResult checked = session.gpg().run(judge.ring(), check, {}, true, -1, -1, -1, quiet);
    if (quiet >= 0)
        ::close(quiet);
    if (checked.exitCode != 0 || checked.interrupted)
        return valid;
    std::vector<std::string> list = base;
    list.insert(list.end(),
                {"--with-colons", "--fixed-list-mode", "--with-fingerprint", "--quiet", "--list-keys", "--"});
    for (const RingKey* k : recipients)
        list.push_back(k->key.fingerprint);
    const GpgResult result = session.gpg().run(judge.ring(), list, {}, true);
    if (result.exitCode != 0 || result.interrupted)
        return valid;
    for (const Key& k : ParseColonListing(result.output))
        if (certified(k.validity))
            valid.insert(k.fingerprint);
    return valid;
}

} // namespace

std::set<std::string> UncertifiedKeys(Session& session, int ringFd, const std::vector<RingKey>& keys)
{
    const std::set<std::string> own = session.gpg().ownKeyIds();
    std::vector<const RingKey*> others;
    for (const RingKey& k : keys)
        if (!own.count(k.key.keyId))
            others.push_back(&k);
    std::set<std::string> uncertified;
    if (others.empty())
        return uncertified;
    const std::vector<RingKey> path = trustPaths(session, ringFd, others, own);
    const std::set<std::string> valid =
        path.empty() ? std::set<std::string>{} : validByTrust(session, ringFd, others, path, own);
    for (const RingKey* k : others)
        if (!valid.count(k->key.fingerprint))
            uncertified.insert(k->key.fingerprint);
    return uncertified;
}

bool UseUncertifiedKey(Session& session)
{
    const PgpConfig& config = session.config();
    const bool yes = config.force       ? (session.talk().say(Msg::ForcedYes), true)
                     : config.batchMode ? false
                                        : session.talk().askYesNo(Msg::AskUseUncertified);
    if (!yes)
        session.talk().say(Msg::NoOutputWritten);
    return yes;
}

} // namespace zifran::standin
