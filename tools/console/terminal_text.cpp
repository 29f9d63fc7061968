/*
 * Turns the console's UTF-8 messages into the bytes the terminal shows and writes them to stdout
 * or stderr. say and complain both pass their text through toCharset with the one shared codeset
 * name, so setTerminalCodeset has to run before the first message that needs another set.
 * Conversion goes character by character, which confines a replacement to the character that
 * failed.
 */
#include "tools/console/terminal_text.h"

#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace zifran::console {

namespace {

// The character set the terminal shows; our texts are UTF-8.
std::string g_codeset = "UTF-8";

// Length of the UTF-8 sequence at the start of `s`, 0 when it is none.
size_t sequenceLength(std::string_view s)
{
    // Reads the first byte, so the caller must not pass an empty view.
    const auto lead = static_cast<unsigned char>(s.front());
    const size_t n = lead < 0x80             ? 1
                     : (lead & 0xE0) == 0xC0 ? 2
                     : (lead & 0xF0) == 0xE0 ? 3
                     : (lead & 0xF8) == 0xF0 ? 4
                                             : 0;
    // The lead byte only claims a length; a sequence cut off by the end of the text, or with wrong
    // following bytes, gives 0.
    return n > 0 && n <= s.size() && text::isValidUtf8(s.substr(0, n)) ? n : 0;
}

std::string_view spelledOut(std::string_view ch)
{
    static constexpr std::pair<std::string_view, std::string_view> kLetters[] = {
        {"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}, {"ß", "ss"},
    };
    for (const auto& [letter, spelled] : kLetters)
        if (ch == letter)
            return spelled;
    return "?";
}

bool isUtf8Name(std::string codeset)
{
    // Dashes go first, so "UTF-8" and "utf8" both count as UTF-8. The parameter is a copy, which
    // leaves the caller's name as it was.
    std::erase(codeset, '-');
    return text::equalsIgnoreCase(codeset, "utf8");
}

} // namespace

std::string toCharset(std::string_view utf8, const std::string& codeset)
{
    if (isUtf8Name(codeset))
        return std::string(utf8);
    const iconv_t cd = ::iconv_open(codeset.c_str(), "UTF-8");
    // A set iconv doesn't know leaves the text in UTF-8, so a message still comes out.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(utf8);
    std::string out;
    char buffer[256];
    std::string_view rest = utf8;
    while (!rest.empty()) {
        // One character at a time, so a character the set lacks is replaced alone.
        const size_t n = sequenceLength(rest);
        if (n == 0) {
            // A byte that starts no valid sequence is copied alone, and the scan resumes at the
            // very next byte.
            out += rest.front();
            rest.remove_prefix(1);
            continue;
        }
        char* in = const_cast<char*>(rest.data());
        size_t inLeft = n;
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        if (::iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1))
            out += spelledOut(rest.substr(0, n));
        else
            out.append(buffer, static_cast<size_t>(to - buffer));
        rest.remove_prefix(n);
    }
    ::iconv_close(cd);
    return out;
}

void setTerminalCodeset(const std::string& codeset)
{
    g_codeset = codeset;
}

void say(const std::string& text)
{
    const std::string out = toCharset(text, g_codeset);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void complain(const std::string& text)
{
    std::fflush(stdout);
    const std::string out = toCharset(text + "\n", g_codeset);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

} // namespace zifran::console
