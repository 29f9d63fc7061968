/*
 * Parses the bodies of key and signature packets, accepting and refusing them much as gpg1 does.
 * ParseKeyPacket reads the fixed fields and the key's numbers and derives key ID and fingerprint
 * from them by version. ParseSignature reads through a Cursor and takes dates and issuer from the
 * subpackets that WalkSubpackets finds. A parsed signature keeps its hashed area as a view into
 * the packet body, and KeyUsage and KeyExpiry search that view later, so the body's bytes must
 * outlive the SigPacket.
 */
#include "tools/pgp/ring_packets.h"

#include "tools/pgp/ring_bytes.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <utility>
#include <vector>

namespace zifran::standin::ring {

namespace {

// A number in a packet, as a view into its bytes. The bit count is that of the trimmed value,
// which may be lower than the count stored in the packet.
struct Mpi {
    std::string_view value; // without leading zero bytes
    unsigned bits = 0;
};

// As gpg1's mpi_read within a packet: false where gpg1 rejects the packet.
bool readMpi(std::string_view& rest, Mpi& mpi)
{
    if (rest.size() < 2)
        return false;
    const unsigned bits = unsigned(U8(rest[0])) << 8 | U8(rest[1]);
    if (bits > 16384)
        return false;
    // Rounds up to whole bytes: 9 bits take 2 bytes.
    const std::size_t bytes = (bits + 7) / 8;
    if (rest.size() - 2 < bytes)
        return false;
    std::string_view value = rest.substr(2, bytes);
    rest.remove_prefix(2 + bytes);
    // Trims and recounts, because setV4Ids hashes the normalised form. Bytes 00 41 stored as 16
    // bits become 41 with 7 bits.
    while (!value.empty() && value.front() == 0)
        value.remove_prefix(1);
    unsigned n = static_cast<unsigned>(value.size() * 8);
    // The first byte is not zero here, so the shift reaches the top bit and the loop ends. A zero
    // number stays empty with 0 bits.
    if (!value.empty())
        for (std::uint8_t top = U8(value.front()); !(top & 0x80); top <<= 1)
            --n;
    mpi = {value, n};
    return true;
}

// How many numbers make up a public key. 0 means the layout is not known here, and ParseKeyPacket
// then keeps the rest of the body unparsed.
int publicMpis(int algo)
{
    switch (algo) {
    case 1:
    case 2:
    case 3: return 2;
    case 16:
    case 20: return 3;
    case 17: return 4;
    default: return 0;
    }
}

int signatureMpis(int algo)
{
    switch (algo) {
    case 1:
    case 2:
    case 3: return 1;
    case 16:
    case 17:
    case 20: return 2;
    default: return 0;
    }
}

// The size GnuPG gives an elliptic-curve key (that of its curve, named by
// OID) and, for the curves of 25519, its name.
std::pair<unsigned, std::string_view> curveOf(std::string_view rest)
{
    // The OID is preceded by its length in one byte. A truncated or unknown OID gives size 0, and
    // the key is still accepted.
    if (rest.empty() || rest.size() < 1 + std::size_t(U8(rest[0])))
        return {0, {}};
    using namespace std::string_view_literals;
    const std::string_view oid = rest.substr(1, U8(rest[0]));
    // The sv suffix matters: some of these OIDs contain a zero byte, at which a plain literal
    // turned into a string_view would end.
    static const struct {
        std::string_view oid;
        unsigned bits;
        std::string_view name;
    } kCurves[] = {
        {"\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01"sv, 255, "ed25519"},     // Ed25519
        {"\x2B\x06\x01\x04\x01\x97\x55\x01\x05\x01"sv, 255, "cv25519"}, // Curve25519
        {"\x2A\x86\x48\xCE\x3D\x03\x01\x07"sv, 256, {}},                // NIST P-256
        {"\x2B\x81\x04\x00\x22"sv, 384, {}},                            // NIST P-384
        {"\x2B\x81\x04\x00\x23"sv, 521, {}},                            // NIST P-521
        {"\x2B\x81\x04\x00\x0A"sv, 256, {}},                            // secp256k1
        {"\x2B\x24\x03\x03\x02\x08\x01\x01\x07"sv, 256, {}},            // brainpoolP256r1
        {"\x2B\x24\x03\x03\x02\x08\x01\x01\x0B"sv, 384, {}},            // brainpoolP384r1
        {"\x2B\x24\x03\x03\x02\x08\x01\x01\x0D"sv, 512, {}},            // brainpoolP512r1
    };
    for (const auto& curve : kCurves)
        if (oid == curve.oid)
            return {curve.bits, curve.name};
    return {0, {}};
}

bool canHandleCritical(std::string_view data, int type)
{
    switch (type) {
    case kSubNotation: {
        if (data.size() < 8)
            return false;
        // A notation has four bytes of flags, two of name length, two of value length, then the
        // name from byte 8.
        const std::size_t nameLength = std::size_t(U8(data[4])) << 8 | U8(data[5]);
        const std::string_view name = data.substr(8, nameLength);
        return name == "preferred-email-encoding@pgp.com" || name == "pka-address@gnupg.org";
    }
    case 32:
    case kSubCreated:
    case kSubExpires:
    case kSubKeyExpires:
    case 4:
    case 7:
    case kSubRevocationKey:
    case kSubIssuer:
    case 11:
    case 21:
    case 22:
    case kSubKeyFlags:
    case kSubPrimaryUid:
    case 30:
    case 5:
    case 6:
    case 26:
    case 24: return true;
    default: return false;
    }
}

// gpg1's length rules for the subpacket types it reads; false makes the
// look-up fail as in gpg1.
bool usableSubpacket(std::string_view data, int type)
{
    // Callers rely on these minimums: they read four bytes of a date, eight of an issuer or byte 0
    // of a primary mark without checking again. For a notation the lengths must add up exactly:
    // name 5 and value 3 need 16 bytes.
    const std::size_t n = data.size();
    switch (type) {
    case kSubRevocationKey: return n >= 22;
    case kSubCreated:
    case kSubExpires:
    case kSubKeyExpires: return n >= 4;
    case 32:
    case 4:
    case 7:
    case 29: return n > 0;
    case kSubIssuer: return n >= 8;
    case kSubNotation:
        return n >= 8 &&
               8 + ((std::size_t(U8(data[4])) << 8 | U8(data[5])) + (std::size_t(U8(data[6])) << 8 | U8(data[7]))) == n;
    case kSubPrimaryUid: return n == 1;
    case 5: return n == 2;
    default: return true;
    }
}

// Reads a packet body front to back; a read past its end fails the packet
// (gpg1 would read on into the next packets).
struct Cursor {
    std::string_view rest;
    bool ok = true;
    std::string_view take(std::size_t n)
    {
        // Emptying the rest makes later non-empty reads fail too, so one look at `ok` after a run
        // of reads is enough. Eight zeros cover the fixed-size reads, which take four bytes at
        // most.
        if (rest.size() < n) {
            ok = false;
            rest = {};
            return kZeros.substr(0, n); // callers see zeros and then `ok`
        }
        const std::string_view part = rest.substr(0, n);
        rest.remove_prefix(n);
        return part;
    }
    std::uint8_t byte() { return U8(take(1)[0]); }
    std::uint32_t word() { return Be32(take(4)); }
    static constexpr std::string_view kZeros{"\0\0\0\0\0\0\0\0", 8};
};

// Version 2 and 3: the key ID is the low end of the RSA modulus, the
// fingerprint an MD5 hash of modulus and exponent.
void setV3Ids(KeyPacket& k, const std::vector<Mpi>& mpis)
{
    if (IsRsa(k.algo)) {
        std::uint64_t id = 0;
        const std::string_view modulus = mpis[0].value;
        // Takes the last eight bytes, or the whole modulus when it is shorter.
        for (std::size_t i = modulus.size() > 8 ? modulus.size() - 8 : 0; i < modulus.size(); ++i)
            id = id << 8 | U8(modulus[i]);
        k.keyId = id;
        md5_ctx md5;
        md5_init(&md5);
        md5_update(&md5, mpis[0].value.size(), reinterpret_cast<const std::uint8_t*>(mpis[0].value.data()));
        md5_update(&md5, mpis[1].value.size(), reinterpret_cast<const std::uint8_t*>(mpis[1].value.data()));
        std::uint8_t digest[MD5_DIGEST_SIZE];
        md5_digest(&md5, sizeof digest, digest);
        k.fingerprint.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    } else {
        // Without an RSA modulus there is nothing to derive an ID from, so such keys all share
        // this one and cannot be told apart by it.
        k.keyId = ~std::uint64_t(0);
        k.fingerprint.assign(16, '\0');
    }
}

void setV4Ids(KeyPacket& k, std::string_view created, std::string_view opaque, const std::vector<Mpi>& mpis)
{
    // The fingerprint hashes the packet as gpg1 rebuilds it from the parsed
    // numbers (leading zeros dropped), not the bytes as stored.
    std::string packet;
    packet += static_cast<char>(k.version);
    packet.append(created);
    packet += static_cast<char>(k.algo);
    // For an algorithm whose numbers are not parsed, the stored bytes are hashed as they are.
    if (mpis.empty()) {
        packet.append(opaque);
    } else {
        for (const Mpi& m : mpis) {
            packet += static_cast<char>(m.bits >> 8);
            packet += static_cast<char>(m.bits);
            packet.append(m.value);
        }
    }
    const std::size_t length = packet.size();
    // A version 4 fingerprint is the SHA-1 of 0x99, the two-byte length and the packet body.
    const std::uint8_t head[3] = {0x99, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, sizeof head, head);
    sha1_update(&sha, packet.size(), reinterpret_cast<const std::uint8_t*>(packet.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&sha, sizeof digest, digest);
    k.fingerprint.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    // The key ID is the last eight of the fingerprint's twenty bytes; eight shifts push out
    // whatever keyId held before.
    for (int i = 12; i < 20; ++i)
        k.keyId = k.keyId << 8 | digest[i];
}

} // namespace

bool IsEcc(int algo)
{
    return algo == 18 || algo == 19 || algo == 22;
}

bool IsRsa(int algo)
{
    return algo == 1 || algo == 2 || algo == 3;
}

// What an algorithm can do at all. The merge uses it as the default usage and as a mask on the key
// flags; 0 for an unlisted algorithm, 20 among them, means no mask is applied.
unsigned AlgorithmUsage(int algo)
{
    switch (algo) {
    case 1: return kUseCertify | kUseSign | kUseEncrypt | kUseAuth;
    case 2:
    case 16: return kUseEncrypt;
    case 3: return kUseCertify | kUseSign;
    case 17:
    case 19:
    case 22: return kUseCertify | kUseSign | kUseAuth;
    case 18: return kUseEncrypt;
    default: return 0;
    }
}

std::optional<KeyPacket> ParseKeyPacket(std::string_view body)
{
    KeyPacket k;
    if (body.empty())
        return std::nullopt;
    k.version = U8(body[0]);
    if (k.version != 2 && k.version != 3 && k.version != 4)
        return std::nullopt;
    std::string_view rest = body.substr(1);
    // Covers the fixed fields of each version, at most seven bytes, so they are read below without
    // further checks.
    if (rest.size() < 11)
        return std::nullopt;
    k.created = Be32(rest);
    rest.remove_prefix(4);
    std::uint16_t days = 0;
    if (k.version < 4) {
        // Versions 2 and 3 have a validity in days between date and algorithm: 30 days add 2592000
        // seconds to the creation time. Zero days leave maxExpire unset.
        days = static_cast<std::uint16_t>(U8(rest[0]) << 8 | U8(rest[1]));
        rest.remove_prefix(2);
        if (days)
            k.maxExpire = k.created + days * 86400u;
    }
    k.algo = U8(rest[0]);
    rest.remove_prefix(1);
    const int n = publicMpis(k.algo);
    std::vector<Mpi> mpis(static_cast<std::size_t>(n));
    for (Mpi& m : mpis)
        if (!readMpi(rest, m))
            return std::nullopt;
    // Bytes left over after parsed numbers are ignored; they do not make the packet fail.
    const std::string_view opaque = n == 0 ? rest : std::string_view();
    if (n > 0)
        k.bits = mpis[0].bits;
    else if (IsEcc(k.algo)) {
        const auto [bits, name] = curveOf(rest);
        k.bits = bits;
        k.curve = name;
    }

    if (k.version < 4)
        setV3Ids(k, mpis);
    else
        setV4Ids(k, body.substr(1, 4), opaque, mpis);
    return k;
}

// With a type, finds the next usable subpacket of it. With a negative type, refuses an area
// holding a critical subpacket that cannot be handled, and leaves `found` alone. A walk stops at
// its match, so damage behind it goes unnoticed.
Walk WalkSubpackets(std::string_view area, int type, std::string_view* found, int* seq)
{
    int count = 0;
    // `seq` counts subpackets of all types. If matches lie at places 2 and 5, the first call
    // stores 2 and the next skips two and finds the one at 5.
    const int skip = seq ? *seq : 0;
    while (!area.empty()) {
        std::size_t n = U8(area[0]);
        area.remove_prefix(1);
        if (n == 255) {
            if (area.size() < 4)
                return Walk::Refused;
            n = Be32(area);
            area.remove_prefix(4);
        } else if (n >= 192) {
            if (area.empty())
                return Walk::Refused;
            // Two-byte lengths start at 192: bytes 193 and 10 give 256 + 10 + 192 = 458.
            n = ((n - 192) << 8) + U8(area[0]) + 192;
            area.remove_prefix(1);
        }
        // The length includes the type byte, so 0 cannot be right, and substr(1, n - 1) relies on
        // that.
        if (n == 0 || area.size() < n)
            return Walk::Refused;
        const int t = U8(area[0]) & 0x7f;
        const bool critical = U8(area[0]) & 0x80;
        const std::string_view data = area.substr(1, n - 1);
        if (++count > skip) {
            if (type < 0) {
                if (critical && !canHandleCritical(data, t))
                    return Walk::Refused;
            } else if (t == type) {
                // Ends the search even if a well-formed subpacket of the same type follows.
                if (!usableSubpacket(data, t))
                    return Walk::Refused;
                if (seq)
                    *seq = count;
                *found = data;
                return Walk::Found;
            }
        }
        area.remove_prefix(n);
    }
    return Walk::NotFound;
}

// Refused and NotFound both come back as nullopt, so callers treat a malformed area like a missing
// subpacket.
std::optional<std::string_view> FindSubpacket(std::string_view area, int type)
{
    std::string_view data;
    if (WalkSubpackets(area, type, &data) == Walk::Found)
        return data;
    return std::nullopt;
}

std::optional<SigPacket> ParseSignature(std::string_view body, std::uint32_t now)
{
    SigPacket s;
    // gpg1 takes a packet this short as an empty signature, not as an error.
    if (body.size() < 16)
        return s;
    Cursor in{body};
    s.version = in.byte();
    const bool v4 = s.version == 4;
    if (!v4 && s.version != 2 && s.version != 3)
        return std::nullopt;
    if (!v4)
        in.byte(); // length of the hashed material, always 5
    s.cls = in.byte();
    if (!v4) {
        s.created = in.word();
        // Read in a statement of its own because C++ leaves the operand order of | open; with both
        // reads in one expression the halves could be swapped.
        const std::uint64_t high = in.word();
        s.issuer = high << 32 | in.word();
    }
    s.pkAlgo = in.byte();
    s.digestAlgo = in.byte();
    std::string_view unhashed;
    if (v4) {
        for (std::string_view* area : {&s.hashed, &unhashed}) {
            const std::string_view length = in.take(2);
            const std::size_t n = std::size_t(U8(length[0])) << 8 | U8(length[1]);
            if (n > 10000)
                return std::nullopt;
            *area = in.take(n);
        }
    }
    // Earlier short reads gave zeros and are caught here. Five bytes leave room for the two digest
    // bytes and the start of a number.
    if (!in.ok || in.rest.size() < 5)
        return std::nullopt;
    in.take(2); // the digest's first bytes
    if (v4 && s.pkAlgo != 0) {
        std::string_view unused;
        s.unknownCritical = WalkSubpackets(s.hashed, -1, &unused) == Walk::Refused ||
                            WalkSubpackets(unhashed, -1, &unused) == Walk::Refused;
        // The date is taken from the hashed area alone, which the signature covers, and must be
        // set before the expiry, which counts from it.
        if (const auto p = FindSubpacket(s.hashed, kSubCreated))
            s.created = Be32(*p);
        // The issuer may also stand in the unhashed area, but the hashed one is preferred.
        std::optional<std::string_view> issuer = FindSubpacket(s.hashed, kSubIssuer);
        if (!issuer)
            issuer = FindSubpacket(unhashed, kSubIssuer);
        if (issuer)
            s.issuer = std::uint64_t(Be32(*issuer)) << 32 | Be32(issuer->substr(4));
        if (const auto p = FindSubpacket(s.hashed, kSubExpires); p && Be32(*p))
            s.expires = s.created + Be32(*p);
        // Unlike a key, a signature that expires exactly now counts as expired.
        s.expired = s.expires && s.expires <= now;
    }
    const int n = signatureMpis(s.pkAlgo);
    if (n == 0) {
        if (in.rest.size() > 5 * 16384 / 8)
            return std::nullopt;
    } else {
        // The numbers are read to check their form and are not kept.
        for (int i = 0; i < n; ++i) {
            Mpi m;
            if (!readMpi(in.rest, m))
                return std::nullopt;
        }
    }
    return s;
}

// Only the first flag byte is read. A result of 0 means no flags, upon which the merge falls back
// to other sources.
unsigned KeyUsage(const SigPacket& sig)
{
    const auto p = FindSubpacket(sig.hashed, kSubKeyFlags);
    if (!p || p->empty())
        return 0;
    unsigned flags = U8((*p)[0]);
    unsigned use = 0;
    if (flags & 1)
        use |= kUseCertify;
    if (flags & 2)
        use |= kUseSign;
    // Two flags stand for encryption and either is enough: 0x0C gives the same usage as 0x04.
    if (flags & (4 | 8))
        use |= kUseEncrypt;
    if (flags & 0x20)
        use |= kUseAuth;
    // Makes flags of unknown meaning alone, such as 0x10, differ from no flags, so the merge does
    // not fall back to the algorithm's full usage.
    if (flags & ~(1u | 2u | 4u | 8u | 0x20u))
        use |= kUseUnknown;
    return use;
}

// Seconds after the key's creation, not a date; callers add the creation time. An absent or
// malformed subpacket gives 0, for no expiry.
std::uint32_t KeyExpiry(const SigPacket& sig)
{
    const auto p = FindSubpacket(sig.hashed, kSubKeyExpires);
    return p ? Be32(*p) : 0;
}

} // namespace zifran::standin::ring
