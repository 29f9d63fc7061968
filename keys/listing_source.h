#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every PGP directory's ring is pubring.pgp, so every listing is PUBRING.key in
// the one program directory. A side record, written just before keyliste.bat
// makes the listing, names the ring and the PGP program with their states at
// that moment; a listing is used only while both are still the same files,
// unchanged. A new PGP program may list the same ring otherwise (what it greys,
// and why), so a listing is not the ring's alone.
namespace zifran {

struct FileState {
    std::string path; // the file found for the path asked for; upper case when none is
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    // Also moves when a file is copied over in place with its old time kept.
    std::int64_t ctimeNs = 0;

    bool operator==(const FileState&) const = default;
};

struct ListingSource {
    FileState ring;
    FileState program;

    bool operator==(const ListingSource&) const = default;
};

// The file's state now; a file that cannot be found (or is ambiguous) is
// recorded as absent.
FileState CurrentFileState(const std::string& path);

// CR LF lines; each path whole after its length, whatever bytes it holds.
std::string FormatListingSource(const ListingSource& source);
// nullopt for a damaged or foreign record, and for the older record that
// named the ring alone.
std::optional<ListingSource> ParseListingSource(std::string_view record);

} // namespace zifran
