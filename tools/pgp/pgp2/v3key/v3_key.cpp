/*
 * Builds an RSA key pair as version 3 OpenPGP packets, and re-protects such a secret key packet
 * under another pass phrase. MakeV3Key has libgcrypt generate and sign, and uses one run of public
 * key bytes in the public packet, the signed data and the secret packet. ChangeV3PassPhrase parses
 * a packet strictly, deciphers its four secret numbers and goes on only if their checksum agrees.
 * Both finish in protectedPart, so the two write one layout. Each calls initGcrypt before its
 * first libgcrypt call.
 */
#include "tools/pgp/pgp2/v3key/v3_key.h"

#include <gcrypt.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace zifran::pgp2 {

namespace {

constexpr unsigned char kRsa = 1, kIdea = 1, kMd5 = 1;
constexpr unsigned char kKeyCertification = 0x10;

// The version check has to be the first libgcrypt call in the process, and the finished mark
// follows it. call_once makes concurrent first callers wait until both are done.
void initGcrypt()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        // Closing the random sources frees the entropy collector's memory too.
        std::atexit([] { gcry_control(GCRYCTL_CLOSE_RANDOM_DEVICE, 0); });
    });
}

// The zeroing comes before clear(), which sets the size to 0 and leaves the old bytes in the
// buffer. explicit_bzero is used because a compiler may drop a plain memset whose result is not
// read.
void wipe(std::string& s)
{
    if (!s.empty())
        explicit_bzero(s.data(), s.size());
    s.clear();
}

// Wipes the strings it holds when it goes (declared after them).
struct Secrets {
    // Plain pointers, not owned: a registered string must stay at its address until the destructor
    // runs, so a vector whose elements are registered must not grow afterwards.
    std::vector<std::string*> held;
    ~Secrets()
    {
        for (std::string* s : held)
            wipe(*s);
    }
};

// Owns one libgcrypt handle and releases it on every return path, null included. Pass it by
// reference, since a copy would release the same handle twice; Mpi and Cipher follow the same
// rule.
struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

struct Mpi {
    gcry_mpi_t m = nullptr;
    ~Mpi() { gcry_mpi_release(m); }
};

struct Cipher {
    gcry_cipher_hd_t h = nullptr;
    ~Cipher() { gcry_cipher_close(h); }
};

