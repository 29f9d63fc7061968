/*
 * Builds OpenPGP key, user ID and signature packets byte by byte and wraps them in ASCII armour. A
 * Key owns an RSA pair drawn from a seeded generator, and its public body is the common base of
 * its packets, fingerprint, version 4 key ID and the data that certifications hash.
 * StandardFixtures ties this together: it creates the keys, joins their packets in the order a key
 * block needs and armours the result. Random bytes come from generators local to one call and
 * seeded by a string, so no call depends on an earlier one.
 */
#include "pgp2_fixtures.h"

#include <gmp.h>
#include <nettle/base64.h>
#include <nettle/knuth-lfib.h>
#include <nettle/md5.h>
#include <nettle/rsa.h>
#include <nettle/sha1.h>

#include <stdexcept>
#include <vector>

namespace zifran::pgp2fixtures {

namespace {

// Keeps the low 16 bits only, so lengths passed here must not exceed 65535.
Bytes Be16(unsigned v)
{
    return {char(v >> 8 & 0xff), char(v & 0xff)};
}
Bytes Be32(std::uint32_t v)
{
    return Be16(v >> 16) + Be16(v & 0xffff);
}

// A bit count in two bytes, then the magnitude, high byte first and without leading zeros: 17 has
// five bits and becomes 00 05 11.
Bytes Mpi(const mpz_t x)
{
    // mpz_sizeinbase gives 1 for zero, so zero needs its own case; it is written as a bit count of
    // 0 with no bytes after it.
    size_t bits = mpz_sgn(x) == 0 ? 0 : mpz_sizeinbase(x, 2);
    Bytes out = Be16(unsigned(bits));
    std::vector<unsigned char> buf((bits + 7) / 8);
    size_t n = 0;
    if (bits)
        mpz_export(buf.data(), &n, 1, 1, 1, 0, x);
    out.append(reinterpret_cast<const char*>(buf.data()), n);
    return out;
}

// Old-format header; PGP 2.6 gave keys and signatures a two-byte length.
Bytes Packet(int tag, const Bytes& body, bool twoByteLength)
{
    // The low two bits of the first byte give the length's form: 1 for two bytes, 0 for one. Tag 6
    // with two bytes starts with 0x80 | 0x18 | 1 = 0x99. A body over 255 bytes gets the long form
    // whatever the caller asked for.
    if (twoByteLength || body.size() > 0xff)
        return char(0x80 | tag << 2 | 1) + Be16(unsigned(body.size())) + body;
    return Bytes{char(0x80 | tag << 2), char(body.size())} + body;
}

Bytes Md5(const Bytes& data)
{
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    Bytes d(MD5_DIGEST_SIZE, '\0');
    md5_digest(&ctx, d.size(), reinterpret_cast<uint8_t*>(d.data()));
    return d;
}

Bytes Sha1(const Bytes& data)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    Bytes d(SHA1_DIGEST_SIZE, '\0');
    sha1_digest(&ctx, d.size(), reinterpret_cast<uint8_t*>(d.data()));
    return d;
}

std::string Hex(const Bytes& b)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

void Random(void* ctx, size_t n, uint8_t* out)
{
    knuth_lfib_random(static_cast<knuth_lfib_ctx*>(ctx), n, out);
}

// Folds a string of any length into 32 bits, the first four MD5 bytes with the highest first. A
// change here would change every generated key and IV.
std::uint32_t SeedOf(const std::string& seed)
{
    Bytes d = Md5(seed);
    return std::uint32_t(uint8_t(d[0])) << 24 | uint8_t(d[1]) << 16 | uint8_t(d[2]) << 8 | uint8_t(d[3]);
}

// IDEA (the cipher PGP 2.6 used throughout).
std::uint16_t Mul(std::uint16_t a, std::uint16_t b)
{
    // IDEA multiplies modulo 65537 with 0 standing for 65536. The product of two such values is
    // 2^32, hence 64 bits: Mul(0, 0) is 2^32 % 65537 = 1, while Mul(0, 1) is 65536, which the cast
    // turns back into 0.
    std::uint64_t x = a ? a : 0x10000, y = b ? b : 0x10000;
    return std::uint16_t(x * y % 0x10001);
}

// Fills 52 subkeys, six for each of the eight rounds and four for the final step. Each pass over
// the 16 key bytes yields eight of them, and the key is rotated before the next pass.
void IdeaKeySchedule(const std::uint8_t key[16], std::uint16_t k[52])
{
    std::uint8_t kb[16];
    std::copy(key, key + 16, kb);
    for (int i = 0; i < 52; ++i) {
        int j = i % 8;
        if (i && j == 0) { // rotate the 128-bit key left by 25
            std::uint8_t r[16];
            // 25 bits are three bytes and one bit: byte b takes byte b + 3 shifted left by one,
            // with the top bit of byte b + 4 moved in. The result goes to a second array because
            // the last bytes still need the first ones unrotated.
            for (int b = 0; b < 16; ++b)
                r[b] = std::uint8_t(kb[(b + 3) % 16] << 1 | kb[(b + 4) % 16] >> 7);
            std::copy(r, r + 16, kb);
        }
        k[i] = std::uint16_t(kb[2 * j] << 8 | kb[2 * j + 1]);
    }
}

// CFB as PGP 2.6 protected secret keys: each call (one MPI) starts a fresh
// block whose register is the last eight bytes of IV and cipher text so far.
class IdeaCfb {
public:
    // The key needs at least 16 bytes, which an MD5 digest has exactly, and the IV at least eight,
    // since the first register is read from its end.
    IdeaCfb(const Bytes& key, const Bytes& iv) : m_stream(iv)
    {
        std::uint8_t kb[16];
        std::copy(key.begin(), key.begin() + 16, kb);
        m_key.assign(kb, kb + 16);
    }
    Bytes encrypt(const Bytes& plain)
    {
        Bytes out;
        std::uint8_t reg[8], ks[8];
        // Starting at 8 makes the first byte of every call fetch new key stream; what a previous
        // call left unused is dropped.
        size_t used = 8;
        for (unsigned char p : plain) {
            if (used == 8) {
                // With the IV and three cipher bytes in the stream, the register is the last five
                // IV bytes followed by those three.
                std::copy(m_stream.end() - 8, m_stream.end(), reg);
                IdeaEncryptBlock(m_key.data(), reg, ks);
                used = 0;
            }
            char c = char(p ^ ks[used++]);
            out += c;
            // The stream lives on between calls, so the MPIs must be encrypted in the order in
            // which they are stored.
            m_stream += c;
        }
        return out;
    }

private:
    std::vector<std::uint8_t> m_key;
    Bytes m_stream;
};

} // namespace

