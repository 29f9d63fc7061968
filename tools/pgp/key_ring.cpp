/*
 * Reads binary key rings into the same Key records that a gpg listing gives. For each raw block,
 * ReadKeyBlock turns the packets into nodes, has MergeKeyBlock work out their state, puts the main
 * IDs in front and then fills in the RingKey; a block that cannot be read yields a RingDamage
 * instead. ParseKeyRing does this for a whole ring and answers questions about designated revokers
 * by searching the same bytes through RevokerLookup. SecretKeyIds and PublicKeyIds take a shorter
 * way: they walk the packet headers themselves and collect key IDs only.
 */
#include "tools/pgp/key_ring.h"

#include "tools/pgp/ring_bytes.h"
#include "tools/pgp/ring_merge.h"
#include "tools/pgp/ring_packets.h"

#include <algorithm>

namespace zifran::standin {

using namespace ring;

namespace {

// gpg1's cached verdict on a signature: a ring trust packet right after it.
void applyRingTrust(std::string_view body, SigPacket& sig)
{
    // Bit 1 says that a verdict is stored and bit 2 what it was: the bytes 00 03 mean checked and
    // good, 00 01 checked and bad, while 00 02 holds no verdict and is ignored.
    if (body.size() == 2 && body[0] == 0 && !(U8(body[1]) & 0x80) && (U8(body[1]) & 1)) {
        sig.cached = true;
        sig.cachedValid = U8(body[1]) & 2;
    }
}

// The packets of the block that gpg1 keeps in its key block, as merge
// nodes; nullopt, with damage set, for a packet gpg1 cannot read.
std::optional<std::vector<Node>> readNodes(const RawKeyBlock& block, std::uint32_t now, RingDamage& damage)
{
    std::vector<Node> nodes;
    nodes.reserve(block.packets.size());
    // True while nodes.back() is a signature that has not yet had its trust packet. Skipped
    // packets leave it alone, since they add no node.
    bool lastIsSignature = false;
    for (const RingPacket& p : block.packets) {
        const std::string_view body = block.body(p);
        // One bad packet gives up the whole block, with the packet's own offset as the place of
        // the damage.
        auto bad = [&] {
            damage = RingDamage{p.offset, RingProblem::BadPacket, 0};
            return std::nullopt;
        };
        Node n;
        n.offset = p.offset;
        switch (p.tag) {
        case kPublicKey:
        case kPublicSubkey: {
            std::optional<KeyPacket> key = ParseKeyPacket(body);
            if (!key)
                return bad();
            n.type = p.tag == kPublicKey ? NodeType::PublicKey : NodeType::Subkey;
            n.key = std::move(*key);
            break;
        }
        case kUserId:
            if (p.length > 2048)
                return bad();
            n.type = NodeType::UserId;
            n.text = body;
            break;
        case kAttribute: n.type = NodeType::Attribute; break;
        case kSignature: {
            std::optional<SigPacket> sig = ParseSignature(body, now);
            if (!sig)
                return bad();
            n.type = NodeType::Signature;
            n.sig = *sig;
            break;
        }
        case kRingTrust:
            if (lastIsSignature && p.loaded)
                applyRingTrust(body, nodes.back().sig);
            // PGP 2.6 keeps a key's disabled flag (0x20) in the trust byte after it.
            if (p.loaded && nodes.size() == 1 && nodes[0].type == NodeType::PublicKey && body.size() == 1 &&
                (U8(body[0]) & 0x20))
                nodes[0].pgp2Disabled = true;
            // A second trust packet in a row must not overwrite the verdict of the first.
            lastIsSignature = false;
            continue;
        case kMarker:
            if (body != "PGP")
                return bad();
            continue; // read, but not kept in the key block
        case 1:
        case 3:
        case 4:
        case 16:
        case 19:
        case 61:
        case 63: continue; // message parts and comments: gpg1 passes over them
        case kCompressed:
        case 9:
        case 11:
        case 18: return bad(); // their data would be read as packets
        default: continue;     // unknown packets are passed over, as gpg1 does
        }
        lastIsSignature = n.type == NodeType::Signature;
        nodes.push_back(std::move(n));
    }
    // Later steps take nodes[0] as the primary key without checking, so a block that is empty or
    // starts with something else is refused here.
    if (nodes.empty() || nodes[0].type != NodeType::PublicKey) {
        damage = RingDamage{block.offset, RingProblem::BadPacket, 0};
        return std::nullopt;
    }
    return nodes;
}

// The trust data is asked with 20 bytes, so the 16-byte MD5 fingerprint of an old key gets four
// zero bytes at its end. The fingerprint that is listed stays unpadded.
std::string paddedFingerprint(const std::string& raw)
{
    std::string f = raw;
    f.resize(20, '\0');
    return f;
}

// The primary key's fields of the listing.
void describePrimaryKey(const std::vector<Node>& nodes, const ReadOptions& options, Key& key)
{
    const Node& pk = nodes[0];
    const std::string fingerprint = paddedFingerprint(pk.key.fingerprint);
    key.bits = pk.key.bits;
    key.curve = pk.key.curve;
    key.keyId = KeyIdHex(pk.key.keyId);
    key.created = pk.key.created;
    key.expires = pk.expires;
    key.fingerprint = Hex(pk.key.fingerprint);
    // The order ranks the states: an invalid key is 'i' even if it is also revoked or expired, and
    // the trust value counts only for a key with none of these. Without trust data the key shows
    // '-'.
    if (!pk.valid)
        key.validity = 'i';
    else if (pk.revoked)
        key.validity = 'r';
    else if (pk.hasExpired)
        key.validity = 'e';
    else
        key.validity = options.trust ? options.trust->validity(fingerprint) : '-';
    key.capabilities = Capabilities(nodes, pk.pgp2Disabled || (options.trust && options.trust->disabled(fingerprint)));
}

Signature listedSignature(const SigPacket& s)
{
    Signature sig;
    const int c = s.cls;
    // Masking the two low bits takes in the four certification classes 0x10 to 0x13: 0x13 & ~3 is
    // 0x10. 0x18 binds a subkey, 0x1f is made directly on a key, and 0x20, 0x28 and 0x30 revoke a
    // key, a subkey and a certification.
    const bool listed = c == 0x20 || c == 0x28 || c == 0x30 || (c & ~3) == 0x10 || c == 0x18 || c == 0x1f;
    // Other classes are listed by gpg1 without signer or date.
    if (listed) {
        sig.keyId = KeyIdHex(s.issuer);
        sig.created = s.created;
        sig.revocation = c == 0x20 || c == 0x28 || c == 0x30;
    }
    sig.digestAlgo = s.digestAlgo;
    return sig;
}

RingSubkey listedSubkey(const Node& n, char primaryValidity)
{
    RingSubkey sub;
    sub.keyId = KeyIdHex(n.key.keyId);
    sub.created = n.key.created;
    sub.expires = n.expires;
    // The subkey's own revocation or expiry comes first; otherwise it shares the primary key's
    // state, so a sound subkey of a revoked key shows 'r'.
    sub.validity = n.revoked ? 'r' : n.hasExpired ? 'e' : primaryValidity;
    // Letters and bits are paired by index, and their order is the order of the letters in the
    // result: encrypt and sign give "es".
    const char letters[] = {'e', 's', 'c', 'a'};
    const unsigned bits[] = {kUseEncrypt, kUseSign, kUseCertify, kUseAuth};
    for (int i = 0; i < 4; ++i)
        if (n.usage & bits[i])
            sub.capabilities += letters[i];
    return sub;
}

// Key IDs, user IDs and subkeys with their signatures, and the signers, in listing order.
void listPackets(const std::vector<Node>& nodes, RingKey& out)
{
    // At most one of current and subkey is set, and it names the owner of the signatures that
    // follow. Both point at the last element of a growing vector, so they must be set anew after
    // each push_back, which may move the elements.
    UserId* current = nullptr;
    RingSubkey* subkey = nullptr;
    for (const Node& n : nodes) {
        switch (n.type) {
        case NodeType::PublicKey:
        case NodeType::Subkey:
            out.keyIds.push_back(KeyIdHex(n.key.keyId));
            out.fingerprints.push_back(Hex(n.key.fingerprint));
            current = nullptr;
            subkey = nullptr;
            if (n.type == NodeType::Subkey) {
                out.key.subkeyIds.push_back(KeyIdHex(n.key.keyId));
                // Needs out.key.validity, so describePrimaryKey must have run before.
                out.subkeys.push_back(listedSubkey(n, out.key.validity));
                // hasExpired serves as a flag and as the date itself. With expired encryption
                // subkeys of dates 1000 and 2000 the key gets 2000; revoked or invalid ones do not
                // count.
                if (n.hasExpired && !n.revoked && n.valid && (n.usage & kUseEncrypt))
                    out.key.encryptionExpired = std::max<std::int64_t>(out.key.encryptionExpired, n.hasExpired);
                subkey = &out.subkeys.back();
            }
            break;
        case NodeType::UserId:
            out.key.userIds.push_back({std::string(n.text), {}});
            current = &out.key.userIds.back();
            subkey = nullptr;
            // The first user ID marked as primary wins; later marks are ignored.
            if (n.uidPrimary && !out.primaryUserId)
                out.primaryUserId = std::string(n.text);
            break;
        case NodeType::Attribute:
            current = nullptr;
            subkey = nullptr;
            break;
        case NodeType::Signature:
            // Noted for every signature, also for those on the key itself or on a photo ID, which
            // are listed nowhere else.
            out.issuers.push_back(KeyIdHex(n.sig.issuer));
            if (current)
                current->signatures.push_back(listedSignature(n.sig));
            else if (subkey)
                subkey->signatures.push_back(listedSignature(n.sig));
            break;
        }
    }
    // unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(out.issuers.begin(), out.issuers.end());
    out.issuers.erase(std::unique(out.issuers.begin(), out.issuers.end()), out.issuers.end());
}

} // namespace

std::optional<RingKey> ReadKeyBlock(const RawKeyBlock& block, const ReadOptions& options, RingDamage& damage)
{
    // OpenPGP dates are 32-bit seconds, so the clock is brought to the same width.
    const std::uint32_t now = static_cast<std::uint32_t>(options.now);
    std::optional<std::vector<Node>> nodes;
    if (block.unusable)
        damage = *block.unusable;
    else
        nodes = readNodes(block, now, damage);
    if (!nodes) {
        damage.blockOffset = block.offset;
        // The primary key can often still be read when a later packet is bad, and then the damage
        // report can name the key.
        if (const std::optional<PrimaryIds> ids = ReadPrimaryIds(block))
            damage.keyId = ids->keyId;
        return std::nullopt;
    }
    // readNodes leaves validity, revocation and expiry unset, so the merge has to come before
    // anything that describes the nodes.
    MergeOutcome merged = MergeKeyBlock(*nodes, now, options.modernAlgorithms, options.revokerInRing);
    // gpg1 lists the primary photo ID, then the primary user ID, first.
    MoveToFront(*nodes, NodeType::Attribute);
    MoveToFront(*nodes, NodeType::UserId);

    RingKey out;
    out.offset = block.offset;
    out.end = block.end;
    describePrimaryKey(*nodes, options, out.key);
    out.revokers = std::move(merged.revokers);
    out.designatedRevocations = std::move(merged.designated);
    listPackets(*nodes, out);
    return out;
}

// Stops before the merge: true means that the packets can be read, not that the key is valid.
bool BlockReadable(const RawKeyBlock& block)
{
    RingDamage damage;
    return !block.unusable && readNodes(block, 0, damage);
}

// Looks at the first packet only, so it also works on blocks that ReadKeyBlock refuses further on.
std::optional<PrimaryIds> ReadPrimaryIds(const RawKeyBlock& block)
{
    if (block.packets.empty() || block.packets[0].tag != kPublicKey)
        return std::nullopt;
    const std::optional<KeyPacket> key = ParseKeyPacket(block.body(block.packets[0]));
    if (!key)
        return std::nullopt;
    return PrimaryIds{KeyIdHex(key->keyId), Hex(key->fingerprint)};
}

// Keeps the order of the block and any duplicates, and reads no other packet. The views last only
// as long as the data behind the block.
std::vector<std::string_view> UserIdTexts(const RawKeyBlock& block)
{
    std::vector<std::string_view> texts;
    for (const RingPacket& p : block.packets)
        if (p.tag == kUserId)
            texts.push_back(block.body(p));
    return texts;
}

// Tells whether the ring has a readable block whose primary key has this ID; subkeys do not count.
// Answers are remembered, false ones too, so each ID costs at most one pass over the ring.
bool RevokerLookup::operator()(const std::string& keyId)
{
    for (const auto& [id, found] : m_known)
        if (id == keyId)
            return found;
    // Bounds the work a ring naming many revokers can cause: past the limit, an ID not yet known
    // is reported as absent without a search.
    if (m_known.size() >= kMaxReadings)
        return false;
    std::optional<KeyRingReader> ring;
    if (m_fd >= 0)
        ring.emplace(m_fd);
    else
        ring.emplace(m_bytes);
    bool found = false;
    RawKeyBlock block;
    // A block left out as unreadable holds no key for the ring's readers.
    while (!found && ring->next(block))
        if (const std::optional<PrimaryIds> ids = ReadPrimaryIds(block); ids && ids->keyId == keyId)
            found = BlockReadable(block);
    m_known.emplace_back(keyId, found);
    return found;
}

std::optional<RingKey> ReadKeyBlockInRing(const RawKeyBlock& block, const ReadOptions& options, RingDamage& damage,
                                          const std::function<bool(const std::string&)>& revokerInRing)
{
    std::optional<RingKey> key = ReadKeyBlock(block, options, damage);
    // Searching the ring for a revoker is costly, so the block is first read without it and read
    // again only when it holds designated revocations. A lookup already given by the caller is
    // respected, and its options are not changed.
    if (key && !key->designatedRevocations.empty() && !options.revokerInRing) {
        ReadOptions again = options;
        again.revokerInRing = revokerInRing;
        key = ReadKeyBlock(block, again, damage);
    }
    return key;
}

ParsedRing ParseKeyRing(std::string_view bytes, const ReadOptions& options)
{
    ParsedRing ring;
    KeyRingReader reader(bytes);
    RawKeyBlock block;
    RevokerLookup lookup(bytes);
    // The lambda refers to lookup. Passing lookup itself would copy it into the std::function, and
    // the answers remembered for one block would be lost to the next.
    const auto inRing = [&](const std::string& keyId) { return lookup(keyId); };
    while (reader.next(block)) {
        RingDamage damage;
        std::optional<RingKey> key = ReadKeyBlockInRing(block, options, damage, inRing);
        if (key)
            ring.keys.push_back(std::move(*key));
        else
            ring.skipped.push_back(std::move(damage));
    }
    ring.damage = reader.damage();
    return ring;
}

} // namespace zifran::standin

