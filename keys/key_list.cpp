/*
 * Sorts, filters and marks the keys of one listing; a key is named throughout by its index in that
 * listing, not by its row. assign() and setSort() rebuild m_order and derive m_shown from it,
 * while setSearchText() changes m_shown alone. m_marks is indexed by key, and m_markedCount is
 * updated with it rather than counted anew. Comparisons run on text that was folded beforehand, so
 * a needle has to be folded the same way, which setSearchText() does before it filters.
 */
#include "keys/key_list.h"

#include "platform/text.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace zifran {

namespace {

// Dictionary order as a German reader expects it: "Özlem" among the O, not
// after "Zoe"; accents and ß count as their base letters.
std::string dictionaryKey(std::string_view folded)
{
    // Latin-1 letters U+00E0..U+00FF (after folding) by their base letters.
    static const char* const kBase[32] = {"a", "a",     "a", "a", "a", "a", "ae", "c", "e",  "e", "e",
                                          "e", "i",     "i", "i", "i", "d", "n",  "o", "o",  "o", "o",
                                          "o", nullptr, "o", "u", "u", "u", "u",  "y", "th", "y"};
    std::string key;
    key.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(folded[i]);
        // In UTF-8 these letters are 0xC3 plus one byte: "ö" is C3 B6, and B6 - A0 = 22 picks "o".
        // "ß" (9F) lies below the table's range and is handled apart. The null entry, the division
        // sign (B7), falls through and its bytes are copied unchanged.
        if (c == 0xC3 && i + 1 < folded.size()) {
            const unsigned char n = static_cast<unsigned char>(folded[i + 1]);
            const char* base = n == 0x9F ? "ss" : n >= 0xA0 && n <= 0xBF ? kBase[n - 0xA0] : nullptr;
            if (base) {
                key += base;
                ++i;
                continue;
            }
        }
        key += static_cast<char>(c);
    }
    return key;
}

} // namespace

KeySort KeySortFromSetting(int value)
{
    switch (value) {
    case 1: return KeySort::UserId;
    case 2: return KeySort::KeyId;
    case 3: return KeySort::NewestFirst;
    default: return KeySort::RingOrder;
    }
}

std::vector<std::uint32_t> SortedKeys(const KeyListing& keys, KeySort sort)
{
    std::vector<std::uint32_t> order(keys.keyIds.size());
    std::iota(order.begin(), order.end(), 0u);
    const KeyFacts& facts = keys.facts;
    switch (sort) {
    case KeySort::RingOrder: break;
    case KeySort::UserId: {
        // Each key's sort text made once, not at every comparison; equal
        // texts keep the ring's order.
        std::vector<std::string> userIds(order.size());
        for (std::size_t key = 0; key < userIds.size(); ++key)
            userIds[key] = dictionaryKey(facts.foldedUserId(key));
        // Plain byte comparison: a letter that dictionaryKey() leaves in UTF-8, such as "ł", sorts
        // after the ASCII letters.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return userIds[a] < userIds[b]; });
        break;
    }
    case KeySort::KeyId:
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys.keyIds[a] < keys.keyIds[b]; });
        break;
    // Dates are numbers of the form yyyymmdd, so the larger one is the newer; undated keys hold 0
    // and end up last.
    case KeySort::NewestFirst:
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return facts.created[a] > facts.created[b]; });
        break;
    }
    return order;
}

std::vector<std::uint32_t> MatchingKeys(const KeyFacts& facts, std::string_view needle,
                                        const std::vector<std::uint32_t>& candidates)
{
    if (needle.empty())
        return candidates;
    std::vector<std::uint32_t> out;
    const std::string_view all(facts.searchText);
    for (std::uint32_t key : candidates) {
        // searchStart has one entry more than there are keys, so key + 1 is valid for the last key
        // too and marks where its text ends.
        const std::string_view own =
            all.substr(facts.searchStart[key], facts.searchStart[key + 1] - facts.searchStart[key]);
        if (own.find(needle) != std::string_view::npos)
            out.push_back(key);
    }
    return out;
}