// The input is read completely before any output is written, so both may be the same buffer.
void IdeaEncryptBlock(const std::uint8_t key[16], const std::uint8_t in[8], std::uint8_t out[8])
{
    std::uint16_t k[52];
    IdeaKeySchedule(key, k);
    std::uint16_t x1 = std::uint16_t(in[0] << 8 | in[1]), x2 = std::uint16_t(in[2] << 8 | in[3]),
                  x3 = std::uint16_t(in[4] << 8 | in[5]), x4 = std::uint16_t(in[6] << 8 | in[7]);
    for (int r = 0; r < 8; ++r) {
        const std::uint16_t* s = k + 6 * r;
        std::uint16_t a = Mul(x1, s[0]), b = std::uint16_t(x2 + s[1]), c = std::uint16_t(x3 + s[2]), d = Mul(x4, s[3]);
        std::uint16_t e = Mul(a ^ c, s[4]);
        // The cast drops the carry, as additions here are modulo 65536; without it the sum would
        // be an int.
        std::uint16_t f = Mul(std::uint16_t((b ^ d) + e), s[5]);
        e = std::uint16_t(e + f);
        x1 = a ^ f;
        x4 = d ^ e;
        std::uint16_t nx2 = c ^ f, nx3 = b ^ e;
        x2 = nx2;
        x3 = nx3;
    }
    // x3 comes before x2 because the last round swapped the middle words once too often for the
    // final step.
    std::uint16_t y[4] = {Mul(x1, k[48]), std::uint16_t(x3 + k[49]), std::uint16_t(x2 + k[50]), Mul(x4, k[51])};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = std::uint8_t(y[i] >> 8);
        out[2 * i + 1] = std::uint8_t(y[i]);
    }
}