// Big-endian, high byte first: be(300, 2) gives 0x01 0x2C. Bits above the asked width are dropped
// silently, so callers must pass a value that fits.
std::string be(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// An old-format packet: tag, and a length of one byte where it fits in the
// user ID's case, else of two, as PGP 2.6 writes them.
std::string packet(int tag, const std::string& body, bool oneByteLength)
{
    // The user ID, tag 13, gets 0x80 | 52 = 0xB4. One length byte holds at most 255, which is why
    // MakeV3Key limits the user ID to that.
    if (oneByteLength)
        return static_cast<char>(0x80 | (tag << 2)) + be(static_cast<std::uint32_t>(body.size()), 1) + body;
    // Tag 6 gives 0x80 | 24 | 1 = 0x99, tag 5 gives 0x95 and tag 2 gives 0x89. The body may have
    // at most 65535 bytes.
    return static_cast<char>(0x80 | (tag << 2) | 1) + be(static_cast<std::uint32_t>(body.size()), 2) + body;
}

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The result has 16 bytes, exactly an IDEA key, so cipherNumbers uses it as the key unchanged.
std::string md5(std::string_view data)
{
    std::string digest(16, '\0');
    gcry_md_hash_buffer(GCRY_MD_MD5, digest.data(), data.data(), data.size());
    return digest;
}

// The number in PGP's form: its bit count, then its bytes.
std::string pgpMpi(gcry_mpi_t m)
{
    unsigned char* buf = nullptr;
    std::size_t n = 0;
    // libgcrypt allocates the buffer, which is why it goes back through gcry_free. For 65537, a
    // 17-bit number, it holds 00 11 01 00 01.
    if (gcry_mpi_aprint(GCRYMPI_FMT_PGP, &buf, &n, m) != 0)
        return {};
    std::string out(reinterpret_cast<char*>(buf), n);
    if (gcry_is_secure(buf))
        explicit_bzero(buf, n);
    gcry_free(buf);
    return out;
}

// Finds the list (name value) inside the S-expression and reads its element 1, element 0 being the
// name itself. `out` takes ownership of the number and must be empty on entry, as an earlier one
// would not be released.
bool mpiOf(gcry_sexp_t key, const char* name, Mpi& out)
{
    Sexp token{gcry_sexp_find_token(key, name, 0)};
    out.m = token.s ? gcry_sexp_nth_mpi(token.s, 1, GCRYMPI_FMT_USG) : nullptr;
    return out.m != nullptr;
}

// The sum modulo 65536. Callers pass numbers in PGP form, so the bit counts are summed too: 00 11
// 01 00 01 gives 0x13.
std::uint16_t checksum(const std::string& bytes)
{
    std::uint16_t sum = 0;
    for (unsigned char c : bytes)
        sum = static_cast<std::uint16_t>(sum + c);
    return sum;
}

// Enciphers (or deciphers) each number's bytes after its bit count, the
// cipher synchronised at the start of each, as PGP 2.6 protects them.
bool cipherNumbers(std::vector<std::string>& numbers, std::string_view passPhrase, const std::string& iv, bool encrypt)
{
    std::string key = md5(passPhrase);
    Secrets secrets{{&key}};
    Cipher c;
    // Without GCRY_CIPHER_ENABLE_SYNC the gcry_cipher_sync calls below would do nothing, and each
    // number after one that ends in a partial block would come out differently.
    if (gcry_cipher_open(&c.h, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, GCRY_CIPHER_ENABLE_SYNC) != 0 ||
        gcry_cipher_setkey(c.h, key.data(), key.size()) != 0 || gcry_cipher_setiv(c.h, iv.data(), iv.size()) != 0)
        return false;
    for (std::string& n : numbers) {
        // Drops the unused rest of the key stream, so the last eight cipher bytes act as the IV
        // for the next number. Before the first number it changes nothing.
        gcry_cipher_sync(c.h);
        // The two bytes of bit count stay in the clear, which lets readMpi find where each number
        // ends before anything is deciphered. The work is done in place, so after a failure some
        // numbers may already be changed.
        auto* bytes = reinterpret_cast<unsigned char*>(n.data() + 2);
        const gcry_error_t e = encrypt ? gcry_cipher_encrypt(c.h, bytes, n.size() - 2, nullptr, 0)
                                       : gcry_cipher_decrypt(c.h, bytes, n.size() - 2, nullptr, 0);
        if (e != 0)
            return false;
    }
    return true;
}

// The protected part of a secret key packet: the cipher, its IV, the
// numbers d, p, q, u, and the checksum over their plain bytes.
std::optional<std::string> protectedPart(std::vector<std::string> numbers, std::string_view passPhrase)
{
    std::string plain;
    Secrets secrets{{&plain}};
    // `numbers` is a by-value copy that does not grow from here on, so the pointers to its
    // elements stay good.
    for (std::string& n : numbers)
        secrets.held.push_back(&n);
    for (const std::string& n : numbers)
        plain += n;
    const std::uint16_t sum = checksum(plain);
    std::string out;
    if (passPhrase.empty()) {
        // A cipher byte of 0 means no IV follows and the numbers stand as they are.
        out = std::string(1, '\0') + plain;
    } else {
        // Eight bytes, the IDEA block size, drawn anew at each call, so the same key and pass
        // phrase still give different cipher bytes.
        std::string iv(8, '\0');
        gcry_create_nonce(iv.data(), iv.size());
        if (!cipherNumbers(numbers, passPhrase, iv, true))
            return std::nullopt;
        out = static_cast<char>(kIdea) + iv;
        for (const std::string& n : numbers)
            out += n;
    }
    return out + be(sum, 2);
}

// A PGP number at `at` in `data`: its whole form (bit count included), or
// nothing when cut.
std::optional<std::string> readMpi(std::string_view data, std::size_t& at)
{
    if (at + 2 > data.size())
        return std::nullopt;
    const std::size_t bits = (static_cast<std::size_t>(static_cast<unsigned char>(data[at])) << 8) |
                             static_cast<unsigned char>(data[at + 1]);
    // The bit count is rounded up to whole bytes: 17 bits give 2 + 3 = 5, and 1024 bits give 130.
    // `at` moves only on success.
    const std::size_t n = 2 + (bits + 7) / 8;
    if (at + n > data.size())
        return std::nullopt;
    std::string out(data.substr(at, n));
    at += n;
    return out;
}

} // namespace

