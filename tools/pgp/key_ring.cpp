#include "tools/pgp/key_ring.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zifran::standin {

namespace {

// Packet tags.
constexpr std::uint8_t kSignature = 2;
constexpr std::uint8_t kSecretKey = 5;
constexpr std::uint8_t kPublicKey = 6;
constexpr std::uint8_t kSecretSubkey = 7;
constexpr std::uint8_t kCompressed = 8;
constexpr std::uint8_t kMarker = 10;
constexpr std::uint8_t kRingTrust = 12;
constexpr std::uint8_t kUserId = 13;
constexpr std::uint8_t kPublicSubkey = 14;
constexpr std::uint8_t kAttribute = 17;

// gpg1 reads no key, signature or user ID packet anywhere near this size;
// the block limits keep hostile rings from taking unbounded memory.
constexpr std::uint32_t kMaxLoadedPacket = 64 * 1024;
constexpr std::size_t kMaxBlockPackets = 100000;
constexpr std::size_t kMaxBlockBytes = 32 * 1024 * 1024;

std::uint8_t u8(char c)
{
    return static_cast<std::uint8_t>(c);
}

std::uint32_t be32(std::string_view s)
{
    return std::uint32_t(u8(s[0])) << 24 | std::uint32_t(u8(s[1])) << 16 | std::uint32_t(u8(s[2])) << 8 | u8(s[3]);
}

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        out += digits[u8(c) >> 4];
        out += digits[u8(c) & 15];
    }
    return out;
}

std::string keyIdHex(std::uint64_t id)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(id >> (56 - 8 * i));
    return hex(std::string_view(bytes, 8));
}

// ---------------------------------------------------------------- bytes in

} // namespace

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes at offset, fewer at the end; the view lasts until the next call.
    virtual std::string_view read(std::uint64_t offset, std::size_t n) = 0;
    int error = 0;
};

namespace {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
    std::string_view read(std::uint64_t offset, std::size_t n) override
    {
        if (offset >= m_bytes.size())
            return {};
        return m_bytes.substr(static_cast<std::size_t>(offset), n);
    }

private:
    std::string_view m_bytes;
};

// pread only: the descriptor's offset stays, and a ring renamed over the file
// while it is read is not seen (the old one is read to its end).
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    std::string_view read(std::uint64_t offset, std::size_t n) override
    {
        if (offset < m_start || offset + n > m_start + m_buffer.size()) {
            if (!fill(offset, std::max<std::size_t>(n, kChunk)))
                return {};
        }
        const std::size_t at = static_cast<std::size_t>(offset - m_start);
        if (at >= m_buffer.size())
            return {};
        return std::string_view(m_buffer).substr(at, n);
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;

    bool fill(std::uint64_t offset, std::size_t n)
    {
        m_start = offset;
        m_buffer.resize(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, m_buffer.data() + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                error = errno;
                m_buffer.clear();
                return false;
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        m_buffer.resize(got);
        return true;
    }

    int m_fd;
    std::uint64_t m_start = 0;
    std::string m_buffer;
};

} // namespace

KeyRingReader::KeyRingReader(int fd) : m_source(std::make_unique<FileSource>(fd)) {}
KeyRingReader::KeyRingReader(std::string_view bytes) : m_source(std::make_unique<MemorySource>(bytes)) {}
KeyRingReader::~KeyRingReader() = default;

// One packet header at `at`: its tag and body length, and where it ends.
// False at the clean end of the ring or with m_damage set.
bool KeyRingReader::frame(std::uint64_t at, RingPacket& packet, std::uint64_t& end)
{
    const std::string_view h = m_source->read(at, 6);
    auto damaged = [&](RingProblem problem) {
        m_damage = RingDamage{at, problem, 0};
        return false;
    };
    if (m_source->error) {
        m_damage = RingDamage{at, RingProblem::ReadFailed, m_source->error};
        return false;
    }
    if (h.empty())
        return false;
    const std::uint8_t ctb = u8(h[0]);
    if (!(ctb & 0x80))
        return damaged(RingProblem::NoPacket);
    std::uint32_t length = 0;
    std::size_t headerLength = 0;
    if (ctb & 0x40) {
        packet.tag = ctb & 0x3f;
        if (h.size() < 2)
            return damaged(RingProblem::Truncated);
        const std::uint8_t c = u8(h[1]);
        // Partial lengths belong to messages, never to key rings.
        if (packet.tag == kCompressed || (c >= 224 && c < 255))
            return damaged(RingProblem::BadPacket);
        if (c < 192) {
            length = c;
            headerLength = 2;
        } else if (c < 224) {
            if (h.size() < 3)
                return damaged(RingProblem::Truncated);
            length = ((c - 192u) << 8) + u8(h[2]) + 192u;
            headerLength = 3;
        } else {
            if (h.size() < 6)
                return damaged(RingProblem::Truncated);
            length = be32(h.substr(2));
            headerLength = 6;
        }
    } else {
        packet.tag = (ctb >> 2) & 0xf;
        const int lengthType = ctb & 3;
        if (lengthType == 3)
            return damaged(RingProblem::BadPacket); // "until the end of the file"
        const std::size_t n = std::size_t(1) << lengthType;
        if (h.size() < 1 + n)
            return damaged(RingProblem::Truncated);
        for (std::size_t i = 0; i < n; ++i)
            length = length << 8 | u8(h[1 + i]);
        headerLength = 1 + n;
    }
    if (length == 0xffffffffu)
        return damaged(RingProblem::BadPacket);
    packet.offset = at;
    packet.length = length;
    end = at + headerLength + length;
    // The whole body must be there, read or not.
    if (length > 0) {
        const std::string_view last = m_source->read(end - 1, 1);
        if (m_source->error) {
            m_damage = RingDamage{at, RingProblem::ReadFailed, m_source->error};
            return false;
        }
        if (last.empty())
            return damaged(RingProblem::Truncated);
    }
    return true;
}