// Ties nettle's init and clear calls to one object's lifetime, so a constructor of Key that throws
// later still frees the numbers.
struct Key::Rsa {
    rsa_public_key pub;
    rsa_private_key priv;
    Rsa()
    {
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
    }
    ~Rsa()
    {
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
};

Key::Key(unsigned bits, const std::string& seed, std::uint32_t created, int version)
    : m_rsa(std::make_unique<Rsa>()), m_version(version), m_created(created)
{
    if (version != 3 && version != 4)
        throw std::invalid_argument("key version must be 3 or 4");
    knuth_lfib_ctx rng;
    knuth_lfib_init(&rng, SeedOf(seed));
    // Must be set before the pair is generated: the final argument 0 tells nettle to use this
    // exponent instead of choosing one.
    mpz_set_ui(m_rsa->pub.e, 17);
    if (!rsa_generate_keypair(&m_rsa->pub, &m_rsa->priv, &rng, Random, nullptr, nullptr, bits, 0))
        throw std::runtime_error("RSA key generation failed");
}

// Defaulted here and not in the header, because unique_ptr can destroy Rsa only where the type is
// complete. A key that was moved from holds no pair, and its methods that read the pair must not
// be called.
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

unsigned Key::bits() const
{
    return unsigned(mpz_sizeinbase(m_rsa->pub.n, 2));
}

// Version 3 has a two-byte validity period between creation time and algorithm, version 4 has
// none. A version 3 key of 1024 bits takes 1 + 4 + 2 + 1 + 130 + 3 = 141 bytes.
Bytes Key::publicBody() const
{
    Bytes body{char(m_version)};
    body += Be32(m_created);
    if (m_version == 3)
        body += Be16(0); // valid for ever
    body += char(1);     // RSA
    return body + Mpi(m_rsa->pub.n) + Mpi(m_rsa->pub.e);
}

Bytes Key::publicPacket() const
{
    return Packet(6, publicBody(), true);
}

// Gives 40 digits for version 4 and 32 for version 3. The version 4 input is the same bytes as
// publicPacket, whose header is also 0x99 and a two-byte length.
std::string Key::fingerprintHex() const
{
    if (m_version == 4)
        return Hex(Sha1(char(0x99) + Be16(unsigned(publicBody().size())) + publicBody()));
    // MD5 over the magnitudes of n and e, without their bit counts.
    return Hex(Md5(Mpi(m_rsa->pub.n).substr(2) + Mpi(m_rsa->pub.e).substr(2)));
}

// For version 4 this is the end of the fingerprint: SHA-1 has 20 bytes, and dropping 12 leaves
// eight. A version 3 key ID is unrelated to its fingerprint.
Bytes Key::keyId() const
{
    if (m_version == 4) {
        Bytes body = publicBody();
        return Sha1(char(0x99) + Be16(unsigned(body.size())) + body).substr(12);
    }
    Bytes n = Mpi(m_rsa->pub.n);
    return n.substr(n.size() - 8); // the low 64 bits of n
}

std::string Key::keyIdHex() const
{
    return Hex(keyId());
}

Bytes Key::secretPacket(const std::string& passphrase, const std::string& ivSeed) const
{
    // OpenPGP wants u = p^-1 mod q; nettle keeps c = q^-1 mod p, so p and q swap.
    Bytes secret[4] = {Mpi(m_rsa->priv.d), Mpi(m_rsa->priv.q), Mpi(m_rsa->priv.p), Mpi(m_rsa->priv.c)};
    // Summed over the plain MPIs, bit counts included, before encryption. A reader adds up what it
    // decrypted and compares, which exposes a wrong pass phrase.
    unsigned sum = 0;
    for (const Bytes& m : secret)
        for (unsigned char c : m)
            sum += c;
    Bytes body = publicBody();
    if (passphrase.empty()) {
        body += char(0);
        for (const Bytes& m : secret)
            body += m;
    } else {
        if (m_version != 3)
            throw std::invalid_argument("only version 3 keys are protected the PGP 2.6 way");
        knuth_lfib_ctx rng;
        knuth_lfib_init(&rng, SeedOf(ivSeed));
        Bytes iv(8, '\0');
        knuth_lfib_random(&rng, 8, reinterpret_cast<uint8_t*>(iv.data()));
        body += char(1); // IDEA, the key MD5 of the pass phrase
        body += iv;
        // One object serves all four MPIs, so that each continues from the cipher text of the one
        // before.
        IdeaCfb cfb(Md5(passphrase), iv);
        for (const Bytes& m : secret)
            body += m.substr(0, 2) + cfb.encrypt(m.substr(2));
    }
    body += Be16(sum & 0xffff);
    return Packet(5, body, true);
}

// Collects the bytes to hash and the signature packet side by side, since both versions hash parts
// of the packet itself. The target's public body goes in first, so the signature holds for that
// key and user ID together.
Bytes Key::certify(const Key& target, const std::string& userId, std::uint8_t sigClass, std::uint32_t when,
                   int sigVersion, Hash hash) const
{
    Bytes keyBody = target.publicBody();
    Bytes hashed = char(0x99) + Be16(unsigned(keyBody.size())) + keyBody;
    Bytes sig;
    // Version 3 hashes the bare user ID, then class and time. Those five bytes are repeated in the
    // packet, where char(5) gives their length.
    if (sigVersion == 3) {
        hashed += userId;
        Bytes trailer = char(sigClass) + Be32(when);
        hashed += trailer;
        sig = Bytes{char(3), char(5)} + trailer + keyId() + char(1) + char(hash);
    } else {
        // Version 4 puts 0xb4 and a four-byte length before the user ID.
        hashed += char(0xb4) + Be32(std::uint32_t(userId.size())) + userId;
        // The length 5 counts the type byte and four time bytes.
        Bytes sub = Bytes{char(5), char(2)} + Be32(when); // creation time
        Bytes head = Bytes{char(4), char(sigClass), char(1), char(hash)} + Be16(unsigned(sub.size())) + sub;
        // The closing count covers the packet from its version to the end of the hashed
        // subpackets: 4 + 2 + 6 = 12 bytes. The issuer is added afterwards and stays outside the
        // hash.
        hashed += head + char(4) + char(0xff) + Be32(std::uint32_t(head.size()));
        Bytes issuer = Bytes{char(9), char(16)} + keyId();
        sig = head + Be16(unsigned(issuer.size())) + issuer;
    }
    Bytes digest = hash == kMd5 ? Md5(hashed) : Sha1(hashed);
    mpz_t s;
    mpz_init(s);
    int ok = hash == kMd5 ? rsa_md5_sign_digest(&m_rsa->priv, reinterpret_cast<const uint8_t*>(digest.data()), s)
                          : rsa_sha1_sign_digest(&m_rsa->priv, reinterpret_cast<const uint8_t*>(digest.data()), s);
    if (!ok) {
        // mpz_t has no destructor, so the number must be released before the throw as well.
        mpz_clear(s);
        throw std::runtime_error("RSA signing failed");
    }
    // The first two digest bytes stand in clear before the signature, as a quick check for the
    // reader.
    sig += digest.substr(0, 2) + Mpi(s);
    mpz_clear(s);
    return Packet(2, sig, true);
}

Bytes UserIdPacket(const std::string& userId)
{
    return Packet(13, userId, false);
}

Bytes Armor(const std::string& kind, const Bytes& data, const std::string& version)
{
    std::uint32_t crc = 0xb704ce;
    for (unsigned char c : data) {
        crc ^= std::uint32_t(c) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            // A bit shifted out to position 24 is cleared by the top bit of the constant, so the
            // CRC is back within 24 bits after every step.
            if (crc & 0x1000000)
                crc ^= 0x1864cfb;
        }
    }
    auto b64 = [](const Bytes& in) {
        // The length macro counts the padding, and the raw encoder adds no terminating zero, so
        // the string is filled exactly.
        std::string out(BASE64_ENCODE_RAW_LENGTH(in.size()), '\0');
        base64_encode_raw(reinterpret_cast<char*>(out.data()), in.size(), reinterpret_cast<const uint8_t*>(in.data()));
        return out;
    };
    std::string body = b64(data), text = "-----BEGIN PGP " + kind + "-----\nVersion: " + version + "\n\n";
    // 64 characters carry 48 bytes of data; the last line may be shorter, and empty data gives no
    // line.
    for (size_t i = 0; i < body.size(); i += 64)
        text += body.substr(i, 64) + "\n";
    Bytes c{char(crc >> 16 & 0xff), char(crc >> 8 & 0xff), char(crc & 0xff)};
    return text + "=" + b64(c) + "\n-----END PGP " + kind + "-----\n";
}

