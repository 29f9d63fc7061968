#pragma once

#include "tools/pgp/gpg_status.h"
#include "tools/pgp/key_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What PGP 2.6's keys and messages need of the stand-in: PGP 2.6 made only
// version 3 keys and signed with MD5, which gpg1 refuses unless told
// otherwise, and it reads neither integrity-protected nor new-format packets.
namespace zifran::standin::pgp2 {

// A key file cut into its key blocks by the version of their primary key:
// version 3 blocks go to gpg1 with MD5 allowed, the others without.
struct KeyBlocks {
    std::string version3;
    std::string others;
    bool secretKeys = false; // any secret key or subkey packet
    // A version 4 key or subkey of an elliptic-curve algorithm (ECDH,
    // ECDSA, EdDSA), which gpg1 cannot hold.
    bool curveKeys = false;
};

// Armoured (one or more blocks) or binary; nullopt where the packets cannot
// be followed, so that the file goes to gpg1 whole, as before.
std::optional<KeyBlocks> SplitKeyBlocks(std::string_view file);

// Takes out of `version3` the keys that no user ID of theirs signs (PGP 2.6
// added them; gpg1 refuses them) and whose key ID `inRing` does not know,
// and returns them, in the file's order.
std::string TakeUnsignedKeys(std::string& version3, const std::function<bool(std::uint64_t)>& inRing);

// The binary packets of every "-----BEGIN PGP" block; nullopt when there is
// none or its base64 is broken.
std::optional<std::string> Dearmor(std::string_view text);

// When the signature that begins these packets (binary) was made, seconds
// since 1970; nullopt when they begin with no signature that can be read.
std::optional<std::int64_t> SignatureMade(std::string_view packets);

// A version 3 key has a 16-byte fingerprint (32 hex digits).
bool IsVersion3Fingerprint(std::string_view hex);

enum class RecipientMix { AllVersion3, Mixed, NoVersion3 };
RecipientMix MixOf(const std::vector<std::string>& fingerprints);

// gpg1 is told to allow MD5 everywhere or nowhere: a signature it found good
// holds only if it is not MD5, or was made by a version 3 key.
inline constexpr int kMd5 = 1;
bool DigestAllowed(int digestAlgo, std::string_view signerFingerprint);

// gpg1's --check-sigs verdicts with MD5 allowed, made as without it for MD5
// signatures on or by newer keys ('%': not checked). Signers are looked up
// among the keys listed.
void KeepMd5ToVersion3(std::vector<Key>& listed);

// The hash of a checked signature from its VALIDSIG line; 0 without one.
int SignatureDigest(const std::vector<StatusLine>& status);
// A good signature that gpg1 found only with MD5 allowed, by a newer key.
bool Md5FromNewerKey(const std::vector<StatusLine>& status);

// The pieces of a message in the form PGP 2.6 wrote and reads, for what gpg1
// will not write that way: a signed message, and compression under the
// encryption. Old-format packets throughout.
std::string LiteralPacket(std::string_view data, bool text, std::string_view name, std::uint32_t when);
// The packets ZIP-compressed in a compressed data packet; nullopt when zlib fails.
std::optional<std::string> ZipPacket(std::string_view packets);
// "-----BEGIN PGP MESSAGE-----" armour with its CRC-24 line.
std::string ArmorMessage(std::string_view data);

} // namespace zifran::standin::pgp2
