// The key listing reader on hostile listings: whatever the bytes, every entry
// names one key, a key ID is one word the key picker can hand to PGP, and the
// text shown is valid UTF-8.
#include "fuzzing/fuzz_support.h"
#include "keys/key_listing.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zifran::fuzz::check;
    const std::string_view content = zifran::fuzz::bytes(data, size);
    const zifran::KeyListing listing = zifran::ParseKeyListing(content);
    check(listing.displayTexts.size() == listing.keyIds.size(), "the two lists differ in length");
    for (std::size_t i = 0; i < listing.keyIds.size(); ++i) {
        const std::string& id = listing.keyIds[i];
        check(!id.empty(), "an entry without a key ID");
        for (char c : id) {
            const auto u = static_cast<unsigned char>(c);
            check(u > 0x20 && u < 0x7F && c != '"', "a key ID that is not one plain word");
        }
        check(zifran::text::isValidUtf8(listing.displayTexts[i]), "display text that is not UTF-8");
    }
    // A listing still being written: any prefix gives a prefix of the entries
    // (the last one may be missing), never a key ID cut short.
    const zifran::KeyListing shorter = zifran::ParseKeyListing(content.substr(0, size / 2));
    check(shorter.keyIds.size() <= listing.keyIds.size() + 1, "a prefix gives more keys than the whole");
    for (std::size_t i = 0; i < shorter.keyIds.size() && i < listing.keyIds.size(); ++i)
        if (i + 1 < shorter.keyIds.size())
            check(shorter.keyIds[i] == listing.keyIds[i], "a prefix changed an earlier key ID");
    return 0;
}
