#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zifran::standin {

// What the trust database (trustdb.gpg beside the rings) adds to a listing:
// keys disabled by their owner, and validity letters other than those the
// ring itself gives. Keys it says nothing about are not kept.
class TrustFlags {
public:
    // An unreadable or missing trust database adds nothing, as for gpg1.
    static TrustFlags Read(const std::string& path);
    static TrustFlags Parse(std::string_view bytes);

    bool disabled(std::string_view fingerprint) const;
    // gpg1's validity letter for a key that is valid, unrevoked and
    // unexpired: '-' when the trust database says nothing.
    char validity(std::string_view fingerprint) const;
    // The owner's trust in the key as an introducer, as gpg1's letter
    // ('-' unset, 'm' marginal, 'f' full, 'u' ultimate...).
    char ownerTrust(std::string_view fingerprint) const;
    // Whether gpg1 would clear an ownertrust (or its minimum) when the key is deleted.
    bool ownerTrustSet(std::string_view fingerprint) const;

private:
    struct Entry {
        std::string fingerprint; // 20 bytes; v3 fingerprints padded with zeros
        bool disabled = false;
        char validity = '-';
        char ownerTrust = '-';
        bool ownerTrustSet = false;
    };
    std::vector<Entry> m_entries;
    const Entry* find(std::string_view fingerprint) const;
};

// The trust database's form of a fingerprint given in hex: 20 bytes, a
// version 3 key's 16 padded with zeros.
std::string TrustDbFingerprint(const std::string& hex);

} // namespace zifran::standin