std::optional<V3Key> MakeV3Key(const V3KeyRequest& request, std::string* error)
{
    const auto fail = [&](const char* why) -> std::optional<V3Key> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (request.bits < 1024 || request.bits > 2048)
        return fail("the key size must be 1024 to 2048 bits");
    if (request.userId.empty() || request.userId.size() > 255)
        return fail("the user ID must have 1 to 255 bytes");
    initGcrypt();

    const std::string bits = std::to_string(request.bits);
    // The number before each colon is the length of the text after it, so 2048 becomes "4:2048".
    const std::string spec = "(genkey(rsa(nbits " + std::to_string(bits.size()) + ":" + bits + ")(rsa-use-e 5:65537)))";
    Sexp params, pair;
    if (gcry_sexp_new(&params.s, spec.data(), spec.size(), 1) != 0 || gcry_pk_genkey(&pair.s, params.s) != 0)
        return fail("libgcrypt could not make the RSA key");
    Sexp secret{gcry_sexp_find_token(pair.s, "private-key", 0)};
    Mpi n, e, d, p, q, u;
    if (!secret.s || !mpiOf(secret.s, "n", n) || !mpiOf(secret.s, "e", e) || !mpiOf(secret.s, "d", d) ||
        !mpiOf(secret.s, "p", p) || !mpiOf(secret.s, "q", q) || !mpiOf(secret.s, "u", u))
        return fail("libgcrypt gave an RSA key without its parts");
    if (gcry_mpi_cmp(p.m, q.m) > 0) // PGP 2.6 has p < q and u = p⁻¹ mod q, as libgcrypt does
        return fail("libgcrypt gave the RSA factors in an unexpected order");

    V3Key key;
    const std::string nMpi = pgpMpi(n.m), eMpi = pgpMpi(e.m);
    // Version, four bytes of time, two of validity in days (0: no expiry) and the algorithm make
    // eight bytes before n, the offset at which ChangeV3PassPhrase starts reading.
    const std::string keyPart =
        std::string(1, 3) + be(request.created, 4) + be(0, 2) + static_cast<char>(kRsa) + nMpi + eMpi;
    // The signature hashes this header too, so its form matters: a 1024-bit key has a body of 8 +
    // 130 + 5 = 143 bytes, which would fit one length byte, yet the two-byte form is the one
    // hashed.
    const std::string publicPacket = packet(6, keyPart, false);
    const std::string userIdPacket = packet(13, request.userId, true);
    // The key ID is the low 64 bits of n, its last eight bytes. The fingerprint leaves out the
    // two-byte bit counts of n and e.
    key.keyId = hex(nMpi.substr(nMpi.size() - 8));
    key.fingerprint = hex(md5(nMpi.substr(2) + eMpi.substr(2)));

    // The self-signature: MD5 over the key packet, the user ID's bytes, the class and the time.
    const std::string trailer = static_cast<char>(kKeyCertification) + be(request.created, 4);
    const std::string digest = md5(publicPacket + request.userId + trailer);
    Sexp data, signature;
    if (gcry_sexp_build(&data.s, nullptr, "(data(flags pkcs1)(hash md5 %b))", static_cast<int>(digest.size()),
                        digest.data()) != 0 ||
        gcry_pk_sign(&signature.s, data.s, secret.s) != 0)
        return fail("libgcrypt could not sign the key");
    Mpi s;
    if (!mpiOf(signature.s, "s", s))
        return fail("libgcrypt gave a signature without its number");
    // Version 3, then 5 as the length of the hashed trailer (class and time). The trailer is the
    // very string that was hashed, so the two cannot differ. The first two digest bytes let a
    // reader reject a mismatch early.
    const std::string sigBody = std::string(1, 3) + std::string(1, 5) + trailer + nMpi.substr(nMpi.size() - 8) +
                                static_cast<char>(kRsa) + static_cast<char>(kMd5) + digest.substr(0, 2) + pgpMpi(s.m);
    key.publicKey = publicPacket + userIdPacket + packet(2, sigBody, false);

    const std::optional<std::string> protectedNumbers =
        protectedPart({pgpMpi(d.m), pgpMpi(p.m), pgpMpi(q.m), pgpMpi(u.m)}, request.passPhrase);
    if (!protectedNumbers)
        return fail("libgcrypt could not protect the secret key");
    key.secretKey = packet(5, keyPart + *protectedNumbers, false) + userIdPacket;
    return key;
}

