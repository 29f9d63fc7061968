#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The key listing that PGP's -kv writes through keyliste.bat, read byte for
// byte: key lines are recognised and taken apart on the bytes; only the text
// shown to the user is decoded.
namespace zifran {

// The ring's base name: its last path component ("\" or "/") up to the first
// dot in that component. Dots in directory names do not count.
std::string RingBaseName(const std::string& ring);

struct KeyListEntry {
    std::string displayText; // UTF-8: user ID, two blanks, key field
    std::string keyId;       // bytes as listed; empty when the line names no key
};

// "pub", or "öff" in code page 437 as the German listing writes it.
bool IsKeyLine(std::string_view line);

// One key line. The user ID and the key field are decoded each on its own
// (UTF-8 when valid, else code page 437), because the German listing mixes
// code-page-437 words with the ring's UTF-8 user IDs.
KeyListEntry ParseKeyLine(std::string_view line);

// Why PGP will not encrypt to a key, as the listing says. A notice in place
// of the user ID (whose user IDs then follow indented) tells more than the
// marker after the key type, and wins over it.
enum class KeyUse : unsigned char {
    Usable,
    Revoked,     // "*** KEY REVOKED ***"
    Expired,     // "*** KEY EXPIRED yyyy/mm/dd ***"
    SignOnly,    // "*** KEY FOR SIGNING ONLY ***": no key to encrypt to
    NeedsGnupg2, // "*** KEY NEEDS GNUPG 2 ***": a curve key in a GnuPG 1.4 directory
    Disabled,    // "- " after the key type
    Unusable,    // "? " after the key type: expired or invalid
};

// The reason in German ("widerrufen", "abgelaufen am 02.01.2020"); empty for
// a usable key. `expired` is the expiry date as yyyymmdd, 0 when not told.
std::string KeyUseReason(KeyUse use, std::int32_t expired = 0);

// What the list needs beyond its two columns, parallel to them.
struct KeyFacts {
    std::vector<KeyUse> uses;
    std::vector<std::int32_t> created; // yyyymmdd; 0 when the listing gives no date
    std::vector<std::int32_t> expired; // yyyymmdd of an expired key's end; else 0
    // Per key: every user ID, then the key ID, case-folded, each ended by
    // "\n"; key i owns searchText[searchStart[i], searchStart[i + 1]).
    std::string searchText;
    std::vector<std::uint32_t> searchStart{0};

    // The first user ID as folded for search and sorting.
    std::string_view foldedUserId(std::size_t key) const;
};

struct KeyListing {
    std::vector<std::string> displayTexts; // Liste
    std::vector<std::string> keyIds;       // Liste2, parallel
    KeyFacts facts;
};

// Every key line of the listing that names a key, in order, with the further
// user IDs on the indented lines below it. LF, CR LF and a lone CR each end a
// line. A last line without a line end counts once it holds a user ID, so a
// listing still being written never gives a key ID cut short. A revoked key
// (or an expired or signing-only one with its notice) shows its first user
// ID, not the notice.
KeyListing ParseKeyListing(std::string_view content);

// True when PGP has finished the listing: its last line is the closing line
// ("N matching keys found.", "1 passender Schlüssel gefunden.", ...), ended,
// and N is the number of key lines above it.
bool ListingIsComplete(std::string_view content);

// What a listing says besides its keys, for telling why it holds none: its
// other lines (not the column line), decoded, one per line, CR LF between, at
// most `maxLines` of them.
std::string ListingMessages(std::string_view content, std::size_t maxLines = 12);

// What the key picker returns: "0x" + key ID + " " for each marked row, in
// list order, whatever order `marked` holds.
std::string KeyReferences(const std::vector<std::string>& keyIds, std::vector<std::size_t> marked);

} // namespace zifran
