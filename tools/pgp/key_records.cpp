/*
 * Turns the text of a gpg colon listing into Key values and decides whether a key fits a user ID
 * given by the user. ParseColonListing cuts the records into lines, splits each with ColonFields
 * and attaches it to the newest key, so the order of the records decides which key, user ID or
 * subkey a record belongs to. KeyMatcher sorts the search text once, into every key, hex digits or
 * plain text, and then tests keys against it.
 */
#include "tools/pgp/key_records.h"

#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zifran::standin {

namespace {

// Gives 0 for an empty field, for text that does not start with a number and for a value too large
// for T, since from_chars then leaves value untouched. Digits before other characters still count:
// "12ab" gives 12.
template <typename T>
T number(std::string_view s)
{
    T value{};
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool isHex(std::string_view s)
{
    for (char c : s)
        if (hexValue(c) < 0)
            return false;
    return !s.empty();
}

bool endsWithIgnoreCase(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && text::foldCase(s.substr(s.size() - suffix.size())) == text::foldCase(suffix);
}

// The byte of a C escape such as \n, '0' for \0; 0 for no such escape.
char shortEscape(char c)
{
    // '0' stands in for the NUL byte because a returned 0 already means that there is no such
    // escape; UnescapeColonField turns it into the real NUL.
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'v': return '\v';
    case '0': return '0';
    default: return 0;
    }
}

} // namespace

// The views point into line, so they hold only as long as its text does. There is at least one
// field even for an empty line, which is why ParseColonListing may read f[0] unchecked.
std::vector<std::string_view> ColonFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    fields.reserve(24);
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = line.find(':', start);
        fields.push_back(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos)
            return fields;
        start = colon + 1;
    }
}

std::string_view Field(const std::vector<std::string_view>& fields, std::size_t index)
{
    return index < fields.size() ? fields[index] : std::string_view();
}

