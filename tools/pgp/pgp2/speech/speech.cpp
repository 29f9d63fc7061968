/*
 * Builds the lines shown to the user from facts the caller has gathered, in English or German;
 * nothing is printed or asked here. The small helpers format key IDs, times and counts.
 * KeyForUserId and UncertifiedKey are the shared pieces from which the longer reports for
 * encrypting, reading and checking are put together. An empty string in a result is a blank line,
 * so the order of the pieces also sets the spacing. NewIn counts what a set of keys brings, and
 * KeysAdded puts such counts into words.
 */
#include "tools/pgp/pgp2/speech/speech.h"

#include "tools/pgp/messages.h"
#include "tools/pgp/shown_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace zifran::pgp2::speech {

namespace {

using standin::Msg;
using standin::Say;
using standin::ShownText;
using standin::ShownUserId;

// PGP 2.6 shows the low 32 bits of a key ID, in capitals.
std::string shortKeyId(const std::string& keyId)
{
    // Takes the last eight digits: "0123456789abcdef" is shown as "89ABCDEF". A shorter ID is kept
    // whole.
    std::string id = keyId.size() > 8 ? keyId.substr(keyId.size() - 8) : keyId;
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ShownText(id);
}

std::string utc(std::int64_t seconds, const char* format)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fails when the year does not fit its field; the user then sees "?" instead of a
    // made-up date.
    if (!::gmtime_r(&t, &tm))
        return "?";
    char out[32];
    // strftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so it must not be read.
    return std::strftime(out, sizeof out, format, &tm) ? out : "?";
}

std::string date(std::int64_t seconds)
{
    return utc(seconds, "%Y/%m/%d");
}

// A signature's time to the nearest minute, as PGP 2.6 rounds it.
std::string minute(std::int64_t seconds)
{
    // Adding half a minute before the whole division rounds to nearest: 89 seconds give 119 / 60 *
    // 60 = 60, and 90 give 120.
    return utc((seconds + 30) / 60 * 60, "%Y/%m/%d %H:%M");
}

std::string count(unsigned n)
{
    // Pads to four columns so that the counts line up, 3 as "   3"; a larger number is widened,
    // not cut, and the ten digits of a 32-bit value still fit the buffer.
    char out[16];
    std::snprintf(out, sizeof out, "%4u", n);
    return out;
}

} // namespace

Lines KeyForUserId(const KeyFacts& key, bool german)
{
    const std::string bits = std::to_string(key.bits);
    if (german)
        return {"Schlüssel für Benutzer-ID: " + ShownUserId(key.userId),
                bits + "-Bit-Schlüssel, Schlüssel-ID " + shortKeyId(key.keyId) + ", erzeugt am " + date(key.created)};
    return {"Key for user ID: " + ShownUserId(key.userId),
            bits + "-bit key, key ID " + shortKeyId(key.keyId) + ", created " + date(key.created)};
}

Lines PassPhraseKey(const KeyFacts& key, bool german)
{
    Lines lines = KeyForUserId(key, german);
    lines.emplace_back();
    return lines;
}

Lines UncertifiedKey(const std::string& userId, bool german)
{
    const std::string shown = ShownUserId(userId);
    // Both languages begin with a blank line, so callers append the warning without adding their
    // own. German is one long line and English three, so no caller should rely on the number of
    // lines.
    if (german)
        return {"", "WARNUNG: Da dieser öffentliche Schlüssel nicht mit einer vertrauenswürdigen Unterschrift "
                    "beglaubigt ist, ist nicht sicher bekannt, dass er wirklich gehört zu: \"" +
                        shown + "\"."};
    return {"", "WARNING:  Because this public key is not certified with a trusted",
            "signature, it is not known with high confidence that this public key",
            "actually belongs to: \"" + shown + "\"."};
}

Lines SignatureVerdict(const SignatureFacts& signature, bool german)
{
    const std::string signer = ShownUserId(signature.signerUserId);
    const std::string made = minute(signature.made);
    const std::string bits = std::to_string(signature.bits);
    const std::string id = shortKeyId(signature.keyId);
    Lines lines;
    // Assigns rather than appends, so it has to stay ahead of the verdict lines: a bad signature
    // opens with the warning and a blank line.
    if (!signature.good)
        lines = {Say(Msg::BadSignature, german), ""};
    if (german) {
        lines.push_back((signature.good ? "Gültige Signatur von Benutzer \"" : "Falsche Signatur von Benutzer \"") +
                        signer + "\".");
        // An unknown time drops the whole line, and the key's size and ID with it.
        if (signature.made >= 0)
            lines.push_back("Signatur vom " + made + " GMT mit " + bits + "-Bit-Schlüssel, Schlüssel-ID " + id);
    } else {
        lines.push_back((signature.good ? "Good signature from user \"" : "Bad signature from user \"") + signer +
                        "\".");
        if (signature.made >= 0)
            lines.push_back("Signature made " + made + " GMT using " + bits + "-bit key, key ID " + id);
    }
    // Said whether the signature is good or bad, since it concerns the signing key and not the
    // verdict. The strings can be moved out because the returned list is a temporary that lives as
    // long as the loop.
    if (!signature.certified)
        for (std::string& l : UncertifiedKey(signature.signerUserId, german))
            lines.push_back(std::move(l));
    return lines;
}

