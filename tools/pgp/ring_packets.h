#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Key and signature packets read as gpg1 reads them: the fields a listing
// needs, and the verdicts gpg1 reaches before any cryptography.
namespace zifran::standin::ring {

bool IsEcc(int algo);
bool IsRsa(int algo);

// Key usage bits as gpg1 keeps them.
inline constexpr unsigned kUseSign = 1, kUseEncrypt = 2, kUseCertify = 4, kUseAuth = 8, kUseUnknown = 128;
unsigned AlgorithmUsage(int algo);

struct KeyPacket {
    int version = 0;
    int algo = 0;
    std::uint32_t created = 0;
    std::uint32_t maxExpire = 0; // v3: the validity period in the packet
    unsigned bits = 0;
    // "ed25519" or "cv25519" for keys on those curves, as gpg names them;
    // empty for others, whose size says enough.
    std::string curve;
    std::uint64_t keyId = 0;
    std::string fingerprint; // raw: 16 bytes (v3) or 20
};

// nullopt where gpg1 rejects the packet.
std::optional<KeyPacket> ParseKeyPacket(std::string_view body);

// Signature subpacket types.
inline constexpr int kSubCreated = 2, kSubExpires = 3, kSubRevocationKey = 12, kSubIssuer = 16, kSubKeyExpires = 9,
                     kSubPrimaryUid = 25, kSubKeyFlags = 27, kSubNotation = 20;

// Walks a subpacket area as gpg1's enum_sig_subpkt does. With type < 0 it
// checks for critical subpackets gpg1 does not understand. `seq` counts the
// subpackets already returned, for the next call.
enum class Walk { Found, NotFound, Refused };
Walk WalkSubpackets(std::string_view area, int type, std::string_view* found, int* seq = nullptr);
std::optional<std::string_view> FindSubpacket(std::string_view area, int type);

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
    std::string_view hashed; // points into the packet body
    bool cached = false;     // a ring trust packet holds gpg1's earlier verdict
    bool cachedValid = false;
};

// Expiry is judged against `now`; nullopt where gpg1 rejects the packet.
std::optional<SigPacket> ParseSignature(std::string_view body, std::uint32_t now);
unsigned KeyUsage(const SigPacket& sig);
// Seconds after the key's creation; 0 for none.
std::uint32_t KeyExpiry(const SigPacket& sig);

} // namespace zifran::standin::ring
