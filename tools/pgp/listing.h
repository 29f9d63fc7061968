#pragma once

#include "tools/pgp/arguments.h"
#include "tools/pgp/key_records.h"

#include <string>
#include <string_view>
#include <vector>

// The key listing of -kv, -kvv, -kvc and -kc in the old program's line form.
namespace zifran::standin {

struct ListingRequest {
    ListMode mode = ListMode::Plain;
    bool german = false;
    bool showRingLine = true; // left out with VERBOSE = 0
    std::string ringName;     // as given on the command line
    std::string userId;       // "" or "*": every key
};

struct Listing {
    std::string text; // the bytes for standard output
    int matches = 0;
    int badSignatures = 0; // -kc: signatures that failed their check
};

// The listing a key at a time, for rings too large to hold whole.
class ListingWriter {
public:
    explicit ListingWriter(ListingRequest request);
    std::string header() const;
    // The key's lines when it is one the request asks for; counted.
    void add(const Key& key, std::string& out);
    std::string footer() const;
    int matches() const { return m_matches; }
    int badSignatures() const { return m_badSignatures; }
    // A key listed rests on MD5 signatures (PGP 2.6's), or a signature listed is one.
    bool md5Seen() const { return m_md5Seen; }

private:
    ListingRequest m_request;
    KeyMatcher m_matcher;
    int m_matches = 0;
    int m_badSignatures = 0;
    bool m_md5Seen = false;
};

Listing FormatListing(const std::vector<Key>& keys, const ListingRequest& request);
// The same from gpg1's colon records.
Listing FormatListing(std::string_view colonRecords, const ListingRequest& request);

// yyyy/mm/dd in UTC.
std::string FormatDate(std::int64_t epochSeconds);

// Size, key ID, date and first user ID of a key, as its listing line shows
// them, for messages about one key.
std::string KeySummary(const Key& key);

// The key's fingerprint line as -kvc shows it; empty when the fingerprint is not known.
std::string FingerprintLine(const Key& key, bool german);

} // namespace zifran::standin
