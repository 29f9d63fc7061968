/*
 * Turns raw bytes into text fit for a terminal by replacing control characters with visible
 * escapes in one pass; the two public functions differ only in whether a backslash is doubled.
 */
#include "tools/pgp/shown_text.h"

#include "platform/text.h"

namespace zifran::standin {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string escaped(std::string_view raw, bool escapeBackslash)
{
    const bool utf8 = text::isValidUtf8(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b < 0x20 || b == 0x7f) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else if (utf8 && b == 0xc2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) < 0xa0) {
            const auto c = static_cast<unsigned char>(raw[++i]);
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (b == '\\' && escapeBackslash) {
            out += "\\\\";
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

} // namespace

std::string ShownUserId(std::string_view raw)
{
    return escaped(raw, true);
}

std::string ShownText(std::string_view raw)
{
    return escaped(raw, false);
}

} // namespace zifran::standin