// Works in a single pass, so decoded bytes are not decoded again: \x5cn becomes a backslash and an
// n, not a newline. An incomplete or unknown escape is copied as it stands.
std::string UnescapeColonField(std::string_view f)
{
    std::string out;
    out.reserve(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\\' && i + 3 < f.size() && f[i + 1] == 'x' && hexValue(f[i + 2]) >= 0 && hexValue(f[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(f[i + 2]) * 16 + hexValue(f[i + 3]));
            i += 3;
        } else if (const char c = f[i] == '\\' && i + 1 < f.size() ? shortEscape(f[i + 1]) : 0; c != 0) {
            // gpg1 writes a few controls as C escapes; a backslash itself always as \x5c.
            out += c == '0' ? '\0' : c;
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

std::vector<Key> ParseColonListing(std::string_view records)
{
    std::vector<Key> keys;
    // The kind of record last seen, which tells whose a following fpr, sig or rev is.
    enum class Place { None, Key, UserId, Subkey } place = Place::None;
    while (!records.empty()) {
        const std::size_t end = records.find('\n');
        std::string_view line = records.substr(0, end);
        records = end == std::string_view::npos ? std::string_view() : records.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string_view> f = ColonFields(line);
        const std::string_view type = f[0];
        if (type == "pub" || type == "sec") {
            Key key;
            key.secret = type == "sec";
            key.validity = Field(f, 1).empty() ? ' ' : Field(f, 1)[0];
            key.bits = number<unsigned>(Field(f, 2));
            key.keyId = text::toUpper(Field(f, 4));
            key.created = number<std::int64_t>(Field(f, 5));
            key.expires = number<std::int64_t>(Field(f, 6));
            key.capabilities = std::string(Field(f, 11));
            if (Field(f, 16) == "ed25519" || Field(f, 16) == "cv25519")
                key.curve = std::string(Field(f, 16));
            keys.push_back(std::move(key));
            place = Place::Key;
        } else if (keys.empty()) {
            // Records ahead of the first key have nothing to attach to, and keys.back() needs a
            // key.
            continue;
        } else if (type == "fpr") {
            // A fingerprint that follows a subkey must not replace the primary key's.
            if (place == Place::Key)
                keys.back().fingerprint = text::toUpper(Field(f, 9));
        } else if (type == "uid") {
            keys.back().userIds.push_back({UnescapeColonField(Field(f, 9)), {}});
            place = Place::UserId;
        } else if (type == "sub" || type == "ssb" || type == "uat") {
            if (type != "uat")
                keys.back().subkeyIds.push_back(text::toUpper(Field(f, 4)));
            // Max keeps the latest date whatever the order of the subkeys; an unreadable date
            // counts as 0 and changes nothing.
            if (type != "uat" && Field(f, 1) == "e" && Field(f, 11).find('e') != std::string_view::npos) {
                std::int64_t& newest = keys.back().encryptionExpired;
                newest = std::max(newest, number<std::int64_t>(Field(f, 6)));
            }
            // Set for a photo ID (uat) too, so that its signatures are not added to the user ID
            // before it.
            place = Place::Subkey;
        } else if ((type == "sig" || type == "rev") && place == Place::UserId) {
            Signature sig;
            sig.status = Field(f, 1).empty() ? ' ' : Field(f, 1)[0];
            sig.keyId = text::toUpper(Field(f, 4));
            sig.created = number<std::int64_t>(Field(f, 5));
            sig.signerUserId = UnescapeColonField(Field(f, 9));
            sig.revocation = type == "rev";
            sig.digestAlgo = number<int>(Field(f, 15));
            keys.back().userIds.back().signatures.push_back(std::move(sig));
        }
    }
    return keys;
}

bool MatchesEveryKey(const std::string& userId)
{
    return userId.empty() || userId == "*";
}

KeyMatcher::KeyMatcher(const std::string& userId) : m_every(MatchesEveryKey(userId)), m_folded(text::foldCase(userId))
{
    // "0x" alone or "0x12zz" is not hex, so it is searched for as user ID text.
    if (userId.size() > 2 && userId[0] == '0' && (userId[1] == 'x' || userId[1] == 'X') && isHex(userId.substr(2)))
        m_hex = userId.substr(2);
}

bool KeyMatcher::matchesIds(const std::vector<std::string>& keyIds, const std::string& fingerprint) const
{
    if (m_hex.empty())
        return false;
    // Key IDs have 16 digits, so a longer number can only be the end of a fingerprint.
    if (m_hex.size() > 16)
        return endsWithIgnoreCase(fingerprint, m_hex);
    return std::any_of(keyIds.begin(), keyIds.end(),
                       [&](const std::string& id) { return endsWithIgnoreCase(id, m_hex); });
}

// Does not know the "*" rule and would look for a literal asterisk; test everyKey() first, as
// matches() does.
bool KeyMatcher::matchesUserId(std::string_view text) const
{
    // A user ID that holds "0x1234ABCD" is not the key 1234ABCD.
    return m_hex.empty() && text::foldCase(text).find(m_folded) != std::string::npos;
}

bool KeyMatcher::matches(const Key& key) const
{
    if (m_every)
        return true;
    if (!m_hex.empty()) {
        std::vector<std::string> ids{key.keyId};
        ids.insert(ids.end(), key.subkeyIds.begin(), key.subkeyIds.end());
        return matchesIds(ids, key.fingerprint);
    }
    for (const UserId& uid : key.userIds)
        if (matchesUserId(uid.text))
            return true;
    return false;
}

bool KeyMatches(const Key& key, const std::string& userId)
{
    return KeyMatcher(userId).matches(key);
}

// "0123456789abcdef" gives "89ABCDEF"; an ID of 8 digits or fewer is kept whole.
std::string ShortKeyId(const std::string& longKeyId)
{
    return text::toUpper(longKeyId.size() > 8 ? longKeyId.substr(longKeyId.size() - 8) : longKeyId);
}

} // namespace zifran::standin
