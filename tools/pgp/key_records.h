#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keys as gpg1 lists them with --with-colons --fixed-list-mode.
namespace zifran::standin {

struct Signature {
    char status = ' ';        // of --check-sigs: ! good, - bad, ? no key, % error
    std::string keyId;        // the signer's long key ID
    std::int64_t created = 0; // seconds since the epoch
    std::string signerUserId; // empty or "[User ID not found]" for an unknown signer
    bool revocation = false;  // a "rev" record
    int digestAlgo = 0;       // OpenPGP's number; 1 is MD5
};

struct UserId {
    std::string text;
    std::vector<Signature> signatures;
};

struct Key {
    bool secret = false;
    unsigned bits = 0;
    // "ed25519" or "cv25519": what a listing shows in place of the size,
    // which for these curves (255) tells a PGP 2.6 user nothing.
    std::string curve;
    std::string keyId; // 16 hex digits
    std::int64_t created = 0;
    char validity = ' ';
    std::int64_t expires = 0; // 0 for never
    // The newest expiry date of the expired encryption subkeys; 0 for none.
    std::int64_t encryptionExpired = 0;
    std::string capabilities; // the key's usage letters; upper case for the whole key
    std::string fingerprint;
    std::vector<UserId> userIds;
    std::vector<std::string> subkeyIds; // long key IDs, in ring order

    bool revoked() const { return validity == 'r'; }
    bool disabled() const { return capabilities.find('D') != std::string::npos; }
    // Expired or otherwise invalid: the old program marked such keys with "?".
    bool unusable() const { return validity == 'e' || validity == 'i' || validity == 'n'; }
    bool canEncrypt() const { return capabilities.find('E') != std::string::npos; }
    bool canSign() const { return capabilities.find('S') != std::string::npos; }
};

std::vector<Key> ParseColonListing(std::string_view records);

// The fields of one line of gpg's colon listing, a last empty one included;
// Field gives "" past the end.
std::vector<std::string_view> ColonFields(std::string_view line);
std::string_view Field(const std::vector<std::string_view>& fields, std::size_t index);

// "\x3a"-style escapes of a colon field undone.
std::string UnescapeColonField(std::string_view field);

// The old program's rule: "" and "*" match every key, "0x" + hex digits the
// end of the key ID of the key or of a subkey (or the key's fingerprint) and
// never user ID text, anything else a part of any user ID, without regard
// to case.
bool KeyMatches(const Key& key, const std::string& userId);
bool MatchesEveryKey(const std::string& userId);

// The same rule in parts, for looking through a ring without reading every
// key whole: a key matches when its IDs or one of its user IDs do.
class KeyMatcher {
public:
    explicit KeyMatcher(const std::string& userId);
    bool everyKey() const { return m_every; }
    // "0x" + hex digits: only the key IDs and fingerprint count. Such a
    // short ID may name several keys, which must be told apart.
    bool looksAtKeyIds() const { return !m_hex.empty(); }
    // keyIds: the key's, then its subkeys'.
    bool matchesIds(const std::vector<std::string>& keyIds, const std::string& fingerprint) const;
    bool matchesUserId(std::string_view text) const;
    bool matches(const Key& key) const;

private:
    bool m_every = false;
    std::string m_hex;
    std::string m_folded;
};

// The last 8 digits of the key ID, upper case: the old program's key ID.
std::string ShortKeyId(const std::string& longKeyId);

} // namespace zifran::standin
