/*
 * Works out, from the self-signatures of one key block, whether its keys are valid, revoked or
 * expired, what they may be used for and which user ID is primary. MergeKeyBlock hands the node
 * list to a Merge, whose run() finds where user IDs and subkeys begin, settles the primary key,
 * then each subkey, and last spreads the primary key's bad verdicts over the subkeys. The results
 * are written into the nodes themselves, where Capabilities and MoveToFront read them, so both
 * belong after the merge. No signature is verified cryptographically here.
 */
#include "tools/pgp/ring_merge.h"

#include "tools/pgp/ring_bytes.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace zifran::standin::ring {

namespace {

bool digestKnown(int algo)
{
    return algo == 2 || algo == 3 || (algo >= 8 && algo <= 11); // gpg1 refuses MD5
}

// Would gpg1 accept this (genuine) signature by the primary key? Everything
// short of the cryptography: its cached verdict, the algorithms it can
// verify, the times it insists on, critical parts it does not know.
bool selfSignatureHolds(const KeyPacket& pk, const SigPacket& sig, std::uint32_t now, bool modern)
{
    if (pk.version == 4 && pk.algo == 16)
        return false; // an encryption-only Elgamal key signs nothing
    // Tested ahead of the cached verdict, so a signature dated before its key, or a key dated in
    // the future, fails even if it was cached as good. Equal times pass.
    if (pk.created > sig.created || pk.created > now)
        return false;
    if (sig.cached)
        return sig.cachedValid;
    // The stand-in lets gpg1 take MD5 from PGP 2.6's keys only.
    const bool pgp2 = pk.version == 3 && sig.version == 3 && sig.digestAlgo == 1;
    if (!digestKnown(sig.digestAlgo) && !pgp2)
        return false;
    // The three RSA numbers are interchangeable: a key of algorithm 1 takes a signature of
    // algorithm 3. The elliptic-curve test below wants the same number on both sides.
    const bool rsa = IsRsa(pk.algo) && IsRsa(sig.pkAlgo);
    const bool dsa = pk.algo == 17 && sig.pkAlgo == 17;
    const bool ecc = modern && (pk.algo == 19 || pk.algo == 22) && sig.pkAlgo == pk.algo;
    return (rsa || dsa || ecc) && !sig.unknownCritical;
}

// Length decides first and bytes only between equal lengths, so "zz" sorts before "abc". Ties
// between user IDs in choosePrimaryUserId are settled by this order.
int compareUserIds(const Node& a, const Node& b)
{
    if (a.text.size() != b.text.size())
        return a.text.size() < b.text.size() ? -1 : 1;
    return std::memcmp(a.text.data(), b.text.data(), a.text.size());
}

// The state of one merge. It refers to the caller's nodes and callback, so both must outlive it.
// The list must hold at least the primary key, at index 0; no node is added or removed, which
// keeps the stored indexes good.
struct Merge {
    Merge(std::vector<Node>& n, std::uint32_t at, bool modernAlgorithms,
          const std::function<bool(const std::string&)>& inRing)
        : nodes(n), now(at), modern(modernAlgorithms), revokerInRing(inRing)
    {
    }

    std::vector<Node>& nodes;
    std::uint32_t now;
    bool modern;
    const std::function<bool(const std::string&)>& revokerInRing;
    std::vector<std::string> designated;
    std::size_t firstUid = 0;    // first user ID or photo ID, or end
    std::size_t firstSubkey = 0; // first subkey, or end
    bool revoked = false;
    std::vector<std::string> revokers;

