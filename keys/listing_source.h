#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every PGP directory's ring is pubring.pgp, so every listing is PUBRING.key in
// the one program directory. A side record, written just before keyliste.bat
// makes the listing, names the ring and its state at that moment; a listing is
// used only while that ring is still the same file, unchanged.
namespace zifran {

struct RingState {
    std::string path; // the file found for PgpDir + base name + ".pgp"; upper case when none is
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;

    bool operator==(const RingState&) const = default;
};

// The ring's state now; a ring that cannot be found (or is ambiguous) is
// recorded as absent.
RingState CurrentRingState(const std::string& ringPath);

// CR LF lines; the path comes last and whole, whatever bytes it holds.
std::string FormatListingSource(const RingState& ring);
// nullopt for a damaged or foreign record.
std::optional<RingState> ParseListingSource(std::string_view record);

} // namespace zifran
