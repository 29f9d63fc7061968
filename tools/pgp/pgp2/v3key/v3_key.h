#pragma once

// A key pair in PGP 2.6's own form, for the user's own key when the
// correspondents have PGP 2.6: RSA, version 3 key packets, an MD5
// self-signature, the secret parts protected as PGP 2.6 protects them
// (IDEA in CFB mode keyed by the MD5 of the pass phrase, each number's
// bytes enciphered after its bit count, the checksum in the clear).
// libgcrypt does the cryptography: key generation, RSA, MD5, IDEA.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zifran::pgp2 {

struct V3KeyRequest {
    int bits = 2048;         // 1024 to 2048, the most PGP 2.6 takes
    std::string userId;      // at most 255 bytes
    std::string passPhrase;  // empty: the secret parts stay unprotected, as PGP 2.6 allows
    std::uint32_t created{}; // seconds since 1970, also the self-signature's time
};

struct V3Key {
    std::string publicKey;   // key packet, user ID, self-signature: what PGP 2.6's -kx writes
    std::string secretKey;   // secret key packet and user ID: what PGP 2.6's secring holds
    std::string keyId;       // 16 upper-case hex digits
    std::string fingerprint; // 32 upper-case hex digits (MD5 of n and e)
};

// A new key pair; nothing, with the reason in `error`, for a request out of
// range or a failure of libgcrypt.
std::optional<V3Key> MakeV3Key(const V3KeyRequest& request, std::string* error = nullptr);

enum class V3Protection {
    Done,
    BadPassPhrase, // the checksum does not match under that pass phrase
    NotV3Secret,   // not one version 2 or 3 RSA secret key packet, or cut
};

// The secret key packet (header included) re-protected under a new pass
// phrase (empty: unprotected), for -ke on a PGP 2.6 key; `packet` is
// changed only on Done.
V3Protection ChangeV3PassPhrase(std::string& packet, std::string_view oldPassPhrase, std::string_view newPassPhrase);

} // namespace zifran::pgp2