    void fixupUserId(Node& uid, const SigPacket& sig, std::uint32_t keyCreated)
    {
        // Zero means "not self-signed" to newestOfUserIds and choosePrimaryUserId. Clearing the
        // date first leaves a user ID that way when its latest self-signature is a revocation
        // (0x30) or has expired.
        uid.uidCreated = 0;
        if (sig.cls == 0x30)
            return;
        if (sig.expired)
            return;
        uid.uidCreated = sig.created;
        uid.helpUsage = KeyUsage(sig);
        const std::uint32_t e = KeyExpiry(sig);
        // The subpacket counts seconds from the key's creation: a key created at 1000 with 500
        // here expires at 1500. Zero stays zero, for no expiry.
        uid.helpExpire = e ? keyCreated + e : 0;
        uid.uidPrimary = 0;
        // Reading byte 0 needs no length check, since a look-up of this type fails unless the data
        // is exactly one byte. 2 records the owner's own mark; choosePrimaryUserId sets 1 where it
        // picks one itself.
        if (const auto p = FindSubpacket(sig.hashed, kSubPrimaryUid); p && U8((*p)[0]))
            uid.uidPrimary = 2;
    }

    bool holdsAsSelfSignature(const Node& n) const
    {
        return n.type == NodeType::Signature && n.sig.issuer == nodes[0].key.keyId &&
               selfSignatureHolds(nodes[0].key, n.sig, now, modern);
    }

    // Direct signatures on the key, before the first user ID: revocations,
    // designated revokers, and the latest key signature that holds.
    std::optional<std::size_t> directSignatures()
    {
        // Holds an index and not a copy, for primary() to read usage and expiry from. A revocation
        // counts whatever its date and is not undone by a later key signature.
        std::optional<std::size_t> latest;
        std::uint32_t sigdate = 0;
        for (std::size_t k = 0; k < firstUid; ++k) {
            const Node& n = nodes[k];
            if (!holdsAsSelfSignature(n))
                continue;
            if (n.sig.cls == 0x20) {
                revoked = true;
            } else if (n.sig.cls == 0x1f) {
                // WalkSubpackets keeps its place in seq, so each round goes on after the last
                // match and one signature can name several revokers.
                int seq = 0;
                std::string_view data;
                while (WalkSubpackets(n.sig.hashed, kSubRevocationKey, &data, &seq) == Walk::Found)
                    if (data.size() == 22 && (U8(data[0]) & 0x80))
                        revokers.push_back(Hex(data.substr(2, 20)));
                // With >= the later packet wins between equal dates. Expired signatures are passed
                // over here, though the revokers they name were already collected above.
                if (n.sig.created >= sigdate && !n.sig.expired) {
                    sigdate = n.sig.created;
                    latest = k;
                }
            }
        }
        return latest;
    }

    // Revocations by a key the owner named as revoker, when gpg1 would find it.
    void designatedRevocations()
    {
        // Needs the revokers that directSignatures collects, so it must run after it. The loop
        // ends at the first revocation that counts.
        const std::uint64_t kid = nodes[0].key.keyId;
        for (std::size_t k = 0; k < firstUid && !revoked && !revokers.empty(); ++k) {
            const Node& n = nodes[k];
            if (n.type != NodeType::Signature || n.sig.cls != 0x20 || n.sig.issuer == kid)
                continue;
            // A 40-digit fingerprint ends in the 16 digits of the long key ID, hence substr(24). A
            // revocation by a key the owner did not name is passed over.
            const std::string issuer = KeyIdHex(n.sig.issuer);
            if (std::none_of(revokers.begin(), revokers.end(),
                             [&](const std::string& f) { return f.size() == 40 && f.substr(24) == issuer; }))
                continue;
            if (revokerInRing)
                revoked = revokerInRing(issuer);
            else
                designated.push_back(issuer);
        }
    }

    // The latest self-signature of each user ID gives it its date, usage and
    // expiry, and makes the key valid.
    void userIdSelfSignatures()
    {
        Node& pk = nodes[0];
        std::size_t uidnode = 0, signode = 0;
        bool haveUid = false, haveSig = false;
        std::uint32_t sigdate = 0;
        // Runs when the next user ID begins and once more after the loop, because a user ID's
        // latest signature is known only when all of its signatures have been seen.
        auto fixup = [&] {
            if (haveUid && haveSig) {
                fixupUserId(nodes[uidnode], nodes[signode].sig, pk.key.created);
                pk.valid = true;
            }
        };
        for (std::size_t k = 0; k < firstSubkey; ++k) {
            const Node& n = nodes[k];
            if (IsUserIdNode(n)) {
                // Must come before uidnode moves on, or the signature found would be applied to
                // the wrong user ID.
                fixup();
                uidnode = k;
                haveUid = true;
                haveSig = false;
                sigdate = 0;
            } else if (haveUid && holdsAsSelfSignature(n) && ((n.sig.cls & ~3) == 0x10 || n.sig.cls == 0x30) &&
                       n.sig.created >= sigdate) {
                // Masking the low two bits let classes 0x10 to 0x13 through, and 0x30 competes
                // with them by date: a certification newer than a revocation brings the user ID
                // back.
                sigdate = n.sig.created;
                signode = k;
                haveSig = true;
            }
        }
        fixup();
    }

