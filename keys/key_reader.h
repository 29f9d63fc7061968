#pragma once

#include "core/app_state.h"
#include "core/program_files.h"
#include "keys/key_listing.h"
#include "keys/listing_source.h"
#include "platform/desktop.h"

#include <functional>
#include <string>
#include <vector>

// Shows a ring's keys from its cached key listing, or has PGP list the ring
// anew through keyliste.bat when the listing is missing or older than the ring.
namespace zifran {

// What the reader fills: the five controls of the key list window.
struct KeyListView {
    std::string keytext;
    std::string keyCount;    // zahlanzeige(0)
    std::string markedCount; // zahlanzeige(1)
    std::vector<std::string> liste;
    std::vector<std::string> liste2;
    KeyFacts facts; // parallel to liste: uses, dates, search text
};

class KeyReader {
public:
    KeyReader(AppState& state, Desktop& desktop) : m_state(state), m_desktop(desktop) {}

    // Called before every message box, so the window shows the view as it is
    // at that moment.
    void setPresent(std::function<void(const KeyListView&)> present) { m_present = std::move(present); }

    // When set, keyliste.bat is watched: this hears of the listing it was to
    // make and the console's end status once it has ended.
    using ListingEnded = std::function<void(const std::string& listing, int status)>;
    void setListingEnded(ListingEnded ended) { m_listingEnded = std::move(ended); }

    // True when the listing ProgramDir + name + ".key" was not made from the
    // ring PgpDir + name + ".pgp" as it is now by the PGP program as it is now
    // (its source record names another file or state, or is missing), or when the ring changed in a later second
    // than the listing was written. A ring that cannot be dated counts as older
    // (its absence is what the record must say); a listing that cannot be dated
    // as stale.
    bool listingIsStale(const std::string& baseName) const;

    // The path of a fresh key listing, or "" when a new one was started instead.
    // Sets RingPath and keytext to the ring in upper case.
    std::string obtainKeyListing(KeyListView& view, const std::string& ring);

    // Fills the view from the ring (empty: the public ring in the PGP directory).
    void readKeyRing(KeyListView& view, const std::string& ring);

    // The listing that the last read had keyliste.bat make; empty when that
    // read found a fresh one, or keyliste.bat could not be started.
    const std::string& startedListing() const { return m_started; }

    // keyliste.bat has ended with `status` (0: PGP listed the ring). True
    // when `listing` is whole and the view may be filled from it; otherwise
    // says what went wrong in PGP's words, as far as the listing holds them,
    // and removes the listing so that the next read lists the ring anew.
    bool listingIsUsable(KeyListView& view, const std::string& listing, int status);
    // A listing whose making failed unseen is not taken as the ring's: the
    // next read lists the ring anew (and tells what fails).
    void distrustListing(const std::string& listing) const;

    std::string listingPath(const std::string& baseName) const
    {
        return m_state.programDir + baseName + file::ListingExtension;
    }
    std::string sourcePath(const std::string& baseName) const
    {
        return m_state.programDir + baseName + file::ListingSourceExtension;
    }
    // Notes the present states of the ring and the PGP program as the source of
    // the listing about to be made.
    bool recordListingSource(const std::string& baseName) const;
    std::string ringFile(const std::string& baseName) const { return m_state.pgpDir + baseName + ".pgp"; }

private:
    ListingSource currentSource(const std::string& baseName) const;
    void present(const KeyListView& view);
    void noKeys(KeyListView& view, const std::string& listing);

    AppState& m_state;
    Desktop& m_desktop;
    std::function<void(const KeyListView&)> m_present;
    ListingEnded m_listingEnded;
    std::string m_started;
};

} // namespace zifran