namespace zifran::standin {

namespace {

// Walks the packets by their headers and stops at the first one it cannot measure, returning the
// IDs found so far. A key packet that does not parse is passed over and the walk goes on.
std::set<std::string> keyIdsOf(std::string_view bytes, std::uint8_t keyTag, std::uint8_t subkeyTag, bool withSubkeys)
{
    std::set<std::string> ids;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t ctb = U8(bytes[at]);
        if (!(ctb & 0x80))
            break;
        std::uint8_t tag = 0;
        std::size_t length = 0, header = 0;
        const std::size_t left = bytes.size() - at;
        if (ctb & 0x40) {
            tag = ctb & 0x3f;
            if (left < 2)
                break;
            const std::uint8_t c = U8(bytes[at + 1]);
            if (c < 192) {
                length = c;
                header = 2;
            } else if (c < 224 && left >= 3) {
                // Two-byte lengths carry on where one byte ends: 193 followed by 10 is (1 << 8) +
                // 10 + 192 = 458.
                length = ((c - 192u) << 8) + U8(bytes[at + 2]) + 192u;
                header = 3;
            } else if (c == 255 && left >= 6) {
                length = Be32(bytes.substr(at + 2));
                header = 6;
            } else {
                // First bytes 224 to 254 announce partial lengths, which are not followed; a
                // header cut short ends here too.
                break;
            }
        } else {
            tag = (ctb >> 2) & 0xf;
            // The low two bits give 1, 2 or 4 length bytes; 3 means a length left open, so the
            // next packet cannot be found. For 0x99 the tag is 6 and two length bytes follow.
            const std::size_t n = std::size_t(1) << (ctb & 3);
            if ((ctb & 3) == 3 || left < 1 + n)
                break;
            for (std::size_t i = 0; i < n; ++i)
                length = length << 8 | U8(bytes[at + 1 + i]);
            header = 1 + n;
        }
        // The checks above ensure left >= header, so the subtraction cannot wrap, and a huge
        // length is caught before it is added to at.
        if (length > left - header)
            break;
        // A secret key packet begins with the public key's fields.
        if (tag == keyTag || (withSubkeys && tag == subkeyTag))
            if (const std::optional<ring::KeyPacket> key = ring::ParseKeyPacket(bytes.substr(at + header, length)))
                ids.insert(KeyIdHex(key->keyId));
        at += header + length;
    }
    return ids;
}

} // namespace

std::set<std::string> SecretKeyIds(std::string_view bytes, bool withSubkeys)
{
    return keyIdsOf(bytes, kSecretKey, kSecretSubkey, withSubkeys);
}

std::set<std::string> PublicKeyIds(std::string_view bytes, bool withSubkeys)
{
    return keyIdsOf(bytes, kPublicKey, kPublicSubkey, withSubkeys);
}

} // namespace zifran::standin
