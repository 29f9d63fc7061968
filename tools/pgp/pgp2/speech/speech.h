#pragma once

// The terminal lines a PGP 2.6 user and the mail programs that drive pgp act
// on (signature verdicts, the key each recipient name chose, the files
// written, what -ka added), built from facts the stand-in gathered: word for
// word as PGP 2.6.3 printed them in English, the stand-in's own in German.
// Each line comes without its line end; user IDs and file names are escaped
// on the way in, so none of their bytes reaches the terminal as a control.
#include "tools/pgp/key_ring.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zifran::pgp2::speech {

using Lines = std::vector<std::string>;

struct KeyFacts {
    std::string userId;       // as the ring holds it: the key's first user ID
    unsigned bits = 0;        // of the RSA modulus
    std::string keyId;        // hex digits, 8 or more; the last 8 are shown
    std::int64_t created = 0; // seconds since 1970, UTC
};

struct SignatureFacts {
    bool good = false;
    std::string signerUserId; // the signing key's first user ID
    unsigned bits = 0;        // of the signing key
    std::string keyId;        // of the signing key
    std::int64_t made = 0;    // the signature's time, seconds since 1970, UTC; below 0 not known
    bool certified = true;    // the signing key is certified by a trusted signature (or is one's own)
};

// "Key for user ID: …" and the key's size, key ID and creation date: the key
// a recipient name chose, or the secret key a message was decrypted with.
Lines KeyForUserId(const KeyFacts& key, bool german);

// The key whose pass phrase is about to be asked (to decrypt, or to sign),
// as PGP 2.6 shows it before asking: its KeyForUserId lines, a blank line.
Lines PassPhraseKey(const KeyFacts& key, bool german);

// The warning for a key no trusted signature certifies: a recipient's, said
// after its KeyForUserId lines and before asking whether to use it, or a
// signer's, after the signature's verdict.
Lines UncertifiedKey(const std::string& userId, bool german);

// "Good signature from user …" or, for a bad one, the warning and "Bad
// signature from user …"; then when it was made and with which key, and the
// warning for an uncertified signing key.
Lines SignatureVerdict(const SignatureFacts& signature, bool german);

enum class Written {
    Plaintext,   // a decrypted or checked message's contents
    Ciphertext,  // -e, -es, -c without armour
    Armored,     // -ea, -sa, -sba and the like
    ClearSigned, // -sta
    Signature,   // -s, -sb without armour
};

// "Plaintext filename: …", "Ciphertext file: …" and the like, for the file
// the command wrote.
std::string FileWritten(Written kind, const std::string& path, bool german);

struct Recipient {
    KeyFacts key;
    bool certified = true;
};

// What -e, -ea, -es, -s, -sa, -sta, -sb and -c say, in order: each
// recipient's key (with its warning when uncertified), then the file written.
// Without questions: a caller that asks about an uncertified key says its
// lines one recipient at a time instead.
Lines Encryption(const std::vector<Recipient>& recipients, Written kind, const std::string& output, bool german);

struct Decryption {
    std::optional<KeyFacts> secretKey;        // public-key encryption: the key it was read with
    std::optional<SignatureFacts> signature;  // a signature checked, in the message or separate
    std::optional<std::string> plaintextFile; // nothing written for a separate signature
};

// What reading a message says: the key it was encrypted to, the signature's
// verdict, the file written.
Lines Reading(const Decryption& facts, bool german);

// What -ka added, from one key file (PGP 2.6 sums up each armour block of it).
struct Added {
    unsigned keys = 0;
    unsigned signatures = 0;
    unsigned userIds = 0;
    unsigned revocations = 0;
};
Lines KeysAdded(const Added& added, bool german);

// What `incoming` holds that `known` lacks, counted as PGP 2.6 counts it: a
// key of its own; a user ID on a known key (with its self-signature); a
// signature on a known user ID; the revocation of a known key. With a ring
// before and after an import, what arrived; with a ring and a key file's
// keys, what the file brings.
Added NewIn(const std::vector<standin::RingKey>& known, const std::vector<standin::RingKey>& incoming);

// The notes only the stand-in gives, each once a run where it matters: MD5
// when a PGP 2.6 key or signature is added, used or checked; the missing
// integrity protection when a PGP 2.6 message is read. A note already given
// comes back empty.
class OnceNotes {
public:
    explicit OnceNotes(bool german) : m_german(german) {}
    std::optional<std::string> md5();
    std::optional<std::string> noIntegrity();

private:
    bool m_german;
    bool m_md5Said = false;
    bool m_integritySaid = false;
};

} // namespace zifran::pgp2::speech
