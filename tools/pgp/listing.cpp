#include "tools/pgp/listing.h"

#include "tools/pgp/shown_text.h"

#include <cstdio>
#include <ctime>

namespace zifran::standin {

namespace {

struct ListingTexts {
    const char* keyType;
    const char* ringLine;
    const char* lookingFor;
    const char* columns;
    const char* revoked;
    const char* expired; // then the date and " ***"
    const char* signOnly;
    const char* unknownSigner;
    const char* needsGnupg2;      // a curve key in a gpg1 directory
    const char* cannotCheckCurve; // -kc: a signature by such a key
    const char* fingerprintLabel;
    const char* oneMatch;
    // Follows the number, hence the leading space; also used for none, as in "0 matching keys
    // found."
    const char* manyMatches;
};

// German key lines begin with "öff" in code page 437, as the key list reader expects.
constexpr ListingTexts kEnglish = {
    "pub",
    "Key ring: '",
    ", looking for user ID \"",
    "Type Bits/KeyID    Date       User ID",
    "*** KEY REVOKED ***",
    "*** KEY EXPIRED ",
    "*** KEY FOR SIGNING ONLY ***",
    "(Unknown signator, can't be checked)",
    "*** KEY NEEDS GNUPG 2 ***",
    "(key type GnuPG 1.4 cannot check; GnuPG 2 can)",
    "Key fingerprint =",
    "1 matching key found.",
    " matching keys found.",
};
constexpr ListingTexts kGerman = {
    "\x94"
    "ff",
    "Schlüsselbund: '",
    ", Suche nach Benutzer-ID \"",
    "Typ  Bits/KeyID    Datum      Benutzer-ID",
    "*** SCHLÜSSEL WIDERRUFEN ***",
    "*** SCHLÜSSEL ABGELAUFEN AM ",
    "*** SCHLÜSSEL NUR ZUM UNTERSCHREIBEN ***",
    "(Unbekannter Unterzeichner, nicht prüfbar)",
    "*** SCHLÜSSEL BRAUCHT GNUPG 2 ***",
    "(Schlüsselart, die GnuPG 1.4 nicht prüfen kann; GnuPG 2 kann es)",
    "Fingerabdruck =",
    "1 passender Schlüssel gefunden.",
    " passende Schlüssel gefunden.",
};

// Width of what precedes the user ID on a key line: type 3, marker 2, bits 4, slash 1, short key
// ID 8, space 1, date 10, space 1.
const std::string kIndent(30, ' ');

std::string padLeft(const std::string& s, std::size_t width)
{
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string keyColumns(const Key& key)
{
    const std::string size = key.curve.empty() ? std::to_string(key.bits) : key.curve;
    return padLeft(size, 4) + "/" + ShortKeyId(key.keyId) + " " + FormatDate(key.created);
}

// v3 fingerprints as the old program printed them, v4 ones as gpg does.
std::string formatFingerprint(const std::string& hex)
{
    std::string out;
    // 32 hex digits are the 16 bytes of an MD5 fingerprint: pairs, with a wider gap after the
    // eighth.
    if (hex.size() == 32) {
        for (std::size_t i = 0; i < 32; i += 2) {
            out += ' ';
            if (i == 16)
                out += ' ';
            out += hex.substr(i, 2);
        }
        return out;
    }
    // 40 digits give ten groups of four, with a wider gap after the fifth.
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        out += ' ';
        if (i == 20)
            out += ' ';
        out += hex.substr(i, 4);
    }
    return out;
}

bool signerKnown(const Signature& sig)
{
    return !sig.signerUserId.empty() && sig.signerUserId != "[User ID not found]";
}

char checkMark(char status)
{
    switch (status) {
    case '!': return '!';
    case '-': return '*';
    case '%': return '%';
    default: return '?';
    }
}

void appendSignatures(std::string& out, const UserId& uid, const ListingRequest& request, const ListingTexts& t,
                      int& badSignatures)
{
    for (const Signature& sig : uid.signatures) {
        if (sig.revocation)
            continue;
        // gpg1 names no signer where it does not know the signer's key type
        // (an elliptic-curve key): that is said, not gpg1's bracketed word.
        const std::string signer = sig.status == '%' && sig.signerUserId.starts_with("[unknown pubkey algorithm]")
                                       ? t.cannotCheckCurve
                                   : signerKnown(sig) ? ShownUserId(sig.signerUserId)
                                                      : t.unknownSigner;
        if (request.mode == ListMode::Check) {
            if (sig.status == '-')
                ++badSignatures;
            out += std::string("sig") + checkMark(sig.status) + "      " + ShortKeyId(sig.keyId) + " " +
                   FormatDate(sig.created) + " " + signer + "\n";
        } else {
            out += std::string("sig") + (sig.status == '%' ? '?' : ' ') + "      " + ShortKeyId(sig.keyId) +
                   std::string(13, ' ') + signer + "\n";
        }
    }
}

// What takes the first user ID's place on the key line: why the key cannot
// be encrypted to; empty for a usable key. PGP 2.6's own keys always could,
// so their lines stay as that program printed them unless they expired.
std::string noticeOf(const Key& key, const ListingTexts& t)
{
    if (key.revoked())
        return t.revoked;
    if (key.validity == 'e' && key.expires)
        return t.expired + FormatDate(key.expires) + " ***";
    // gpg1 cannot read an elliptic-curve key's self-signature, so such a key
    // is invalid to it; GnuPG 2 would use it.
    if (!key.curve.empty() && (key.validity == 'i' || key.validity == 'n'))
        return t.needsGnupg2;
    const bool version3 = key.fingerprint.size() == 32;
    // An invalid key (no valid self-signature) is no signing key either.
    if (key.canEncrypt() || version3 || key.validity == 'i')
        return {};
    if (key.encryptionExpired)
        return t.expired + FormatDate(key.encryptionExpired) + " ***";
    return t.signOnly;
}

} // namespace

std::string FormatDate(std::int64_t epochSeconds)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    // tm_year counts from 1900 and tm_mon from 0, so time 0 gives 1970/01/01.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100,
                  tm.tm_mday % 100);
    return buf;
}