bool KeyRingReader::next(RawKeyBlock& block)
{
    if (m_damage)
        return false;
    block.packets.clear();
    block.arena.clear();
    bool inBlock = false;
    while (true) {
        RingPacket packet;
        std::uint64_t end = 0;
        if (!frame(m_pos, packet, end)) {
            // Damage spoils the block it follows, as gpg1 drops a key block it
            // cannot read to its end.
            return inBlock && !m_damage;
        }
        // Secret key material ends the key block before it, as a new key would
        // (gpg1 stops there: a public ring holds none).
        if (packet.tag == kSecretKey || packet.tag == kSecretSubkey) {
            if (inBlock)
                return true;
            m_damage = RingDamage{m_pos, RingProblem::SecretKey, 0};
            return false;
        }
        if (packet.tag == kPublicKey) {
            if (inBlock)
                return true; // m_pos stays at the next block's key
            inBlock = true;
            block.offset = m_pos;
        }
        if (inBlock) {
            const bool load = packet.tag == kPublicKey || packet.tag == kPublicSubkey || packet.tag == kSignature
                              || packet.tag == kUserId || packet.tag == kMarker
                              || (packet.tag == kRingTrust && packet.length <= 2);
            if (load && packet.length > kMaxLoadedPacket) {
                m_damage = RingDamage{m_pos, RingProblem::TooLarge, 0};
                return false;
            }
            if (block.packets.size() >= kMaxBlockPackets || block.arena.size() + packet.length > kMaxBlockBytes) {
                m_damage = RingDamage{m_pos, RingProblem::TooLarge, 0};
                return false;
            }
            if (load) {
                const std::string_view body = m_source->read(end - packet.length, packet.length);
                if (body.size() != packet.length) {
                    m_damage = RingDamage{m_pos, m_source->error ? RingProblem::ReadFailed : RingProblem::Truncated,
                                          m_source->error};
                    return false;
                }
                packet.loaded = true;
                packet.arenaStart = static_cast<std::uint32_t>(block.arena.size());
                block.arena.append(body);
            }
            block.packets.push_back(packet);
            block.end = end;
        }
        m_pos = end;
    }
}

// ---------------------------------------------------------------- packets

