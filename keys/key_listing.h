#pragma once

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

struct KeyListing {
    std::vector<std::string> displayTexts; // Liste
    std::vector<std::string> keyIds;       // Liste2, parallel
};

// Every key line of the listing that names a key, in order. LF, CR LF and a
// lone CR each end a line. A last line without a line end counts once it
// holds a user ID, so a listing still being written never gives a key ID cut
// short.
KeyListing ParseKeyListing(std::string_view content);

// What the key picker returns: "0x" + key ID + " " for each marked row, in
// list order, whatever order `marked` holds.
std::string KeyReferences(const std::vector<std::string>& keyIds, std::vector<std::size_t> marked);

} // namespace zifran
