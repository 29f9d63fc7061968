#include "tools/pgp/shown_text.h"

#include "platform/text.h"

namespace zifran::standin {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Code points after the C1 controls that still change how a terminal lays
// text out: bidirectional marks, embeddings and isolates (a user ID shown
// backwards, or the rest of the line with it), and the line and paragraph
// separators.
bool layoutControl(char32_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x2028 || c == 0x2029;
}

// The code point of the valid UTF-8 sequence at raw[i], and its length.
char32_t decodeAt(std::string_view raw, std::size_t i, std::size_t& length)
{
    const auto b = static_cast<unsigned char>(raw[i]);
    length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    if (length == 1)
        return b;
    char32_t c = b & (0x7f >> length);
    for (std::size_t k = 1; k < length && i + k < raw.size(); ++k)
        c = c << 6 | (static_cast<unsigned char>(raw[i + k]) & 0x3f);
    return c;
}

void appendEscape(std::string& out, const char* prefix, char32_t c, int digits)
{
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 15];
}

std::string escaped(std::string_view raw, bool escapeBackslash)
{
    const bool utf8 = text::isValidUtf8(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b < 0x20 || b == 0x7f || (!utf8 && b >= 0x80 && b <= 0x9f)) {
            // In text that is not UTF-8, 0x80-0x9F are C1 controls to an
            // 8-bit terminal, whatever they were meant to be.
            appendEscape(out, "\\x", b, 2);
        } else if (utf8 && b >= 0x80) {
            std::size_t length = 1;
            const char32_t c = decodeAt(raw, i, length);
            if ((c >= 0x80 && c <= 0x9f) || layoutControl(c))
                appendEscape(out, "\\u", c, 4);
            else
                out.append(raw.substr(i, length));
            i += length - 1;
        } else if (b == '\\' && escapeBackslash) {
            out += "\\\\";
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Columns a code point takes on a terminal: two for the wide East Asian ones.
int columnsOf(char32_t c)
{
    const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) ||
                      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
                      (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1faff) ||
                      (c >= 0x20000 && c <= 0x3fffd);
    return wide ? 2 : 1;
}

} // namespace

std::string FitToWidth(std::string_view lines, std::size_t columns)
{
    static constexpr std::string_view kCut = "...";
    if (columns <= kCut.size() + 1)
        return std::string(lines);
    std::string out;
    out.reserve(lines.size());
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        const bool utf8 = text::isValidUtf8(line);
        // Where the line is cut if it does not fit: room is kept for the mark.
        std::size_t used = 0, keep = 0, at = 0;
        bool fits = true;
        while (at < line.size()) {
            std::size_t length = 1;
            char32_t c = static_cast<unsigned char>(line[at]);
            if (utf8) {
                c = decodeAt(line, at, length);
            } else if (c >= 0xc2) {
                // A line with other bytes in it may still hold UTF-8 letters
                // (a user ID after a German "\x94ff"): one column each.
                std::size_t n = 1;
                const char32_t d = decodeAt(line, at, n);
                if (at + n <= line.size() && text::isValidUtf8(line.substr(at, n))) {
                    c = d;
                    length = n;
                }
            }
            used += static_cast<std::size_t>(columnsOf(c));
            if (used + kCut.size() < columns)
                keep = at + length;
            if (used >= columns) {
                fits = false;
                break;
            }
            at += length;
        }
        out.append(fits ? line : line.substr(0, keep));
        if (!fits)
            out.append(kCut);
        if (end != std::string_view::npos)
            out += '\n';
    }
    return out;
}

std::string ShownUserId(std::string_view raw)
{
    return escaped(raw, true);
}

std::string ShownText(std::string_view raw)
{
    return escaped(raw, false);
}

} // namespace zifran::standin