namespace {

struct Mpi {
    std::string_view value; // without leading zero bytes
    unsigned bits = 0;
};

// As gpg1's mpi_read within a packet: false where gpg1 rejects the packet.
bool readMpi(std::string_view& rest, Mpi& mpi)
{
    if (rest.size() < 2)
        return false;
    const unsigned bits = unsigned(u8(rest[0])) << 8 | u8(rest[1]);
    if (bits > 16384)
        return false;
    const std::size_t bytes = (bits + 7) / 8;
    if (rest.size() - 2 < bytes)
        return false;
    std::string_view value = rest.substr(2, bytes);
    rest.remove_prefix(2 + bytes);
    while (!value.empty() && value.front() == 0)
        value.remove_prefix(1);
    unsigned n = static_cast<unsigned>(value.size() * 8);
    if (!value.empty())
        for (std::uint8_t top = u8(value.front()); !(top & 0x80); top <<= 1)
            --n;
    mpi = {value, n};
    return true;
}

int publicMpis(int algo)
{
    switch (algo) {
    case 1: case 2: case 3: return 2;
    case 16: case 20: return 3;
    case 17: return 4;
    default: return 0;
    }
}

int signatureMpis(int algo)
{
    switch (algo) {
    case 1: case 2: case 3: return 1;
    case 16: case 17: case 20: return 2;
    default: return 0;
    }
}

bool isEcc(int algo)
{
    return algo == 18 || algo == 19 || algo == 22;
}

// The size GnuPG gives an elliptic-curve key: that of its curve, named by OID.
unsigned curveBits(std::string_view rest)
{
    if (rest.empty() || rest.size() < 1 + std::size_t(u8(rest[0])))
        return 0;
    using namespace std::string_view_literals;
    const std::string_view oid = rest.substr(1, u8(rest[0]));
    static const std::pair<std::string_view, unsigned> kCurves[] = {
        {"\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01"sv, 255},         // Ed25519
        {"\x2B\x06\x01\x04\x01\x97\x55\x01\x05\x01"sv, 255},     // Curve25519
        {"\x2A\x86\x48\xCE\x3D\x03\x01\x07"sv, 256},             // NIST P-256
        {"\x2B\x81\x04\x00\x22"sv, 384},                           // NIST P-384
        {"\x2B\x81\x04\x00\x23"sv, 521},                           // NIST P-521
        {"\x2B\x81\x04\x00\x0A"sv, 256},                           // secp256k1
        {"\x2B\x24\x03\x03\x02\x08\x01\x01\x07"sv, 256},         // brainpoolP256r1
        {"\x2B\x24\x03\x03\x02\x08\x01\x01\x0B"sv, 384},         // brainpoolP384r1
        {"\x2B\x24\x03\x03\x02\x08\x01\x01\x0D"sv, 512},         // brainpoolP512r1
    };
    for (const auto& [known, bits] : kCurves)
        if (oid == known)
            return bits;
    return 0;
}

bool isRsa(int algo)
{
    return algo == 1 || algo == 2 || algo == 3;
}

// Key usage bits as gpg1 keeps them.
constexpr unsigned kUseSign = 1, kUseEncrypt = 2, kUseCertify = 4, kUseAuth = 8, kUseUnknown = 128;

unsigned algorithmUsage(int algo)
{
    switch (algo) {
    case 1: return kUseCertify | kUseSign | kUseEncrypt | kUseAuth;
    case 2: case 16: return kUseEncrypt;
    case 3: return kUseCertify | kUseSign;
    case 17: case 19: case 22: return kUseCertify | kUseSign | kUseAuth;
    case 18: return kUseEncrypt;
    default: return 0;
    }
}

struct KeyPacket {
    int version = 0;
    int algo = 0;
    std::uint32_t created = 0;
    std::uint32_t maxExpire = 0; // v3: the validity period in the packet
    unsigned bits = 0;
    std::uint64_t keyId = 0;
    std::string fingerprint;     // raw: 16 bytes (v3) or 20
};

std::optional<KeyPacket> parseKeyPacket(std::string_view body)
{
    KeyPacket k;
    if (body.empty())
        return std::nullopt;
    k.version = u8(body[0]);
    if (k.version != 2 && k.version != 3 && k.version != 4)
        return std::nullopt;
    std::string_view rest = body.substr(1);
    if (rest.size() < 11)
        return std::nullopt;
    k.created = be32(rest);
    rest.remove_prefix(4);
    std::uint16_t days = 0;
    if (k.version < 4) {
        days = static_cast<std::uint16_t>(u8(rest[0]) << 8 | u8(rest[1]));
        rest.remove_prefix(2);
        if (days)
            k.maxExpire = k.created + days * 86400u;
    }
    k.algo = u8(rest[0]);
    rest.remove_prefix(1);
    const int n = publicMpis(k.algo);
    std::vector<Mpi> mpis(static_cast<std::size_t>(n));
    for (Mpi& m : mpis)
        if (!readMpi(rest, m))
            return std::nullopt;
    const std::string_view opaque = n == 0 ? rest : std::string_view();
    if (n > 0)
        k.bits = mpis[0].bits;
    else if (isEcc(k.algo))
        k.bits = curveBits(rest);

    if (k.version < 4) {
        if (isRsa(k.algo)) {
            std::uint64_t id = 0;
            const std::string_view modulus = mpis[0].value;
            for (std::size_t i = modulus.size() > 8 ? modulus.size() - 8 : 0; i < modulus.size(); ++i)
                id = id << 8 | u8(modulus[i]);
            k.keyId = id;
            md5_ctx md5;
            md5_init(&md5);
            md5_update(&md5, mpis[0].value.size(), reinterpret_cast<const std::uint8_t*>(mpis[0].value.data()));
            md5_update(&md5, mpis[1].value.size(), reinterpret_cast<const std::uint8_t*>(mpis[1].value.data()));
            std::uint8_t digest[MD5_DIGEST_SIZE];
            md5_digest(&md5, sizeof digest, digest);
            k.fingerprint.assign(reinterpret_cast<const char*>(digest), sizeof digest);
        } else {
            k.keyId = ~std::uint64_t(0);
            k.fingerprint.assign(16, '\0');
        }
        return k;
    }
    // The fingerprint hashes the packet as gpg1 rebuilds it from the parsed
    // numbers (leading zeros dropped), not the bytes as stored.
    std::string packet;
    packet += static_cast<char>(k.version);
    packet.append(body.substr(1, 4));
    packet += static_cast<char>(k.algo);
    if (n == 0) {
        packet.append(opaque);
    } else {
        for (const Mpi& m : mpis) {
            packet += static_cast<char>(m.bits >> 8);
            packet += static_cast<char>(m.bits);
            packet.append(m.value);
        }
    }
    const std::size_t length = packet.size();
    const std::uint8_t head[3] = {0x99, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, sizeof head, head);
    sha1_update(&sha, packet.size(), reinterpret_cast<const std::uint8_t*>(packet.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&sha, sizeof digest, digest);
    k.fingerprint.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    for (int i = 12; i < 20; ++i)
        k.keyId = k.keyId << 8 | digest[i];
    return k;
}

// Signature subpacket types.
constexpr int kSubCreated = 2, kSubExpires = 3, kSubRevocationKey = 12, kSubIssuer = 16, kSubKeyExpires = 9,
              kSubPrimaryUid = 25, kSubKeyFlags = 27, kSubNotation = 20;

bool canHandleCritical(std::string_view data, int type)
{
    switch (type) {
    case kSubNotation: {
        if (data.size() < 8)
            return false;
        const std::size_t nameLength = std::size_t(u8(data[4])) << 8 | u8(data[5]);
        const std::string_view name = data.substr(8, nameLength);
        return name == "preferred-email-encoding@pgp.com" || name == "pka-address@gnupg.org";
    }
    case 32: case kSubCreated: case kSubExpires: case kSubKeyExpires: case 4: case 7: case kSubRevocationKey:
    case kSubIssuer: case 11: case 21: case 22: case kSubKeyFlags: case kSubPrimaryUid: case 30: case 5: case 6:
    case 26: case 24:
        return true;
    default:
        return false;
    }
}

// gpg1's length rules for the subpacket types it reads; false makes the
// look-up fail as in gpg1.
bool usableSubpacket(std::string_view data, int type)
{
    const std::size_t n = data.size();
    switch (type) {
    case kSubRevocationKey: return n >= 22;
    case kSubCreated: case kSubExpires: case kSubKeyExpires: return n >= 4;
    case 32: case 4: case 7: case 29: return n > 0;
    case kSubIssuer: return n >= 8;
    case kSubNotation:
        return n >= 8 && 8 + ((std::size_t(u8(data[4])) << 8 | u8(data[5])) + (std::size_t(u8(data[6])) << 8 | u8(data[7]))) == n;
    case kSubPrimaryUid: return n == 1;
    case 5: return n == 2;
    default: return true;
    }
}

// Walks a subpacket area as gpg1's enum_sig_subpkt does. With type < 0 it
// checks for critical subpackets gpg1 does not understand. `seq` counts the
// subpackets already returned, for the next call.
enum class Walk { Found, NotFound, Refused };
Walk walkSubpackets(std::string_view area, int type, std::string_view* found, int* seq = nullptr)
{
    int count = 0;
    const int skip = seq ? *seq : 0;
    while (!area.empty()) {
        std::size_t n = u8(area[0]);
        area.remove_prefix(1);
        if (n == 255) {
            if (area.size() < 4)
                return Walk::Refused;
            n = be32(area);
            area.remove_prefix(4);
        } else if (n >= 192) {
            if (area.empty())
                return Walk::Refused;
            n = ((n - 192) << 8) + u8(area[0]) + 192;
            area.remove_prefix(1);
        }
        if (n == 0 || area.size() < n)
            return Walk::Refused;
        const int t = u8(area[0]) & 0x7f;
        const bool critical = u8(area[0]) & 0x80;
        const std::string_view data = area.substr(1, n - 1);
        if (++count > skip) {
            if (type < 0) {
                if (critical && !canHandleCritical(data, t))
                    return Walk::Refused;
            } else if (t == type) {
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

std::optional<std::string_view> subpacket(std::string_view area, int type)
{
    std::string_view data;
    if (walkSubpackets(area, type, &data) == Walk::Found)
        return data;
    return std::nullopt;
}

struct SigPacket {
    int version = 0;
    int cls = 0;
    int pkAlgo = 0;
    int digestAlgo = 0;
    std::uint32_t created = 0;
    std::uint64_t issuer = 0;
    std::uint32_t expires = 0;
    bool expired = false;
    bool unknownCritical = false;
    std::string_view hashed;
    bool cached = false;     // a ring trust packet holds gpg1's earlier verdict
    bool cachedValid = false;
};

// Reads a packet body front to back; a read past its end fails the packet
// (gpg1 would read on into the next packets).
struct Cursor {
    std::string_view rest;
    bool ok = true;
    std::string_view take(std::size_t n)
    {
        if (rest.size() < n) {
            ok = false;
            rest = {};
            return kZeros.substr(0, n); // callers see zeros and then `ok`
        }
        const std::string_view part = rest.substr(0, n);
        rest.remove_prefix(n);
        return part;
    }
    std::uint8_t byte() { return u8(take(1)[0]); }
    std::uint32_t word() { return be32(take(4)); }
    static constexpr std::string_view kZeros{"\0\0\0\0\0\0\0\0", 8};
};

std::optional<SigPacket> parseSignature(std::string_view body, std::uint32_t now)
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
        const std::uint64_t high = in.word();
        s.issuer = high << 32 | in.word();
    }
    s.pkAlgo = in.byte();
    s.digestAlgo = in.byte();
    std::string_view unhashed;
    if (v4) {
        for (std::string_view* area : {&s.hashed, &unhashed}) {
            const std::string_view length = in.take(2);
            const std::size_t n = std::size_t(u8(length[0])) << 8 | u8(length[1]);
            if (n > 10000)
                return std::nullopt;
            *area = in.take(n);
        }
    }
    if (!in.ok || in.rest.size() < 5)
        return std::nullopt;
    in.take(2); // the digest's first bytes
    if (v4 && s.pkAlgo != 0) {
        std::string_view unused;
        s.unknownCritical = walkSubpackets(s.hashed, -1, &unused) == Walk::Refused
                            || walkSubpackets(unhashed, -1, &unused) == Walk::Refused;
        if (const auto p = subpacket(s.hashed, kSubCreated))
            s.created = be32(*p);
        std::optional<std::string_view> issuer = subpacket(s.hashed, kSubIssuer);
        if (!issuer)
            issuer = subpacket(unhashed, kSubIssuer);
        if (issuer)
            s.issuer = std::uint64_t(be32(*issuer)) << 32 | be32(issuer->substr(4));
        if (const auto p = subpacket(s.hashed, kSubExpires); p && be32(*p))
            s.expires = s.created + be32(*p);
        s.expired = s.expires && s.expires <= now;
    }
    const int n = signatureMpis(s.pkAlgo);
    if (n == 0) {
        if (in.rest.size() > 5 * 16384 / 8)
            return std::nullopt;
    } else {
        for (int i = 0; i < n; ++i) {
            Mpi m;
            if (!readMpi(in.rest, m))
                return std::nullopt;
        }
    }
    return s;
}

unsigned keyUsage(const SigPacket& sig)
{
    const auto p = subpacket(sig.hashed, kSubKeyFlags);
    if (!p || p->empty())
        return 0;
    unsigned flags = u8((*p)[0]);
    unsigned use = 0;
    if (flags & 1)
        use |= kUseCertify;
    if (flags & 2)
        use |= kUseSign;
    if (flags & (4 | 8))
        use |= kUseEncrypt;
    if (flags & 0x20)
        use |= kUseAuth;
    if (flags & ~(1u | 2u | 4u | 8u | 0x20u))
        use |= kUseUnknown;
    return use;
}

std::uint32_t keyExpiry(const SigPacket& sig)
{
    const auto p = subpacket(sig.hashed, kSubKeyExpires);
    return p ? be32(*p) : 0;
}

// ---------------------------------------------------------------- gpg1's merge

enum class NodeType { PublicKey, Subkey, UserId, Attribute, Signature };

struct Node {
    NodeType type = NodeType::Signature;
    std::uint64_t offset = 0;
    KeyPacket key;                  // PublicKey, Subkey
    bool valid = false, revoked = false;
    std::uint32_t hasExpired = 0;
    unsigned usage = 0;
    std::string_view text;          // UserId
    std::uint32_t uidCreated = 0;
    int uidPrimary = 0;
    unsigned helpUsage = 0;
    std::uint32_t helpExpire = 0;
    SigPacket sig;                  // Signature
};

bool isUserIdNode(const Node& n)
{
    return n.type == NodeType::UserId || n.type == NodeType::Attribute;
}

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
    if (pk.created > sig.created || pk.created > now)
        return false;
    if (sig.cached)
        return sig.cachedValid;
    if (!digestKnown(sig.digestAlgo))
        return false;
    const bool rsa = isRsa(pk.algo) && isRsa(sig.pkAlgo);
    const bool dsa = pk.algo == 17 && sig.pkAlgo == 17;
    const bool ecc = modern && (pk.algo == 19 || pk.algo == 22) && sig.pkAlgo == pk.algo;
    return (rsa || dsa || ecc) && !sig.unknownCritical;
}

int compareUserIds(const Node& a, const Node& b)
{
    if (a.text.size() != b.text.size())
        return a.text.size() < b.text.size() ? -1 : 1;
    return std::memcmp(a.text.data(), b.text.data(), a.text.size());
}

struct Merge {
    Merge(std::vector<Node>& n, const ReadOptions& o)
        : nodes(n), now(static_cast<std::uint32_t>(o.now)), modern(o.modernAlgorithms), revokerInRing(o.revokerInRing)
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
        uid.uidCreated = 0;
        if (sig.cls == 0x30)
            return;
        if (sig.expired)
            return;
        uid.uidCreated = sig.created;
        uid.helpUsage = keyUsage(sig);
        const std::uint32_t e = keyExpiry(sig);
        uid.helpExpire = e ? keyCreated + e : 0;
        uid.uidPrimary = 0;
        if (const auto p = subpacket(sig.hashed, kSubPrimaryUid); p && u8((*p)[0]))
            uid.uidPrimary = 2;
    }

    void primary()
    {
        Node& pk = nodes[0];
        const std::uint64_t kid = pk.key.keyId;
        std::uint32_t keyExpire = 0;
        bool keyExpireSeen = false;
        unsigned usage = 0;
        if (pk.key.version < 4) {
            keyExpire = pk.key.maxExpire;
            keyExpireSeen = true;
        }
        // Direct signatures on the key, before the first user ID.
        std::size_t signode = 0;
        bool haveSig = false;
        std::uint32_t sigdate = 0;
        for (std::size_t k = 0; k < firstUid; ++k) {
            const Node& n = nodes[k];
            if (n.type != NodeType::Signature || n.sig.issuer != kid || !selfSignatureHolds(pk.key, n.sig, now, modern))
                continue;
            if (n.sig.cls == 0x20) {
                revoked = true;
            } else if (n.sig.cls == 0x1f) {
                int seq = 0;
                std::string_view data;
                while (walkSubpackets(n.sig.hashed, kSubRevocationKey, &data, &seq) == Walk::Found)
                    if (data.size() == 22 && (u8(data[0]) & 0x80))
                        revokers.push_back(hex(data.substr(2, 20)));
                if (n.sig.created >= sigdate && !n.sig.expired) {
                    sigdate = n.sig.created;
                    signode = k;
                    haveSig = true;
                }
            }
        }
        // Revocations by a key the owner named as revoker, when gpg1 would find it.
        for (std::size_t k = 0; k < firstUid && !revoked && !revokers.empty(); ++k) {
            const Node& n = nodes[k];
            if (n.type != NodeType::Signature || n.sig.cls != 0x20 || n.sig.issuer == kid)
                continue;
            const std::string issuer = keyIdHex(n.sig.issuer);
            if (std::none_of(revokers.begin(), revokers.end(),
                             [&](const std::string& f) { return f.size() == 40 && f.substr(24) == issuer; }))
                continue;
            if (revokerInRing)
                revoked = revokerInRing(issuer);
            else
                designated.push_back(issuer);
        }
        if (haveSig) {
            const SigPacket& sig = nodes[signode].sig;
            usage = keyUsage(sig);
            if (const std::uint32_t e = keyExpiry(sig)) {
                keyExpire = pk.key.created + e;
                keyExpireSeen = true;
            }
            pk.valid = true;
        }
        // The latest self-signature of each user ID.
        std::size_t uidnode = 0;
        bool haveUid = false;
        haveSig = false;
        sigdate = 0;
        auto fixup = [&] {
            if (haveUid && haveSig) {
                fixupUserId(nodes[uidnode], nodes[signode].sig, pk.key.created);
                pk.valid = true;
            }
        };
        for (std::size_t k = 0; k < firstSubkey; ++k) {
            const Node& n = nodes[k];
            if (isUserIdNode(n)) {
                fixup();
                uidnode = k;
                haveUid = true;
                haveSig = false;
                sigdate = 0;
            } else if (n.type == NodeType::Signature && haveUid && n.sig.issuer == kid
                       && selfSignatureHolds(pk.key, n.sig, now, modern)
                       && ((n.sig.cls & ~3) == 0x10 || n.sig.cls == 0x30) && n.sig.created >= sigdate) {
                sigdate = n.sig.created;
                signode = k;
                haveSig = true;
            }
        }
        fixup();

        if (!usage) {
            std::uint32_t uiddate = 0;
            for (std::size_t k = 0; k < firstSubkey; ++k)
                if (isUserIdNode(nodes[k]) && nodes[k].helpUsage && nodes[k].uidCreated > uiddate) {
                    usage = nodes[k].helpUsage;
                    uiddate = nodes[k].uidCreated;
                }
        }
        if (!usage)
            usage = algorithmUsage(pk.key.algo);
        else if (const unsigned x = algorithmUsage(pk.key.algo))
            usage &= x;
        pk.usage = usage | kUseCertify;

        if (!keyExpireSeen) {
            std::uint32_t uiddate = 0;
            for (std::size_t k = 0; k < firstSubkey; ++k)
                if (isUserIdNode(nodes[k]) && nodes[k].helpExpire && nodes[k].uidCreated > uiddate) {
                    keyExpire = nodes[k].helpExpire;
                    uiddate = nodes[k].uidCreated;
                }
        }
        if (keyExpire == 0 || (pk.key.maxExpire && keyExpire > pk.key.maxExpire))
            keyExpire = pk.key.maxExpire;
        pk.hasExpired = keyExpire >= now ? 0 : keyExpire;

        choosePrimaryUserId();
    }

    void choosePrimaryUserId()
    {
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
            for (std::size_t k = 0; k < firstSubkey; ++k)
                if (nodes[k].type == NodeType::UserId && k != uidnode)
                    nodes[k].uidPrimary = 0;
        } else if (have2) {
            nodes[uidnode2].uidPrimary = 1;
        } else {
            // No user ID is self-signed: the one that sorts last, as gpg1 picks it.
            bool any = false;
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
        sub.valid = false;
        std::size_t signode = 0;
        bool haveSig = false;
        std::uint32_t sigdate = 0;
        for (std::size_t k = at + 1; k < nodes.size() && nodes[k].type != NodeType::Subkey; ++k) {
            const Node& n = nodes[k];
            if (n.type != NodeType::Signature || n.sig.issuer != pk.key.keyId || !selfSignatureHolds(pk.key, n.sig, now, modern))
                continue;
            if (n.sig.cls == 0x28) {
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
        unsigned usage = keyUsage(sig);
        if (!usage)
            usage = algorithmUsage(sub.key.algo);
        else if (const unsigned x = algorithmUsage(sub.key.algo))
            usage &= x;
        sub.usage = usage;
        const std::uint32_t e = keyExpiry(sig);
        const std::uint32_t keyExpire = e ? sub.key.created + e : 0;
        sub.hasExpired = keyExpire >= now ? 0 : keyExpire;
        const int a = sub.key.algo;
        if (!(isRsa(a) || a == 16 || a == 17 || a == 20 || (modern && isEcc(a))))
            return;
        sub.valid = true;
    }

    void run()
    {
        firstUid = nodes.size();
        firstSubkey = nodes.size();
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (isUserIdNode(nodes[k]) && firstUid == nodes.size())
                firstUid = k;
            if (nodes[k].type == NodeType::Subkey && firstSubkey == nodes.size())
                firstSubkey = k;
        }
        primary();
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].type == NodeType::Subkey)
                subkey(k);
        const Node& pk = nodes[0];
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

std::string capabilities(const std::vector<Node>& nodes, bool disabled)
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
        if (!n.valid || n.revoked || n.hasExpired)
            continue;
        enc = enc || (n.usage & kUseEncrypt);
        if (n.usage & kUseSign) {
            sign = true;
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

// The first primary user ID (or photo ID) of the type and the packets after
// it, up to the next user ID or subkey, go before the first user ID.
void moveToFront(std::vector<Node>& nodes, NodeType type)
{
    const auto isType = [&](const Node& n) { return n.type == type && n.uidPrimary; };
    const auto primary = std::find_if(nodes.begin(), nodes.end(), isType);
    if (primary == nodes.end())
        return;
    const auto segmentEnd = std::find_if(primary + 1, nodes.end(), [](const Node& n) {
        return isUserIdNode(n) || n.type == NodeType::Subkey;
    });
    const auto first = std::find_if(nodes.begin(), nodes.end(), isUserIdNode);
    if (first != primary)
        std::rotate(first, primary, segmentEnd);
}

std::string paddedFingerprint(const std::string& raw)
{
    std::string f = raw;
    f.resize(20, '\0');
    return f;
}

} // namespace

std::optional<RingKey> ReadKeyBlock(const RawKeyBlock& block, const ReadOptions& options, RingDamage& damage)
{
    const std::uint32_t now = static_cast<std::uint32_t>(options.now);
    std::vector<Node> nodes;
    nodes.reserve(block.packets.size());
    bool lastIsSignature = false;
    for (const RingPacket& p : block.packets) {
        const std::string_view body = block.body(p);
        auto bad = [&] {
            damage = RingDamage{p.offset, RingProblem::BadPacket, 0};
            return std::nullopt;
        };
        Node n;
        n.offset = p.offset;
        switch (p.tag) {
        case kPublicKey:
        case kPublicSubkey: {
            std::optional<KeyPacket> key = parseKeyPacket(body);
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
        case kAttribute:
            n.type = NodeType::Attribute;
            break;
        case kSignature: {
            std::optional<SigPacket> sig = parseSignature(body, now);
            if (!sig)
                return bad();
            n.type = NodeType::Signature;
            n.sig = *sig;
            break;
        }
        case kRingTrust:
            // gpg1's cached verdict on the signature just before.
            if (lastIsSignature && p.loaded && body.size() == 2 && body[0] == 0 && !(u8(body[1]) & 0x80)
                && (u8(body[1]) & 1)) {
                nodes.back().sig.cached = true;
                nodes.back().sig.cachedValid = u8(body[1]) & 2;
            }
            lastIsSignature = false;
            continue;
        case kMarker:
            if (body != "PGP")
                return bad();
            continue; // read, but not kept in the key block
        case 1: case 3: case 4: case 16: case 19: case 61: case 63:
            continue; // message parts and comments: gpg1 passes over them
        case kCompressed: case 9: case 11: case 18:
            return bad(); // their data would be read as packets
        default:
            continue; // unknown packets are passed over, as gpg1 does
        }
        lastIsSignature = n.type == NodeType::Signature;
        nodes.push_back(std::move(n));
    }
    if (nodes.empty() || nodes[0].type != NodeType::PublicKey) {
        damage = RingDamage{block.offset, RingProblem::BadPacket, 0};
        return std::nullopt;
    }

    Merge merge(nodes, options);
    merge.run();
    // gpg1 lists the primary photo ID, then the primary user ID, first.
    moveToFront(nodes, NodeType::Attribute);
    moveToFront(nodes, NodeType::UserId);

    RingKey out;
    out.offset = block.offset;
    out.end = block.end;
    const Node& pk = nodes[0];
    const std::string fingerprint = paddedFingerprint(pk.key.fingerprint);
    Key& key = out.key;
    key.bits = pk.key.bits;
    key.keyId = keyIdHex(pk.key.keyId);
    key.created = pk.key.created;
    key.fingerprint = hex(pk.key.fingerprint);
    if (!pk.valid)
        key.validity = 'i';
    else if (pk.revoked)
        key.validity = 'r';
    else if (pk.hasExpired)
        key.validity = 'e';
    else
        key.validity = options.trust ? options.trust->validity(fingerprint) : '-';
    key.capabilities = capabilities(nodes, options.trust && options.trust->disabled(fingerprint));
    out.revokers = std::move(merge.revokers);
    out.designatedRevocations = std::move(merge.designated);

    UserId* current = nullptr;
    for (const Node& n : nodes) {
        switch (n.type) {
        case NodeType::PublicKey:
        case NodeType::Subkey:
            out.keyIds.push_back(keyIdHex(n.key.keyId));
            out.fingerprints.push_back(hex(n.key.fingerprint));
            current = nullptr;
            break;
        case NodeType::UserId:
            key.userIds.push_back({std::string(n.text), {}});
            current = &key.userIds.back();
            if (n.uidPrimary && !out.primaryUserId)
                out.primaryUserId = std::string(n.text);
            break;
        case NodeType::Attribute:
            current = nullptr;
            break;
        case NodeType::Signature: {
            out.issuers.push_back(keyIdHex(n.sig.issuer));
            if (!current)
                break;
            Signature sig;
            const int c = n.sig.cls;
            const bool listed = c == 0x20 || c == 0x28 || c == 0x30 || (c & ~3) == 0x10 || c == 0x18 || c == 0x1f;
            // Other classes are listed by gpg1 without signer or date.
            if (listed) {
                sig.keyId = keyIdHex(n.sig.issuer);
                sig.created = n.sig.created;
                sig.revocation = c == 0x20 || c == 0x28 || c == 0x30;
            }
            current->signatures.push_back(std::move(sig));
            break;
        }
        }
    }
    std::sort(out.issuers.begin(), out.issuers.end());
    out.issuers.erase(std::unique(out.issuers.begin(), out.issuers.end()), out.issuers.end());
    return out;
}

std::optional<PrimaryIds> ReadPrimaryIds(const RawKeyBlock& block)
{
    if (block.packets.empty() || block.packets[0].tag != kPublicKey)
        return std::nullopt;
    const std::optional<KeyPacket> key = parseKeyPacket(block.body(block.packets[0]));
    if (!key)
        return std::nullopt;
    return PrimaryIds{keyIdHex(key->keyId), hex(key->fingerprint)};
}

std::vector<std::string_view> UserIdTexts(const RawKeyBlock& block)
{
    std::vector<std::string_view> texts;
    for (const RingPacket& p : block.packets)
        if (p.tag == kUserId)
            texts.push_back(block.body(p));
    return texts;
}

bool RevokerLookup::operator()(const std::string& keyId)
{
    for (const auto& [id, found] : m_known)
        if (id == keyId)
            return found;
    if (m_known.size() >= kMaxReadings)
        return false;
    std::optional<KeyRingReader> ring;
    if (m_fd >= 0)
        ring.emplace(m_fd);
    else
        ring.emplace(m_bytes);
    bool found = false;
    RawKeyBlock block;
    while (!found && ring->next(block))
        if (const std::optional<PrimaryIds> ids = ReadPrimaryIds(block); ids && ids->keyId == keyId)
            found = true;
    m_known.emplace_back(keyId, found);
    return found;
}

std::optional<RingKey> ReadKeyBlockInRing(const RawKeyBlock& block, const ReadOptions& options, RingDamage& damage,
                                          const std::function<bool(const std::string&)>& revokerInRing)
{
    std::optional<RingKey> key = ReadKeyBlock(block, options, damage);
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
    const auto inRing = [&](const std::string& keyId) { return lookup(keyId); };
    while (reader.next(block)) {
        RingDamage damage;
        std::optional<RingKey> key = ReadKeyBlockInRing(block, options, damage, inRing);
        if (!key) {
            reader.stop(damage);
            break;
        }
        ring.keys.push_back(std::move(*key));
    }
    ring.damage = reader.damage();
    return ring;
}

// ---------------------------------------------------------------- trustdb.gpg

namespace {

constexpr std::size_t kTrustRecord = 40;
constexpr std::size_t kMaxTrustDb = 64 * 1024 * 1024;

char trustLetter(unsigned value)
{
    switch (value & 15) {
    case 0: return '-';
    case 1: return 'e';
    case 2: return 'q';
    case 3: return 'n';
    case 4: return 'm';
    case 5: return 'f';
    case 6: return 'u';
    default: return '?';
    }
}

} // namespace

TrustFlags TrustFlags::Parse(std::string_view bytes)
{
    TrustFlags flags;
    if (bytes.size() < kTrustRecord || bytes[0] != 1 || bytes.substr(1, 3) != "gpg")
        return flags;
    const std::size_t records = bytes.size() / kTrustRecord;
    auto record = [&](std::size_t n) { return bytes.substr(n * kTrustRecord, kTrustRecord); };
    for (std::size_t r = 1; r < records; ++r) {
        const std::string_view rec = record(r);
        if (rec[0] != 12)
            continue;
        Entry e;
        e.fingerprint = std::string(rec.substr(2, 20));
        e.disabled = u8(rec[22]) & 0x80;
        // The best validity over the key's user IDs, as gpg1 shows it for the key.
        unsigned best = 0;
        std::size_t next = be32(rec.substr(26));
        for (std::size_t steps = 0; next && next < records && steps < records; ++steps) {
            const std::string_view v = record(next);
            if (v[0] != 13)
                break;
            best = std::max(best, unsigned(u8(v[22]) & 15));
            next = be32(v.substr(23));
        }
        e.validity = trustLetter(best);
        if (e.disabled || e.validity != '-')
            flags.m_entries.push_back(std::move(e));
    }
    return flags;
}

TrustFlags TrustFlags::Read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes.size() > kMaxTrustDb)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Parse(bytes);
}

const TrustFlags::Entry* TrustFlags::find(std::string_view fingerprint) const
{
    for (const Entry& e : m_entries)
        if (e.fingerprint == fingerprint)
            return &e;
    return nullptr;
}

bool TrustFlags::disabled(std::string_view fingerprint) const
{
    const Entry* e = find(fingerprint);
    return e && e->disabled;
}

char TrustFlags::validity(std::string_view fingerprint) const
{
    const Entry* e = find(fingerprint);
    return e ? e->validity : '-';
}

} // namespace zifran::standin