    // What the most recently self-signed user ID gives (0 for none).
    template <typename T>
    T newestOfUserIds(T Node::*field) const
    {
        // User IDs whose field is 0 are passed over, so an older one can supply the value: with
        // dates 300 and 200 and usages 0 and sign, the result is sign. Between equal dates the
        // first in the block wins.
        T value = 0;
        std::uint32_t uiddate = 0;
        for (std::size_t k = 0; k < firstSubkey; ++k)
            if (IsUserIdNode(nodes[k]) && nodes[k].*field && nodes[k].uidCreated > uiddate) {
                value = nodes[k].*field;
                uiddate = nodes[k].uidCreated;
            }
        return value;
    }

    // The order matters: the user IDs' helper fields must be filled before newestOfUserIds reads
    // them, and their dates before choosePrimaryUserId compares them.
    void primary()
    {
        Node& pk = nodes[0];
        std::uint32_t keyExpire = 0;
        bool keyExpireSeen = false;
        unsigned usage = 0;
        // Older keys carry their expiry in the key packet itself, so what the user IDs say about
        // it is not consulted.
        if (pk.key.version < 4) {
            keyExpire = pk.key.maxExpire;
            keyExpireSeen = true;
        }
        const std::optional<std::size_t> direct = directSignatures();
        designatedRevocations();
        if (direct) {
            const SigPacket& sig = nodes[*direct].sig;
            usage = KeyUsage(sig);
            if (const std::uint32_t e = KeyExpiry(sig)) {
                keyExpire = pk.key.created + e;
                keyExpireSeen = true;
            }
            pk.valid = true;
        }
        userIdSelfSignatures();

        // Usage comes from the direct signature, else from the user IDs, else from the algorithm.
        // Flags that were found are cut down to what the algorithm can do, unless AlgorithmUsage
        // does not know it and gives 0.
        if (!usage)
            usage = newestOfUserIds(&Node::helpUsage);
        if (!usage)
            usage = AlgorithmUsage(pk.key.algo);
        else if (const unsigned x = AlgorithmUsage(pk.key.algo))
            usage &= x;
        // A primary key may certify whatever its flags say.
        pk.usage = usage | kUseCertify;

        if (!keyExpireSeen)
            keyExpire = newestOfUserIds(&Node::helpExpire);
        // The key packet's own limit is a ceiling: with maxExpire 5000, a signature giving 7000
        // yields 5000, and so does one giving no expiry.
        if (keyExpire == 0 || (pk.key.maxExpire && keyExpire > pk.key.maxExpire))
            keyExpire = pk.key.maxExpire;
        pk.expires = keyExpire;
        // Holds the expiry date itself as the flag. A key that expires exactly now still counts as
        // live.
        pk.hasExpired = keyExpire >= now ? 0 : keyExpire;

        choosePrimaryUserId();
    }

