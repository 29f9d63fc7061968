/*
 * Turns gpg's machine-readable status output into a verdict on a run. Each raw line is split into
 * a keyword and an argument string, and the other functions search a vector of such pairs without
 * keeping state between calls. The order of the vector matters: first arguments come from the
 * earliest matching line, the pass phrase verdict from the latest. The classifier settles the
 * signature and the literal data first, derives from them whether the run was complete, and only
 * then picks the kind.
 */
#include "tools/pgp/gpg_status.h"

#include <algorithm>

#include <charconv>
#include <string>

namespace zifran::standin {

namespace {

constexpr std::string_view kPrefix = "[GNUPG:] ";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<StatusLine> ParseStatusLine(std::string_view line)
{
    // A CR left on the line would become part of its last word, and a keyword without arguments
    // would then no longer compare equal in Seen.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // substr clamps to the line's length, so a line shorter than the prefix just compares unequal.
    if (line.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    line.remove_prefix(kPrefix.size());
    const std::size_t blank = line.find(' ');
    StatusLine s;
    // Without a blank the whole rest is the keyword and args stays empty; "ERRSIG A B" gives
    // "ERRSIG" and "A B".
    s.keyword = std::string(line.substr(0, blank));
    if (blank != std::string_view::npos)
        s.args = std::string(line.substr(blank + 1));
    if (s.keyword.empty())
        return std::nullopt;
    return s;
}

bool Seen(const std::vector<StatusLine>& status, std::string_view keyword)
{
    for (const StatusLine& s : status)
        if (s.keyword == keyword)
            return true;
    return false;
}

std::string FirstArgument(const std::vector<StatusLine>& status, std::string_view keyword)
{
    // An empty result means either no such line or one without arguments.
    for (const StatusLine& s : status)
        if (s.keyword == keyword)
            return s.args.substr(0, s.args.find(' '));
    return {};
}

std::string PercentUnescape(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands; "%20" gives 2 * 16 + 0 =
        // 32, a blank.
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            // The loop's own increment passes the third character, and decoded output is not read
            // again: "%2541" becomes "%41", not "A".
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool WithoutIntegrityProtection(const std::vector<StatusLine>& status)
{
    if (!Seen(status, "BEGIN_DECRYPTION") || Seen(status, "GOODMDC"))
        return false;
    // DECRYPTION_INFO MDC-METHOD SYMMETRIC-ALGORITHM [AEAD-ALGORITHM]
    for (const StatusLine& s : status)
        if (s.keyword == "DECRYPTION_INFO") {
            std::vector<std::string_view> fields;
            // With args "0 3", at takes the values 0, 2 and 4, which gives the fields "0" and "3".
            // A trailing blank yields an empty last field, so a third field may be present but
            // empty.
            for (std::size_t at = 0; at <= s.args.size();) {
                const std::size_t end = std::min(s.args.find(' ', at), s.args.size());
                fields.push_back(std::string_view(s.args).substr(at, end - at));
                at = end + 1;
            }
            const bool mdc = !fields.empty() && fields[0] != "0";
            const bool aead = fields.size() > 2 && !fields[2].empty() && fields[2] != "0";
            return !mdc && !aead;
        }
    return true;
}

constexpr unsigned long kBadPassPhraseCode = 11;

bool PassPhraseRejected(const std::vector<StatusLine>& status)
{
    // Read backwards, so that the latest verdict counts: a refused try followed by GOOD_PASSPHRASE
    // is no rejection.
    for (auto it = status.rbegin(); it != status.rend(); ++it) {
        if (it->keyword == "GOOD_PASSPHRASE")
            return false;
        if (it->keyword == "BAD_PASSPHRASE" || it->keyword == "MISSING_PASSPHRASE")
            return true;
        // GnuPG 2 with loopback pin entry tells a refused pass phrase only by
        // the agent's error code (GPG_ERR_BAD_PASSPHRASE) in ERROR or FAILURE.
        if (it->keyword == "ERROR" || it->keyword == "FAILURE") {
            const std::size_t blank = it->args.rfind(' ');
            const std::string_view code = std::string_view(it->args).substr(blank == std::string::npos ? 0 : blank + 1);
            unsigned long value = 0;
            const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
            // The last word must be a decimal number to its end. The low 16 bits hold the error
            // code and higher bits its source, so 67108875 = 4 * 16777216 + 11 matches. Other
            // codes let the search go on to earlier lines.
            if (ec == std::errc() && end == code.data() + code.size() && (value & 0xFFFF) == kBadPassPhraseCode)
                return true;
        }
    }
    return false;
}

DecryptOutcome ClassifyDecryption(const std::vector<StatusLine>& status, int gpgExit, std::uint64_t written)
{
    using Kind = DecryptOutcome::Kind;
    DecryptOutcome out;
    if (Seen(status, "GOODSIG"))
        out.signature = SignatureCheck::Good;
    else if (Seen(status, "BADSIG"))
        out.signature = SignatureCheck::Bad;
    else if (Seen(status, "ERRSIG")) {
        out.signature = SignatureCheck::NoKey;
        out.signerKeyId = FirstArgument(status, "ERRSIG");
    }
    bool binary = false;
    for (const StatusLine& s : status) {
        if (s.keyword == "PLAINTEXT") {
            // PLAINTEXT <format> <time> <name>; the name may be missing.
            binary = s.args.rfind("62 ", 0) == 0;
            // rfind from position 0 can match only at the start, so this is a prefix test.
            out.textLiteral = s.args.rfind("74 ", 0) == 0;
            std::string_view rest = s.args;
            // Only two words are dropped, so blanks in the name survive: "62 0 a%20b" leaves
            // "a%20b", stored as "a b". Too few words leave an empty name.
            for (int skip = 0; skip < 2; ++skip) {
                const std::size_t blank = rest.find(' ');
                rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
            }
            out.storedName = PercentUnescape(rest);
            break;
        }
    }
    // A failure that gpg1 reports only in its exit code (a short read, a
    // failed write) leaves the status as for success. A signature that could
    // not be checked gives the same exit code as such a failure; binary data
    // of known length is then counted as well. Text may lose its CRs on output.
    bool complete = gpgExit == 0 || (gpgExit == 1 && out.signature == SignatureCheck::Bad) ||
                    (gpgExit == 2 && out.signature == SignatureCheck::NoKey);
    // Compared as decimal text, so no length can overflow a parse. A length of "1000" with 900
    // bytes written makes the run incomplete; without a length line the exit code alone decides.
    const std::string length = FirstArgument(status, "PLAINTEXT_LENGTH");
    if (binary && !length.empty() && length != std::to_string(written))
        complete = false;

    const bool encrypted =
        Seen(status, "BEGIN_DECRYPTION") || Seen(status, "ENC_TO") || Seen(status, "NEED_PASSPHRASE_SYM");
    out.encrypted = encrypted;
    if (encrypted) {
        // gpg1 may fail on one key (and say ERROR) before the next one opens the message.
        const bool failed = Seen(status, "DECRYPTION_FAILED") || Seen(status, "BADMDC");
        // Success is tested first, so a pass phrase refused for one key does not hide that another
        // opened the message. The branches after it go from the specific causes to Damaged, which
        // takes what none of them explains.
        if (!failed && Seen(status, "DECRYPTION_OKAY") && Seen(status, "PLAINTEXT"))
            out.kind = complete ? Kind::Plaintext : Kind::Incomplete;
        else if (PassPhraseRejected(status))
            out.kind = Kind::BadPassPhrase;
        else if (Seen(status, "NO_SECKEY") && !Seen(status, "GOOD_PASSPHRASE") && !Seen(status, "NEED_PASSPHRASE_SYM"))
            out.kind = Kind::NoSecretKey;
        else if (Seen(status, "NEED_PASSPHRASE_SYM") && !Seen(status, "BADMDC") && !Seen(status, "PLAINTEXT"))
            out.kind = Kind::BadPassPhrase; // a wrong conventional pass phrase shows only as failed decryption
        else
            out.kind = Kind::Damaged;
        return out;
    }
    // Unlike in the encrypted case, an ERROR line here rules out Plaintext even when the exit code
    // fits.
    if (Seen(status, "PLAINTEXT")) {
        out.kind = complete && !Seen(status, "ERROR") ? Kind::Plaintext : Kind::Incomplete;
        return out;
    }
    // A signature result with no PLAINTEXT line means that the signed data was not in the message.
    if (out.signature != SignatureCheck::None) {
        out.kind = Kind::DetachedSignature;
        return out;
    }
    out.kind = Seen(status, "NODATA") ? Kind::NotPgp : Kind::Damaged;
    return out;
}

} // namespace zifran::standin