// Generates all four key pairs anew on each call. The map is sorted by file name, which is also
// the order for a caller that walks it.
std::map<std::string, Bytes> StandardFixtures()
{
    const std::string dora1 = "Dora Alt <dora@alt.example>", dora2 = "Dora Alt <dora@home.example>",
                      emil1 = "Emil Alt <emil@alt.example>", vera1 = "Vera Vier <vera@vier.example>";
    Key dora(2048, "dora", kJune1995), emil(1024, "emil", kJune1995), vera(1024, "vera", kJune1995, 4),
        wilma(1024, "wilma", kJune1995, 4);
    const std::string wilma1 = "Wilma Vier <wilma@vier.example>";
    const std::uint32_t day = 86400;

    // PGP 2.6 put the newest user ID first; the certification follows the self-signature.
    Bytes doraPub = dora.publicPacket() + UserIdPacket(dora1) + dora.certify(dora, dora1, 0x10, kJune1995) +
                    emil.certify(dora, dora1, 0x10, kJune1995 + day) + UserIdPacket(dora2) +
                    dora.certify(dora, dora2, 0x10, kJune1995);
    Bytes emilPub = emil.publicPacket() + UserIdPacket(emil1) + emil.certify(emil, emil1, 0x10, kJune1995);
    Bytes veraPub = vera.publicPacket() + UserIdPacket(vera1) + vera.certify(vera, vera1, 0x13, kJune1995, 4, kMd5);

    std::map<std::string, Bytes> files;
    files["dora-v3.asc"] = Armor("PUBLIC KEY BLOCK", doraPub);
    files["emil-v3.asc"] = Armor("PUBLIC KEY BLOCK", emilPub);
    // Each packet carries its own length, so two key blocks can simply be joined under one armour.
    files["pgp2-keys.asc"] = Armor("PUBLIC KEY BLOCK", doraPub + emilPub);
    files["vera-v4-md5.asc"] = Armor("PUBLIC KEY BLOCK", veraPub, "GnuPG v1");
    files["wilma-v4.asc"] =
        Armor("PUBLIC KEY BLOCK",
              wilma.publicPacket() + UserIdPacket(wilma1) + wilma.certify(wilma, wilma1, 0x13, kJune1995, 4, kSha1),
              "GnuPG v1");
    // The self-signatures go with the secret key too, so that gpg1 finds valid user IDs in it.
    files["dora-v3-sec.asc"] =
        Armor("SECRET KEY BLOCK", dora.secretPacket("dora", "dora-iv") + UserIdPacket(dora1) +
                                      dora.certify(dora, dora1, 0x10, kJune1995) + UserIdPacket(dora2) +
                                      dora.certify(dora, dora2, 0x10, kJune1995));
    files["emil-v3-sec.asc"] = Armor("SECRET KEY BLOCK", emil.secretPacket() + UserIdPacket(emil1) +
                                                             emil.certify(emil, emil1, 0x10, kJune1995));
    files["keyids.txt"] = "dora " + dora.keyIdHex() + " " + dora.fingerprintHex() + "\nemil " + emil.keyIdHex() + " " +
                          emil.fingerprintHex() + "\nvera " + vera.keyIdHex() + " " + vera.fingerprintHex() +
                          "\nwilma " + wilma.keyIdHex() + " " + wilma.fingerprintHex() + "\n";
    return files;
}

} // namespace zifran::pgp2fixtures