    // gpg1's primary user ID: the newest marked primary, else the newest
    // self-signed, else the one that sorts last.
    void choosePrimaryUserId()
    {
        // Marked and unmarked user IDs are ranked separately, each by date and then by
        // compareUserIds. The starting date of 0 keeps user IDs without a self-signature out of
        // both rankings.
        std::uint32_t uiddate = 0, uiddate2 = 0;
        std::size_t uidnode = 0, uidnode2 = 0;
        bool have = false, have2 = false;
        for (std::size_t k = 0; k < firstSubkey; ++k) {
            const Node& n = nodes[k];
            if (n.type != NodeType::UserId)
                continue;
            if (n.uidPrimary) {
                if (n.uidCreated > uiddate) {
                    uiddate = n.uidCreated;
                    uidnode = k;
                    have = true;
                } else if (n.uidCreated == uiddate && have && compareUserIds(n, nodes[uidnode]) > 0) {
                    uidnode = k;
                }
            } else {
                if (n.uidCreated > uiddate2) {
                    uiddate2 = n.uidCreated;
                    uidnode2 = k;
                    have2 = true;
                } else if (n.uidCreated == uiddate2 && have2 && compareUserIds(n, nodes[uidnode2]) > 0) {
                    uidnode2 = k;
                }
            }
        }
        if (have) {
            // Several user IDs may be marked primary; only the winner keeps its mark. Photo IDs
            // are left alone.
            for (std::size_t k = 0; k < firstSubkey; ++k)
                if (nodes[k].type == NodeType::UserId && k != uidnode)
                    nodes[k].uidPrimary = 0;
        } else if (have2) {
            nodes[uidnode2].uidPrimary = 1;
        } else {
            // No user ID is self-signed: the one that sorts last, as gpg1 picks it.
            bool any = false;
            // Keeps a running best and takes the mark off the one it replaces. For "bob", "al",
            // "eve": bob is marked, al is shorter and loses, eve sorts after bob and ends up as
            // the only one marked.
            std::size_t best = 0;
            for (std::size_t k = 0; k < firstSubkey; ++k) {
                Node& n = nodes[k];
                if (n.type != NodeType::UserId)
                    continue;
                if (!any) {
                    any = true;
                    best = k;
                    n.uidPrimary = 1;
                } else if (compareUserIds(n, nodes[best]) > 0) {
                    nodes[best].uidPrimary = 0;
                    best = k;
                    n.uidPrimary = 1;
                } else {
                    n.uidPrimary = 0;
                }
            }
        }
    }

    void subkey(std::size_t at)
    {
        const Node& pk = nodes[0];
        Node& sub = nodes[at];
        if (pk.key.version < 4)
            return;
        // A subkey has to earn its validity from a binding signature (0x18) by the primary key.
        // Without one the method returns early and usage and expiry stay as they were.
        sub.valid = false;
        std::size_t signode = 0;
        bool haveSig = false;
        std::uint32_t sigdate = 0;
        for (std::size_t k = at + 1; k < nodes.size() && nodes[k].type != NodeType::Subkey; ++k) {
            const Node& n = nodes[k];
            if (n.type != NodeType::Signature || n.sig.issuer != pk.key.keyId ||
                !selfSignatureHolds(pk.key, n.sig, now, modern))
                continue;
            if (n.sig.cls == 0x28) {
                // Counts whatever its date, and also when no binding signature is found.
                sub.revoked = true;
            } else if (n.sig.cls == 0x18 && n.sig.created >= sigdate && !n.sig.expired) {
                sigdate = n.sig.created;
                signode = k;
                haveSig = true;
            }
        }
        if (!haveSig)
            return;
        const SigPacket& sig = nodes[signode].sig;
        unsigned usage = KeyUsage(sig);
        if (!usage)
            usage = AlgorithmUsage(sub.key.algo);
        else if (const unsigned x = AlgorithmUsage(sub.key.algo))
            usage &= x;
        sub.usage = usage;
        const std::uint32_t e = KeyExpiry(sig);
        // Counted from the subkey's own creation time, not the primary key's.
        const std::uint32_t keyExpire = e ? sub.key.created + e : 0;
        sub.expires = keyExpire;
        sub.hasExpired = keyExpire >= now ? 0 : keyExpire;
        const int a = sub.key.algo;
        // A subkey of any other algorithm stays invalid, though its usage and expiry are already
        // filled in.
        if (!(IsRsa(a) || a == 16 || a == 17 || a == 20 || (modern && IsEcc(a))))
            return;
        sub.valid = true;
    }

