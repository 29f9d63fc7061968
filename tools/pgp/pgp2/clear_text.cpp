/*
 * Turns a text into a clear-signed message, takes such a message apart again, and builds the bytes
 * the signature covers. splitLines cuts the text for the hash, the writer and the reader alike, so
 * they agree on what a line is and on whether the text ends in a line end. The reader undoes the
 * dash escapes before it calls ClearSignedHashText, because the signature covers the text without
 * them. Nothing here checks the signature; the caller gets the block and the hashed text for that.
 */
#include "tools/pgp/pgp2/clear_text.h"

#include <vector>

namespace zifran::pgp2 {

namespace {

constexpr std::string_view kHeader = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view kSignatureBegin = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view kSignatureEnd = "-----END PGP SIGNATURE-----";

struct Lines {
    std::vector<std::string_view> lines; // without their line ends
    bool finalLineEnd = false;           // the text ends in a line end
};

// The lines are views into `text`, which must outlive them. "a\nb" gives a, b and no final line
// end; "a\n" gives a and a final line end, with no empty line after it.
Lines splitLines(std::string_view text)
{
    Lines split;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) {
            split.lines.push_back(text.substr(at));
            return split;
        }
        std::string_view line = text.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        split.lines.push_back(line);
        at = eol + 1;
    }
    // Reached when the last line had its line end, or when there was no line at all; an empty text
    // has no final line end.
    split.finalLineEnd = !text.empty();
    return split;
}

std::string_view withoutTrailingSpaces(std::string_view line)
{
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    return line;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string ClearSignedHashText(std::string_view text)
{
    const Lines split = splitLines(text);
    std::string hashed;
    for (std::size_t i = 0; i < split.lines.size(); ++i) {
        // CR LF goes between lines, so "a \nb" is hashed as "a\r\nb".
        if (i > 0)
            hashed += "\r\n";
        hashed += withoutTrailingSpaces(split.lines[i]);
    }
    if (split.finalLineEnd)
        hashed += "\r\n";
    return hashed;
}

std::string WriteClearSigned(std::string_view text, std::string_view signatureArmor)
{
    std::string out = std::string(kHeader) + "\n\n";
    const Lines split = splitLines(text);
    for (std::size_t i = 0; i < split.lines.size(); ++i) {
        const std::string_view line = split.lines[i];
        // With "- " in front, a text line that reads like the signature's BEGIN line no longer
        // stands at a line start, where ReadClearSigned looks for it.
        if (startsWith(line, "-") || startsWith(line, "From "))
            out += "- ";
        out += line;
        if (i + 1 < split.lines.size() || split.finalLineEnd)
            out += '\n';
    }
    // Separates text and signature even when the text has no final line end: "a" becomes "a\n" and
    // "a\n" becomes "a\n\n", and the reader takes exactly one line end off again.
    out += '\n';
    out += signatureArmor;
    return out;
}

std::optional<ClearSigned> ReadClearSigned(std::string_view message)
{
    // The header line, then header lines up to an empty one (none from PGP 2.6).
    std::size_t at = 0;
    for (;;) {
        const std::size_t eol = message.find('\n', at);
        if (eol == std::string_view::npos)
            return std::nullopt;
        std::string_view line = message.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = eol + 1;
        if (withoutTrailingSpaces(line) == kHeader)
            break;
    }
    for (;;) {
        const std::size_t eol = message.find('\n', at);
        if (eol == std::string_view::npos)
            return std::nullopt;
        std::string_view line = message.substr(at, eol - at);
        at = eol + 1;
        if (line.empty() || line == "\r")
            break;
    }
    // The text runs to the line end before the signature's BEGIN line.
    std::size_t begin = at;
    for (;;) {
        begin = message.find(kSignatureBegin, begin);
        if (begin == std::string_view::npos)
            return std::nullopt;
        // A BEGIN line counts only at a line start; an escaped or quoted one is passed over, and
        // the search goes on one byte further.
        if (begin >= at && (begin == at || message[begin - 1] == '\n'))
            break;
        ++begin;
    }
    if (begin == at)
        return std::nullopt; // not even the line end that ends the text
    std::string_view body = message.substr(at, begin - at);
    body.remove_suffix(1); // the line end that ends the text
    if (!body.empty() && body.back() == '\r')
        body.remove_suffix(1);

    // Splitting comes before unescaping, so "- " is removed once per line: "- - x" gives "- x".
    ClearSigned read;
    const Lines split = splitLines(body);
    for (std::size_t i = 0; i < split.lines.size(); ++i) {
        std::string_view line = split.lines[i];
        if (startsWith(line, "- "))
            line.remove_prefix(2);
        read.text += withoutTrailingSpaces(line);
        if (i + 1 < split.lines.size() || split.finalLineEnd)
            read.text += '\n';
    }
    read.hashed = ClearSignedHashText(read.text);
    const std::size_t end = message.find(kSignatureEnd, begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    // The END line may be the message's last bytes, without a line end; the block then runs to the
    // end of the message.
    std::size_t endLine = message.find('\n', end);
    endLine = endLine == std::string_view::npos ? message.size() : endLine + 1;
    read.signature = std::string(message.substr(begin, endLine - begin));
    return read;
}

} // namespace zifran::pgp2
