#include "keys/key_listing.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>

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
    return line.starts_with("pub") || line.starts_with("\x94" "ff");
}

static KeyListEntry parseKeyLine(std::string_view line, bool& hasUserId)
{
    KeyListEntry entry;
    hasUserId = false;
    // Type, key size and ID, date, user ID: separated by the first blanks.
    const size_t p1 = line.find(' ');
    if (p1 == std::string_view::npos)
        return entry;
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
            hasUserId = !userId.empty();
        }
    }
    if (keyField.empty())
        return entry;

    // The key ID follows the "/" of the first word (size/ID), never one of the date.
    const size_t slash = keyField.substr(0, keyField.find(' ')).find('/');
    entry.keyId = keyIdFrom(slash == std::string_view::npos ? keyField : keyField.substr(slash + 1));
    entry.displayText.reserve(userId.size() + keyField.size() + 2);
    appendShown(entry.displayText, userId);
    entry.displayText += "  ";
    appendShown(entry.displayText, keyField);
    return entry;
}

KeyListEntry ParseKeyLine(std::string_view line)
{
    bool hasUserId;
    return parseKeyLine(line, hasUserId);
}

KeyListing ParseKeyListing(std::string_view content)
{
    KeyListing listing;
    // A key line with its user IDs takes some 60 bytes or more.
    listing.displayTexts.reserve(content.size() / 64);
    listing.keyIds.reserve(content.size() / 64);
    forEachLine(content, [&](std::string_view line, bool ended) {
        if (!IsKeyLine(line))
            return;
        bool hasUserId;
        KeyListEntry entry = parseKeyLine(line, hasUserId);
        // A line that names no key could only be picked as "0x". A last line
        // without its line end may still be being written: before its user ID
        // has come, its key ID may be cut short.
        if (entry.keyId.empty() || (!ended && !hasUserId))
            return;
        listing.displayTexts.push_back(std::move(entry.displayText));
        listing.keyIds.push_back(std::move(entry.keyId));
    });
    listing.displayTexts.shrink_to_fit();
    listing.keyIds.shrink_to_fit();
    return listing;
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