void KeyList::assign(KeyListing keys)
{
    m_keys = std::move(keys);
    if (m_keys.facts.searchStart.size() != m_keys.keyIds.size() + 1) {
        // Rows without facts (filled by hand): usable, undated, found by key ID.
        m_keys.facts = {};
        for (const std::string& id : m_keys.keyIds) {
            m_keys.facts.uses.push_back(KeyUse::Usable);
            m_keys.facts.created.push_back(0);
            m_keys.facts.expired.push_back(0);
            m_keys.facts.searchText += text::foldCase(id) + "\n";
            m_keys.facts.searchStart.push_back(static_cast<std::uint32_t>(m_keys.facts.searchText.size()));
        }
    }
    // Marks and order must fit the new listing before the filter runs. It runs over the full
    // order, because m_shown still holds indices into the previous listing.
    m_marks.assign(size(), 0);
    m_markedCount = 0;
    m_order = SortedKeys(m_keys, m_sort);
    refilter(false);
}

void KeyList::setSort(KeySort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    m_order = SortedKeys(m_keys, m_sort);
    refilter(false);
}

void KeyList::setSearchText(std::string_view typed)
{
    // One line of text: line ends or tabs pasted in cannot match anything.
    std::string cleaned;
    for (char c : typed)
        cleaned += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    if (cleaned == m_search)
        return;
    std::string folded = text::foldCase(cleaned);
    // Going from "mu" to "muell" or "samu" narrows, since a key containing the new text also
    // contains the old; "mu" to "ma" starts again from m_order.
    const bool narrowing = !m_foldedSearch.empty() && folded.find(m_foldedSearch) != std::string::npos;
    m_search = std::move(cleaned);
    m_foldedSearch = std::move(folded);
    refilter(narrowing);
}

// MatchingKeys() keeps the order of its candidates, so m_shown follows m_order either way. It
// returns a new vector, so m_shown can be both source and target.
void KeyList::refilter(bool narrowing)
{
    // Only keys already shown can contain a longer text that holds the last one.
    m_shown = MatchingKeys(m_keys.facts, m_foldedSearch, narrowing ? m_shown : m_order);
}

void KeyList::setMarked(std::size_t key, bool on)
{
    // The bounds check comes first because marked() indexes unchecked. Skipping an unchanged mark
    // keeps m_markedCount from counting a key twice.
    if (key >= m_marks.size() || marked(key) == on)
        return;
    m_marks[key] = on;
    // Adding the largest size_t wraps around and so subtracts one: a count of 3 becomes 2.
    m_markedCount += on ? 1 : static_cast<std::size_t>(-1);
}

void KeyList::markAll(bool on)
{
    std::fill(m_marks.begin(), m_marks.end(), on);
    m_markedCount = on ? size() : 0;
}

std::size_t KeyList::hiddenMarkedCount() const
{
    std::size_t shownMarked = 0;
    for (std::uint32_t key : m_shown)
        shownMarked += m_marks[key];
    // Cannot underflow: a key appears at most once in m_shown, so with 5 marked and 3 of them
    // shown, 2 are hidden.
    return m_markedCount - shownMarked;
}

std::vector<std::size_t> KeyList::markedInOrder() const
{
    std::vector<std::size_t> out;
    out.reserve(m_markedCount);
    // Walks m_order, not m_shown, so that marks hidden by the search are still returned.
    for (std::uint32_t key : m_order)
        if (m_marks[key])
            out.push_back(key);
    return out;
}

std::vector<std::string> KeyList::markedKeyIds() const
{
    std::vector<std::string> ids;
    for (std::size_t key : markedInOrder())
        ids.push_back(m_keys.keyIds[key]);
    return ids;
}

std::string KeyList::references() const
{
    std::string out;
    for (std::size_t key : markedInOrder())
        out += "0x" + m_keys.keyIds[key] + " ";
    return out;
}

void KeyList::markKeyIds(const std::vector<std::string>& keyIds)
{
    // Adds to the marks already set. Listed keys that share an ID are all marked, and IDs not in
    // the listing are ignored. As assign() clears the marks, call this after it.
    const std::unordered_set<std::string> wanted(keyIds.begin(), keyIds.end());
    for (std::size_t key = 0; key < size(); ++key)
        if (wanted.count(m_keys.keyIds[key]))
            setMarked(key, true);
}

} // namespace zifran