std::string KeySummary(const Key& key)
{
    std::string s = keyColumns(key);
    if (!key.userIds.empty())
        s += " " + ShownUserId(key.userIds.front().text);
    return s;
}

std::string FingerprintLine(const Key& key, bool german)
{
    if (key.fingerprint.empty())
        return {};
    // formatFingerprint begins with a space, so after 29 bytes of label the digits start in the
    // user ID column.
    return padLeft((german ? kGerman : kEnglish).fingerprintLabel, 29) + formatFingerprint(key.fingerprint);
}

// The matcher is built from m_request, as the parameter has been moved from by then; m_request
// must stay declared before m_matcher.
ListingWriter::ListingWriter(ListingRequest request) : m_request(std::move(request)), m_matcher(m_request.userId) {}

std::string ListingWriter::header() const
{
    const ListingTexts& t = m_request.german ? kGerman : kEnglish;
    std::string out = "\n";
    if (m_request.showRingLine) {
        out += t.ringLine + ShownText(m_request.ringName) + "'";
        if (!MatchesEveryKey(m_request.userId))
            out += t.lookingFor + ShownText(m_request.userId) + "\".";
        out += "\n";
    }
    out += t.columns;
    out += "\n";
    return out;
}

void ListingWriter::add(const Key& key, std::string& out)
{
    const ListingRequest& request = m_request;
    const ListingTexts& t = request.german ? kGerman : kEnglish;
    const bool withSignatures = request.mode == ListMode::Signatures || request.mode == ListMode::Check;
    if (!m_matcher.matches(key))
        return;
    ++m_matches;
    if (!withSignatures && key.fingerprint.size() == 32)
        m_md5Seen = true;
    for (const UserId& uid : key.userIds)
        for (const Signature& sig : uid.signatures)
            m_md5Seen = m_md5Seen || (withSignatures && !sig.revocation && sig.digestAlgo == 1);
    // PGP 2.6 took its keys without a self-signature, as most of its 1990s
    // keys are, or with one gpg1 cannot check (version 2 key packets).
    const bool pgp2Unsigned = key.fingerprint.size() == 32 && key.validity == 'i';
    const char* marker = key.disabled() ? "- " : key.unusable() && !pgp2Unsigned ? "? " : "  ";
    out += std::string(t.keyType) + marker + keyColumns(key);
    // A notice takes the first user ID's place; the user IDs all follow indented.
    std::size_t onKeyLine = 0;
    if (const std::string notice = noticeOf(key, t); !notice.empty()) {
        out += " " + notice + "\n";
    } else if (!key.userIds.empty()) {
        out += " " + ShownUserId(key.userIds.front().text) + "\n";
        onKeyLine = 1;
    } else {
        out += "\n";
    }
    auto fingerprintLine = [&] {
        if (request.mode == ListMode::Fingerprint && !key.fingerprint.empty())
            out += FingerprintLine(key, request.german) + "\n";
    };
    if (onKeyLine == 1 || key.userIds.empty())
        fingerprintLine();
    for (std::size_t i = 0; i < key.userIds.size(); ++i) {
        if (i >= onKeyLine)
            out += kIndent + ShownUserId(key.userIds[i].text) + "\n";
        if (i == 0 && onKeyLine == 0)
            fingerprintLine();
        if (withSignatures)
            appendSignatures(out, key.userIds[i], request, t, m_badSignatures);
    }
}

std::string ListingWriter::footer() const
{
    const ListingTexts& t = m_request.german ? kGerman : kEnglish;
    return (m_matches == 1 ? std::string(t.oneMatch) : std::to_string(m_matches) + t.manyMatches) + "\n";
}

Listing FormatListing(const std::vector<Key>& keys, const ListingRequest& request)
{
    ListingWriter writer(request);
    Listing listing;
    listing.text = writer.header();
    for (const Key& key : keys)
        writer.add(key, listing.text);
    listing.text += writer.footer();
    listing.matches = writer.matches();
    listing.badSignatures = writer.badSignatures();
    return listing;
}

Listing FormatListing(std::string_view colonRecords, const ListingRequest& request)
{
    return FormatListing(ParseColonListing(colonRecords), request);
}

} // namespace zifran::standin