    void run()
    {
        // The list's size stands for "none", so loops up to these bounds then cover the whole
        // list. For key, signature, user ID, signature, subkey the bounds become 2 and 4.
        firstUid = nodes.size();
        firstSubkey = nodes.size();
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (IsUserIdNode(nodes[k]) && firstUid == nodes.size())
                firstUid = k;
            if (nodes[k].type == NodeType::Subkey && firstSubkey == nodes.size())
                firstSubkey = k;
        }
        primary();
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].type == NodeType::Subkey)
                subkey(k);
        const Node& pk = nodes[0];
        // Has to follow the subkeys' own merge, which would otherwise overwrite these verdicts. An
        // expired primary key puts its date in each subkey's hasExpired, while the subkey's own
        // expires is kept.
        if (revoked || pk.hasExpired || !pk.valid) {
            const bool valid = pk.valid;
            const std::uint32_t expired = pk.hasExpired;
            for (Node& n : nodes) {
                if (n.type != NodeType::PublicKey && n.type != NodeType::Subkey)
                    continue;
                if (!valid)
                    n.valid = false;
                if (revoked)
                    n.revoked = true;
                if (expired)
                    n.hasExpired = expired;
            }
        }
    }
};

} // namespace

// Expects freshly parsed nodes: the primary key's valid flag and the revoked flags are set here
// but not cleared first, so old values would carry over.
MergeOutcome MergeKeyBlock(std::vector<Node>& nodes, std::uint32_t now, bool modern,
                           const std::function<bool(const std::string&)>& revokerInRing)
{
    Merge merge(nodes, now, modern, revokerInRing);
    merge.run();
    // The first list holds fingerprints, the second long key IDs, where an issuer appears once for
    // each of its revocations.
    return MergeOutcome{std::move(merge.revokers), std::move(merge.designated)};
}

// Small letters give the primary key's own usage, capitals what the usable keys of the block can
// do together. A primary key that signs and certifies, with an encryption subkey, gives "scESC".
std::string Capabilities(const std::vector<Node>& nodes, bool disabled)
{
    std::string out;
    const unsigned use = nodes[0].usage;
    if (use & kUseEncrypt)
        out += 'e';
    bool certified = false;
    if (use & kUseSign) {
        out += "sc";
        certified = true;
    }
    if ((use & kUseCertify) && !certified)
        out += 'c';
    if (use & kUseAuth)
        out += 'a';
    bool enc = false, sign = false, cert = false, auth = false;
    for (const Node& n : nodes) {
        if (n.type != NodeType::PublicKey && n.type != NodeType::Subkey)
            continue;
        // A revoked primary key therefore keeps its small letters but loses the capitals, since
        // the merge has marked its subkeys revoked too.
        if (!n.valid || n.revoked || n.hasExpired)
            continue;
        enc = enc || (n.usage & kUseEncrypt);
        if (n.usage & kUseSign) {
            sign = true;
            // Signing implies certifying for the primary key alone; a signing subkey adds S but
            // not C.
            cert = cert || n.type == NodeType::PublicKey;
        }
        cert = cert || (n.usage & kUseCertify);
        auth = auth || (n.usage & kUseAuth);
    }
    if (enc)
        out += 'E';
    if (sign)
        out += 'S';
    if (cert)
        out += 'C';
    if (auth)
        out += 'A';
    if (disabled)
        out += 'D';
    return out;
}

void MoveToFront(std::vector<Node>& nodes, NodeType type)
{
    const auto isType = [&](const Node& n) { return n.type == type && n.uidPrimary; };
    const auto primary = std::find_if(nodes.begin(), nodes.end(), isType);
    if (primary == nodes.end())
        return;
    // The segment is the user ID with its signatures, so they stay together when moved.
    const auto segmentEnd = std::find_if(primary + 1, nodes.end(),
                                         [](const Node& n) { return IsUserIdNode(n) || n.type == NodeType::Subkey; });
    const auto first = std::find_if(nodes.begin(), nodes.end(), IsUserIdNode);
    // Rotating keeps the order of the rest: key, A, sigA, B, sigB, subkey becomes key, B, sigB, A,
    // sigA, subkey when B is primary.
    if (first != primary)
        std::rotate(first, primary, segmentEnd);
}

} // namespace zifran::standin::ring