V3Protection ChangeV3PassPhrase(std::string& packetBytes, std::string_view oldPassPhrase,
                                std::string_view newPassPhrase)
{
    // `bytes` and `body` look into packetBytes, so it must stay untouched until the new packet has
    // been built in full.
    const std::string_view bytes = packetBytes;
    if (bytes.empty())
        return V3Protection::NotV3Secret;
    const auto ctb = static_cast<unsigned char>(bytes[0]);
    // Old format, tag 5, and a stated length: 0x95 passes, with 0x95 & 3 = 1 meaning two length
    // bytes. Length type 3, which states none, is turned down.
    if ((ctb & 0xC0) != 0x80 || ((ctb >> 2) & 15) != 5 || (ctb & 3) == 3)
        return V3Protection::NotV3Secret;
    const std::size_t lengthBytes = std::size_t{1} << (ctb & 3);
    if (bytes.size() < 1 + lengthBytes)
        return V3Protection::NotV3Secret;
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i)
        length = (length << 8) | static_cast<unsigned char>(bytes[1 + i]);
    const std::string_view body = bytes.substr(1 + lengthBytes);
    // The packet must fill the string exactly. The test for eight bytes comes before body[0] and
    // body[7] are read.
    if (body.size() != length || length < 8 || (body[0] != 2 && body[0] != 3) || body[7] != kRsa)
        return V3Protection::NotV3Secret;
    initGcrypt();

    std::size_t at = 8;
    if (!readMpi(body, at) || !readMpi(body, at) || at >= body.size())
        return V3Protection::NotV3Secret;
    // Everything before this offset, the creation time, n and e among it, is copied unchanged into
    // the new packet, so key ID and fingerprint stay the same.
    const std::size_t publicEnd = at;
    const auto cipher = static_cast<unsigned char>(body[at++]);
    std::string iv;
    if (cipher == kIdea) {
        if (at + 8 > body.size())
            return V3Protection::NotV3Secret;
        iv = std::string(body.substr(at, 8));
        at += 8;
    } else if (cipher != 0) {
        return V3Protection::NotV3Secret;
    }
    std::vector<std::string> numbers;
    std::string plain;
    Secrets secrets{{&plain}};
    numbers.reserve(4);
    for (int i = 0; i < 4; ++i) {
        std::optional<std::string> number = readMpi(body, at);
        if (!number)
            return V3Protection::NotV3Secret;
        numbers.push_back(std::move(*number));
    }
    // Registered only once all four are in place, since a push_back that moved the strings would
    // leave stale pointers.
    for (std::string& n : numbers)
        secrets.held.push_back(&n);
    if (at + 2 != body.size())
        return V3Protection::NotV3Secret;
    const std::uint16_t stored = static_cast<std::uint16_t>((static_cast<unsigned char>(body[at]) << 8) |
                                                            static_cast<unsigned char>(body[at + 1]));
    if (cipher == kIdea && !cipherNumbers(numbers, oldPassPhrase, iv, false))
        return V3Protection::BadPassPhrase;
    for (const std::string& n : numbers)
        plain += n;
    // Deciphering with a wrong pass phrase reports no error and merely gives other bytes; this
    // comparison is what notices. For an unprotected key the old pass phrase is not looked at, and
    // a mismatch means damaged numbers.
    if (checksum(plain) != stored)
        return V3Protection::BadPassPhrase;

    const std::optional<std::string> renewed = protectedPart(numbers, newPassPhrase);
    if (!renewed)
        return V3Protection::BadPassPhrase;
    packetBytes = packet(5, std::string(body.substr(0, publicEnd)) + *renewed, false);
    return V3Protection::Done;
}

} // namespace zifran::pgp2