std::string FileWritten(Written kind, const std::string& path, bool german)
{
    switch (kind) {
    case Written::Plaintext: return Say(Msg::PlaintextFile, german, {path});
    case Written::Ciphertext: return Say(Msg::CiphertextFile, german, {path});
    case Written::Armored: return Say(Msg::ArmorFile, german, {path});
    case Written::ClearSigned: return Say(Msg::ClearSignedFile, german, {path});
    case Written::Signature: return (german ? "Signaturdatei: " : "Signature file: ") + ShownText(path);
    }
    // Each kind returns above; this is for a value outside the enum and gives an empty line.
    return {};
}

Lines Encryption(const std::vector<Recipient>& recipients, Written kind, const std::string& output, bool german)
{
    Lines lines;
    for (const Recipient& r : recipients) {
        // The blank line goes between recipients, not before the first. With no recipients the
        // result is the file line alone.
        if (!lines.empty())
            lines.emplace_back();
        for (std::string& l : KeyForUserId(r.key, german))
            lines.push_back(std::move(l));
        if (!r.certified)
            for (std::string& l : UncertifiedKey(r.key.userId, german))
                lines.push_back(std::move(l));
    }
    lines.push_back(FileWritten(kind, output, german));
    return lines;
}

Lines Reading(const Decryption& facts, bool german)
{
    Lines lines;
    if (facts.secretKey)
        lines = KeyForUserId(*facts.secretKey, german);
    if (facts.signature) {
        for (std::string& l : SignatureVerdict(*facts.signature, german))
            lines.push_back(std::move(l));
        // Parts the verdict from the file line that follows. Where no file was written, the
        // verdict ends the list without a trailing blank.
        if (facts.plaintextFile)
            lines.emplace_back();
    }
    if (facts.plaintextFile)
        lines.push_back(FileWritten(Written::Plaintext, *facts.plaintextFile, german));
    return lines;
}

Lines KeysAdded(const Added& added, bool german)
{
    if (!added.keys && !added.signatures && !added.userIds && !added.revocations)
        return {german ? "Keine neuen Schlüssel oder Signaturen in der Schlüsseldatei."
                       : "No new keys or signatures in keyfile."};
    Lines lines{german ? "Die Schlüsseldatei enthält:" : "Keyfile contains:"};
    const auto add = [&](unsigned n, const char* english, const char* deutsch) {
        // Zero counts are left out: one key and two signatures give the heading, "   1 new key(s)"
        // and "   2 new signatures(s)".
        if (n)
            lines.push_back(count(n) + (german ? deutsch : english));
    };
    // PGP 2.6's own spelling, "signatures(s)", which programs may look for.
    add(added.keys, " new key(s)", " neue(r) Schlüssel");
    add(added.signatures, " new signatures(s)", " neue Signatur(en)");
    add(added.userIds, " new user ID(s)", " neue Benutzer-ID(s)");
    add(added.revocations, " new revocation(s)", " neue(r) Widerruf(e)");
    return lines;
}

Added NewIn(const std::vector<standin::RingKey>& known, const std::vector<standin::RingKey>& incoming)
{
    // Two signatures are the same when signer, time and kind agree, so a revocation made by the
    // same key in the same second as a certification still counts as a separate one.
    const auto sameSignature = [](const standin::Signature& a, const standin::Signature& b) {
        return a.keyId == b.keyId && a.created == b.created && a.revocation == b.revocation;
    };
    Added added;
    for (const standin::RingKey& in : incoming) {
        const auto old = std::find_if(known.begin(), known.end(),
                                      [&](const standin::RingKey& k) { return k.key.keyId == in.key.keyId; });
        if (old == known.end()) {
            // A new key counts once, as a key; its user IDs, signatures and revocation are not
            // added to the other counts.
            ++added.keys;
            continue;
        }
        // Counts a change from not revoked to revoked, so bringing in the same revoked key again
        // adds nothing.
        if (in.key.revoked() && !old->key.revoked())
            ++added.revocations;
        for (const standin::UserId& id : in.key.userIds) {
            const auto oldId = std::find_if(old->key.userIds.begin(), old->key.userIds.end(),
                                            [&](const standin::UserId& u) { return u.text == id.text; });
            if (oldId == old->key.userIds.end()) {
                // The signatures on a new user ID are not counted either. If a known user ID
                // brings one more signature and a new one brings two, the result is one signature
                // and one user ID.
                ++added.userIds;
                continue;
            }
            for (const standin::Signature& sig : id.signatures)
                if (std::none_of(oldId->signatures.begin(), oldId->signatures.end(),
                                 [&](const standin::Signature& o) { return sameSignature(o, sig); }))
                    ++added.signatures;
        }
    }
    return added;
}

// The flag belongs to this object, so a caller that wants the note once a run must keep one
// OnceNotes throughout. The two notes have separate flags, and giving one does not silence the
// other.
std::optional<std::string> OnceNotes::md5()
{
    if (m_md5Said)
        return std::nullopt;
    m_md5Said = true;
    return Say(Msg::Md5Weak, m_german);
}

std::optional<std::string> OnceNotes::noIntegrity()
{
    if (m_integritySaid)
        return std::nullopt;
    m_integritySaid = true;
    return Say(Msg::NotIntegrityProtected, m_german);
}

} // namespace zifran::pgp2::speech
