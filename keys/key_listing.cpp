#include "keys/key_listing.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace zifran {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view trimLeft(std::string_view s)
{
    const size_t start = s.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view trimRight(std::string_view s)
{
    const size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Control bytes (a NUL from a damaged listing, say) would cut or garble the
// list line; they are shown as the replacement character.
void appendShown(std::string& out, std::string_view bytes)
{
    // Most user IDs are valid UTF-8 without control bytes: taken as they are.
    bool high = false;
    bool controls = false;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        high |= u >= 0x80;
        controls |= u < 0x20 || u == 0x7F;
    }
    const bool utf8 = !high || text::isValidUtf8(bytes);
    if (utf8 && !controls) {
        out += bytes;
        return;
    }
    const std::string decoded = utf8 ? std::string(bytes) : text::cp437ToUtf8(bytes);
    for (char c : decoded) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += kReplacement;
        else
            out += c;
    }
}

// A key ID goes into command lines as one word: it ends before a blank, a
// quote, a control byte or any byte outside ASCII.
std::string keyIdFrom(std::string_view s)
{
    size_t n = 0;
    while (n < s.size() && n < 8) {
        const auto u = static_cast<unsigned char>(s[n]);
        if (u <= 0x20 || u >= 0x7F || u == '"')
            break;
        ++n;
    }
    return std::string(s.substr(0, n));
}

// visit(line, ended): `ended` is false for a last line without a line end.
template <typename Visit>
void forEachLine(std::string_view content, Visit visit)
{
    const char* const begin = content.data();
    const char* const end = begin + content.size();
    const char* p = begin;
    // The next CR is looked up only once it has been passed: a listing
    // without any CR is searched for one just once.
    const char* nextCr = static_cast<const char*>(std::memchr(p, '\r', content.size()));
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (nextCr && nextCr < p)
            nextCr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        const char* stop = lf;
        if (nextCr && (!stop || nextCr < stop))
            stop = nextCr;
        if (!stop) {
            visit(std::string_view(p, static_cast<size_t>(end - p)), false);
            return;
        }
        visit(std::string_view(p, static_cast<size_t>(stop - p)), true);
        p = stop + 1;
        if (*stop == '\r' && p < end && *p == '\n')
            ++p;
    }
}

} // namespace

