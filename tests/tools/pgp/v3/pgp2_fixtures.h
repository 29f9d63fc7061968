#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Keys in the form PGP 2.6 wrote them, made here because no GnuPG makes
// version 3 keys any more: RSA key packets of version 3 (or 4, for keys that
// must be refused), user IDs, signatures of version 3 or 4 with MD5, secret
// keys plain or protected as PGP 2.6 did (IDEA, key = MD5 of the pass phrase),
// and ASCII armour with a "Version: 2.6.3i" line. Everything is deterministic:
// the same seed gives the same key, byte for byte.
namespace zifran::pgp2fixtures {

using Bytes = std::string;

// 1995/06/15 00:00:00 UTC.
inline constexpr std::uint32_t kJune1995 = 803174400;

enum Hash : std::uint8_t { kMd5 = 1, kSha1 = 2 };

class Key {
public:
    // An RSA pair (e = 17, as PGP 2.6 chose) drawn from a generator seeded by
    // `seed`; version 3 or 4 decides the key packet and the key ID.
    Key(unsigned bits, const std::string& seed, std::uint32_t created, int version = 3);
    ~Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;

    int version() const { return m_version; }
    unsigned bits() const;
    Bytes keyId() const;          // 8 bytes
    std::string keyIdHex() const; // 16 upper-case hex digits
    std::string fingerprintHex() const;

    // Tag 6, old-format header with a two-byte length as PGP 2.6 wrote it.
    Bytes publicPacket() const;
    // Tag 5. Empty pass phrase: not protected. Otherwise (version 3 only) the
    // secret MPIs IDEA-CFB encrypted, their bit counts and the checksum in
    // clear, the CFB resynchronised at each MPI; `ivSeed` makes the IV.
    Bytes secretPacket(const std::string& passphrase = {}, const std::string& ivSeed = "iv") const;

    // A certification of `userId` on `target` (class 0x10..0x13) made by this
    // key: a version 3 signature, or version 4 with creation time and issuer.
    Bytes certify(const Key& target, const std::string& userId, std::uint8_t sigClass, std::uint32_t when,
                  int sigVersion = 3, Hash hash = kMd5) const;

private:
    struct Rsa;
    std::unique_ptr<Rsa> m_rsa;
    int m_version;
    std::uint32_t m_created;
    Bytes publicBody() const;
};

// Tag 13, old-format header with a one-byte length.
Bytes UserIdPacket(const std::string& userId);

// `kind` as in "PUBLIC KEY BLOCK"; CRC-24 line included.
Bytes Armor(const std::string& kind, const Bytes& data, const std::string& version = "2.6.3i");

// One IDEA block, for checking the cipher against its published vectors.
void IdeaEncryptBlock(const std::uint8_t key[16], const std::uint8_t in[8], std::uint8_t out[8]);

// The fixture set, by file name (see make_pgp2_fixtures --help):
//   dora-v3.asc       public, 2048 bits, "Dora Alt <dora@alt.example>" and
//                     "Dora Alt <dora@home.example>", MD5 self-signatures,
//                     the first user ID certified by Emil
//   dora-v3-sec.asc   Dora's secret key, protected with "dora"
//   emil-v3.asc       public, 1024 bits, "Emil Alt <emil@alt.example>"
//   emil-v3-sec.asc   Emil's secret key, not protected
//   vera-v4-md5.asc   a version 4 key "Vera Vier <vera@vier.example>" whose
//                     only self-signature uses MD5 (to be refused)
//   wilma-v4.asc      a version 4 key "Wilma Vier <wilma@vier.example>",
//                     SHA-1 self-signature (a modern recipient beside PGP 2 ones)
//   pgp2-keys.asc     Dora and Emil in one block, as a PGP 2.6 user sends them
// plus keyids.txt: "name 16-hex-key-ID fingerprint" per key.
std::map<std::string, Bytes> StandardFixtures();

} // namespace zifran::pgp2fixtures
