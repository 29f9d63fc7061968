#pragma once

#include "keys/key_listing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The key list as the window shows it: the keys of one listing in a chosen
// order, narrowed by a search text, and the user's marks, which belong to
// keys, not to rows, so narrowing and sorting keep them.
namespace zifran {

// As stored in zifran.ini.
enum class KeySort : int {
    RingOrder = 0,
    UserId = 1,
    KeyId = 2,
    NewestFirst = 3,
};

// A stored value that names no order gives the ring's order.
KeySort KeySortFromSetting(int value);

// Keys in the given order; ties keep the ring's order.
std::vector<std::uint32_t> SortedKeys(const KeyListing& keys, KeySort sort);

// Keys of `candidates` (in their order) whose user IDs or key ID contain
// `needle` without regard to case; an empty needle keeps them all.
std::vector<std::uint32_t> MatchingKeys(const KeyFacts& facts, std::string_view needle,
                                        const std::vector<std::uint32_t>& candidates);

class KeyList {
public:
    // A new listing: the marks go, the search text and the order stay.
    void assign(KeyListing keys);
    void clear() { assign({}); }

    std::size_t size() const { return m_keys.keyIds.size(); }
    const std::string& displayText(std::size_t key) const { return m_keys.displayTexts[key]; }
    const std::string& keyId(std::size_t key) const { return m_keys.keyIds[key]; }
    KeyUse use(std::size_t key) const { return m_keys.facts.uses[key]; }
    // Why PGP cannot encrypt to the key; empty when it can.
    std::string reason(std::size_t key) const { return KeyUseReason(use(key), m_keys.facts.expired[key]); }
    const KeyListing& keys() const { return m_keys; }

    // The keys shown, row by row.
    const std::vector<std::uint32_t>& shown() const { return m_shown; }

    KeySort sort() const { return m_sort; }
    void setSort(KeySort sort);
    const std::string& searchText() const { return m_search; }
    // Narrows to matching keys; a text that extends the last one searches
    // only the keys shown.
    void setSearchText(std::string_view text);

    bool marked(std::size_t key) const { return m_marks[key] != 0; }
    void setMarked(std::size_t key, bool on);
    void markAll(bool on);
    std::size_t markedCount() const { return m_markedCount; }
    // Marked keys that the search hides.
    std::size_t hiddenMarkedCount() const;
    // Marked keys in the list's order, hidden ones included.
    std::vector<std::size_t> markedInOrder() const;
    std::vector<std::string> markedKeyIds() const;
    // What the key picker returns: "0x" + key ID + " " per marked key, in order.
    std::string references() const;
    // Marks again the keys with these IDs that the listing still holds.
    void markKeyIds(const std::vector<std::string>& keyIds);

private:
    void refilter(bool narrowing);

    KeyListing m_keys;
    KeySort m_sort = KeySort::RingOrder;
    std::string m_search;       // as typed
    std::string m_foldedSearch; // as compared
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint32_t> m_shown;
    std::vector<unsigned char> m_marks;
    std::size_t m_markedCount = 0;
};

} // namespace zifran