std::string RingBaseName(const std::string& ring)
{
    const size_t slash = ring.find_last_of("\\/");
    std::string name = slash == std::string::npos ? ring : ring.substr(slash + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

bool IsKeyLine(std::string_view line)
{
    return line.starts_with("pub") || line.starts_with("\x94"
                                                       "ff");
}

namespace {

struct ParsedKeyLine {
    KeyListEntry entry;
    bool hasUserId = false;
    std::string_view userId;   // bytes as listed
    std::string_view keyField; // bytes as listed
};

ParsedKeyLine parseKeyLineParts(std::string_view line)
{
    ParsedKeyLine parsed;
    KeyListEntry& entry = parsed.entry;
    // Type, key size and ID, date, user ID: separated by the first blanks.
    const size_t p1 = line.find(' ');
    if (p1 == std::string_view::npos)
        return parsed;
    const std::string_view rest1 = trimLeft(line.substr(p1 + 1));
    std::string_view keyField = trimRight(rest1);
    std::string_view userId;
    const size_t p2 = rest1.find(' ');
    if (p2 != std::string_view::npos) {
        const size_t p3 = rest1.find(' ', p2 + 1);
        if (p3 != std::string_view::npos) {
            // The user ID starts after the date; its text may also occur in
            // the key field ("1996"), so its place, not its text, ends the key field.
            userId = trimRight(trimLeft(rest1.substr(p3 + 1)));
            keyField = trimRight(rest1.substr(0, p3));
            parsed.hasUserId = !userId.empty();
        }
    }
    if (keyField.empty())
        return parsed;

    // The key ID follows the "/" of the first word (size/ID), never one of the date.
    const size_t slash = keyField.substr(0, keyField.find(' ')).find('/');
    entry.keyId = keyIdFrom(slash == std::string_view::npos ? keyField : keyField.substr(slash + 1));
    entry.displayText.reserve(userId.size() + keyField.size() + 2);
    appendShown(entry.displayText, userId);
    entry.displayText += "  ";
    appendShown(entry.displayText, keyField);
    parsed.userId = userId;
    parsed.keyField = keyField;
    return parsed;
}

struct Notice {
    KeyUse use = KeyUse::Usable;
    std::int32_t date = 0;
};

std::int32_t dateWord(std::string_view d);

// A notice in place of the user ID, in either language; the German ones
// start "*** SCHL" (the umlaut in whichever encoding the terminal has).
std::optional<Notice> noticeOf(std::string_view userId)
{
    if (!userId.starts_with("*** ") || !userId.ends_with(" ***") || userId.size() > 64)
        return std::nullopt;
    const bool german = userId.starts_with("*** SCHL");
    const std::string_view words = userId.substr(4, userId.size() - 8);
    if (words == "KEY REVOKED" || (german && words.ends_with(" WIDERRUFEN")))
        return Notice{KeyUse::Revoked};
    if (words == "KEY FOR SIGNING ONLY" || (german && words.ends_with(" NUR ZUM UNTERSCHREIBEN")))
        return Notice{KeyUse::SignOnly};
    if (words == "KEY NEEDS GNUPG 2" || (german && words.ends_with(" BRAUCHT GNUPG 2")))
        return Notice{KeyUse::NeedsGnupg2};
    for (std::string_view lead : {"KEY EXPIRED ", " ABGELAUFEN AM "}) {
        const size_t at = words.find(lead);
        if (at == std::string_view::npos || (lead[0] == ' ' ? !german : at != 0))
            continue;
        const std::string_view date = words.substr(at + lead.size());
        if (date.size() == 10)
            if (const std::int32_t d = dateWord(date))
                return Notice{KeyUse::Expired, d};
    }
    return std::nullopt;
}

KeyUse useOf(std::string_view line)
{
    if (line.size() >= 5 && line[4] == ' ') {
        if (line[3] == '-')
            return KeyUse::Disabled;
        if (line[3] == '?')
            return KeyUse::Unusable;
    }
    return KeyUse::Usable;
}

bool digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyy/mm/dd" as yyyymmdd; 0 for anything else.
std::int32_t dateWord(std::string_view d)
{
    if (d.size() != 10 || d[4] != '/' || d[7] != '/' || !digits(d.substr(0, 4)) || !digits(d.substr(5, 2)) ||
        !digits(d.substr(8, 2)))
        return 0;
    auto n = [&](size_t at, size_t len) {
        std::int32_t v = 0;
        for (char c : d.substr(at, len))
            v = v * 10 + (c - '0');
        return v;
    };
    return n(0, 4) * 10000 + n(5, 2) * 100 + n(8, 2);
}

// The date word of the key field, after its first blank.
std::int32_t dateOf(std::string_view keyField)
{
    const size_t blank = keyField.find(' ');
    return blank == std::string_view::npos ? 0 : dateWord(keyField.substr(blank + 1, 10));
}

} // namespace

KeyListEntry ParseKeyLine(std::string_view line)
{
    return parseKeyLineParts(line).entry;
}

std::string KeyUseReason(KeyUse use, std::int32_t expired)
{
    switch (use) {
    case KeyUse::Revoked: return "widerrufen";
    case KeyUse::Expired: {
        if (expired <= 0)
            return "abgelaufen";
        char date[16];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", expired % 100, expired / 100 % 100, expired / 10000);
        return std::string("abgelaufen am ") + date;
    }
    case KeyUse::SignOnly: return "nur zum Unterschreiben";
    case KeyUse::NeedsGnupg2: return "braucht GnuPG 2";
    case KeyUse::Disabled: return "gesperrt";
    case KeyUse::Unusable: return "abgelaufen oder ungültig";
    case KeyUse::Usable: break;
    }
    return "";
}

std::string_view KeyFacts::foldedUserId(std::size_t key) const
{
    const std::string_view all(searchText.data() + searchStart[key], searchStart[key + 1] - searchStart[key]);
    return all.substr(0, all.find('\n'));
}

KeyListing ParseKeyListing(std::string_view content)
{
    KeyListing listing;
    KeyFacts& facts = listing.facts;
    // A key line with its user IDs takes some 60 bytes or more.
    const size_t expected = content.size() / 64;
    listing.displayTexts.reserve(expected);
    listing.keyIds.reserve(expected);
    facts.uses.reserve(expected);
    facts.created.reserve(expected);
    facts.expired.reserve(expected);
    facts.searchStart.reserve(expected + 1);
    facts.searchText.reserve(content.size() / 2);

    // The key whose indented lines may follow, and the further user IDs seen.
    bool inKey = false;
    bool awaitingUserId = false; // after a notice: the first user ID comes next
    std::string keyField;        // shown text, for the entry of a key with a notice
    auto closeKey = [&] {
        if (!inKey)
            return;
        if (awaitingUserId)
            facts.searchText += '\n'; // a notice without a user ID
        facts.searchText += listing.keyIds.back();
        facts.searchText += '\n';
        facts.searchStart.push_back(static_cast<std::uint32_t>(facts.searchText.size()));
        inKey = false;
        awaitingUserId = false;
    };
    forEachLine(content, [&](std::string_view line, bool ended) {
        if (!IsKeyLine(line)) {
            // Further user IDs stand indented below their key line.
            if (!inKey || !line.starts_with(' '))
                return closeKey();
            const std::string_view userId = trimRight(trimLeft(line));
            if (userId.empty() || (!ended && awaitingUserId))
                return;
            if (awaitingUserId) {
                std::string& shown = listing.displayTexts.back();
                shown.clear();
                appendShown(shown, userId);
                shown += "  ";
                shown += keyField;
                awaitingUserId = false;
            }
            appendShown(facts.searchText, userId);
            facts.searchText += '\n';
            return;
        }
        closeKey();
        ParsedKeyLine parsed = parseKeyLineParts(line);
        // A line that names no key could only be picked as "0x". A last line
        // without its line end may still be being written: before its user ID
        // has come, its key ID may be cut short.
        if (parsed.entry.keyId.empty() || (!ended && !parsed.hasUserId))
            return;
        KeyUse use = useOf(line);
        std::int32_t expired = 0;
        if (const std::optional<Notice> notice = noticeOf(parsed.userId)) {
            use = notice->use;
            expired = notice->date;
            awaitingUserId = true;
            keyField.clear();
            appendShown(keyField, parsed.keyField);
            parsed.entry.displayText = "  " + keyField; // until its user ID comes
        } else {
            appendShown(facts.searchText, parsed.userId);
            facts.searchText += '\n';
        }
        inKey = true;
        facts.uses.push_back(use);
        facts.created.push_back(dateOf(parsed.keyField));
        facts.expired.push_back(expired);
        listing.displayTexts.push_back(std::move(parsed.entry.displayText));
        listing.keyIds.push_back(std::move(parsed.entry.keyId));
    });
    closeKey();
    // One fold over all user IDs at once, not one string per key.
    facts.searchText = text::foldCase(facts.searchText);
    listing.displayTexts.shrink_to_fit();
    listing.keyIds.shrink_to_fit();
    return listing;
}

namespace {

// "N" and the closing words of PGP's last listing line, both languages.
std::optional<std::size_t> closingCount(std::string_view line)
{
    size_t n = 0;
    size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 12)
        n = n * 10 + static_cast<size_t>(line[i++] - '0');
    if (i == 0 || i >= line.size() || line[i] != ' ')
        return std::nullopt;
    const std::string_view words = line.substr(i + 1);
    const bool english = words == "matching key found." || words == "matching keys found.";
    const bool german = words.starts_with("passende") && words.ends_with(" gefunden.") && words.size() <= 40;
    if (!english && !german)
        return std::nullopt;
    return n;
}

} // namespace

bool ListingIsComplete(std::string_view content)
{
    if (!content.ends_with('\n') && !content.ends_with('\r'))
        return false;
    size_t keyLines = 0;
    std::string_view last;
    forEachLine(content, [&](std::string_view line, bool) {
        if (IsKeyLine(line))
            ++keyLines;
        if (!line.empty())
            last = line;
    });
    const std::optional<size_t> count = closingCount(last);
    return count && *count == keyLines;
}

std::string ListingMessages(std::string_view content, std::size_t maxLines)
{
    std::string out;
    std::size_t lines = 0;
    forEachLine(content, [&](std::string_view line, bool) {
        const std::string_view text = trimRight(line);
        if (lines == maxLines || text.empty() || text.starts_with(' ') || IsKeyLine(text) ||
            text.starts_with("Type Bits/KeyID") || text.starts_with("Typ  Bits/KeyID"))
            return;
        if (lines++ != 0)
            out += "\r\n";
        appendShown(out, text);
    });
    return out;
}

std::string KeyReferences(const std::vector<std::string>& keyIds, std::vector<std::size_t> marked)
{
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    std::string out;
    for (std::size_t row : marked) {
        if (row >= keyIds.size())
            continue;
        out += "0x";
        out += keyIds[row];
        out += ' ';
    }
    return out;
}

} // namespace zifran
