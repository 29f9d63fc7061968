/*
 * Text of mixed encodings is made into bytes for one terminal in two steps: asUtf8 turns it all
 * into UTF-8, then iconv converts that to the terminal's set. A UTF-8 terminal needs only the
 * first step, and an empty or ASCII set name skips both. So a lookup in the environment that finds
 * no set leaves the text unchanged.
 */
#include "tools/pgp/terminal_text.h"

#include "platform/text.h"
#include "tools/pgp/shown_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace zifran::standin {

namespace {

// Only codeset is upper-cased, so a and b must be given in capitals.
bool named(std::string_view codeset, std::string_view a, std::string_view b)
{
    const auto same = [&](std::string_view name) {
        if (codeset.size() != name.size())
            return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = codeset[i] >= 'a' && codeset[i] <= 'z' ? static_cast<char>(codeset[i] - 32) : codeset[i];
            if (c != name[i])
                return false;
        }
        return true;
    };
    return same(a) || same(b);
}

// Every byte that is not UTF-8 made a character of it (see ForTerminal).
std::string asUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t n = text::utf8SequenceAt(text, at)) {
            out.append(text.substr(at, n));
            at += n;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[at++]);
        if (c == 0x94) {
            out += "\xC3\xB6"; // ö of "öff"
        } else if (c < 0xA0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            // Latin-1 0xE4 (ä) becomes 0xC3 0xA4: its top two bits go into the first byte, the low
            // six into the second.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::string ForTerminal(std::string_view text, std::string_view codeset)
{
    if (codeset.empty() || named(codeset, "ANSI_X3.4-1968", "ASCII") || named(codeset, "US-ASCII", "ASCII"))
        return std::string(text);
    std::string utf8 = asUtf8(text);
    if (named(codeset, "UTF-8", "UTF8"))
        return utf8;
    const iconv_t cd = ::iconv_open((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    std::string out;
    char buf[1024];
    char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char* to = buf;
        std::size_t toLeft = sizeof buf;
        const std::size_t done = ::iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buf, static_cast<std::size_t>(to - buf));
        // E2BIG only means buf is full: its bytes are already in out, and the next round goes on
        // from in.
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // A character the set has no form for, not even a nearer one.
        const std::size_t skip = text::utf8SequenceAt(std::string_view(in, inLeft), 0);
        // Skipping the whole sequence gives one ? per character; the step of at least one byte
        // keeps the loop from hanging.
        out += '?';
        in += skip ? skip : 1;
        inLeft -= skip ? skip : 1;
    }
    // A call without input writes the closing shift sequence a stateful set may need.
    char* to = buf;
    std::size_t toLeft = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &to, &toLeft);
    out.append(buf, static_cast<std::size_t>(to - buf));
    ::iconv_close(cd);
    return out;
}

std::string EnvironmentCodeset()
{
    if (const locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        // Copied before freelocale, which may invalidate the returned pointer.
        std::string codeset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
        return codeset;
    }
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        // The first variable with a value decides, even if it names no set.
        const std::string_view name = value;
        const std::size_t dot = name.find('.');
        if (dot == std::string_view::npos)
            return {};
        // "de_DE.ISO-8859-15@euro" gives "ISO-8859-15"; without an @ the count is huge and substr
        // stops at the end.
        return std::string(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    }
    return {};
}

std::string ListingForTerminal(std::string_view text, std::string_view codeset, std::size_t columns)
{
    // Converting can change lengths: a byte 0x85 may become the four characters \x85.
    return FitToWidth(ForTerminal(text, codeset), columns);
}

} // namespace zifran::standin
