/*
 * Works on text as UTF-8 bytes: changes case, folds it for comparison, checks well-formedness,
 * decodes two single-byte code pages, trims and splits. appendUtf8 is the encoder behind both the
 * code-page decoders and the table of foldings. foldCase works on a copy in place and keeps its
 * byte length, with GLib doing the folding beyond ASCII; equalsIgnoreCase compares two such
 * results. isValidUtf8 steps through a text by the lengths that utf8SequenceAt returns. The
 * folding table is the one piece of state that outlasts a call.
 */
#include "platform/text.h"

#include <glib.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace zifran::text {

namespace {

// Code points of bytes 0x80..0x9F in Windows-1252 (undefined ones map to
// themselves, as the Windows API does).
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Indexed by the byte minus 0x80, so the order of the entries is the order of the bytes: byte 0x81
// takes entry 1, 0x00FC.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

} // namespace

// Picks the shortest form by the size of `cp`. The caller must pass a real code point: surrogates
// and values above 0x10FFFF are not checked here.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // 0xFC gives 0xC0 | 3 and 0x80 | 0x3C, the bytes C3 BC.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string toUpper(std::string_view s)
{
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char n = static_cast<unsigned char>(out[i + 1]);
            // The letters U+00E0 to U+00FE are C3 followed by A0 to BE, and each capital lies 0x20
            // lower: ä (C3 A4) becomes Ä (C3 84). B7 is the division sign, no letter. ß (C3 9F)
            // and ÿ (C3 BF) lie outside the range and stay.
            if (n >= 0xA0 && n <= 0xBE && n != 0xB7)
                out[i + 1] = static_cast<char>(n - 0x20);
            ++i;
        }
    }
    return out;
}

namespace {

// GLib's full case folding of the one code point at `p` (`length` bytes),
// written over it where that keeps the byte length: ß→ss, Ł→ł, Σ and ς→σ,
// Ж→ж. The few code points whose folding is longer or shorter (İ, ẞ, the
// Kelvin sign, ligatures) are lowered where that keeps the length, else left
// as they are, so that an offset into a text is one into its folding too.
void foldInPlace(char* p, std::size_t length)
{
    // GLib returns a new string that ends in a NUL and has to be released with g_free, whichever
    // branch is taken.
    gchar* folded = g_utf8_casefold(p, static_cast<gssize>(length));
    if (std::strlen(folded) == length) {
        std::memcpy(p, folded, length);
    } else {
        // g_unichar_to_utf8 writes at most six bytes and no NUL, so the returned count is the
        // length. ẞ has three bytes, but both its folding "ss" and its lower-case ß have two:
        // nothing is written.
        char lower[6];
        const int n = g_unichar_to_utf8(g_unichar_tolower(g_utf8_get_char(p)), lower);
        if (static_cast<std::size_t>(n) == length)
            std::memcpy(p, lower, length);
    }
    g_free(folded);
}

// The foldings of the two-byte code points (Latin, Greek, Cyrillic, ...),
// asked of GLib once: names are folded by the hundred thousand.
struct TwoByteFoldings {
    // Entry cp - 0x80 holds the folded bytes of `cp`. The 1920 code points from 0x80 to 0x7FF are
    // those UTF-8 writes in two bytes.
    std::array<std::array<char, 2>, 0x800 - 0x80> bytes{};
    TwoByteFoldings()
    {
        for (char32_t cp = 0x80; cp < 0x800; ++cp) {
            std::string utf8;
            appendUtf8(utf8, cp);
            foldInPlace(utf8.data(), utf8.size());
            bytes[cp - 0x80] = {utf8[0], utf8[1]};
        }
    }
};

} // namespace

std::string foldCase(std::string_view s)
{
    // Built at the first call, once even with several threads, and only read afterwards.
    static const TwoByteFoldings twoByte;
    std::string out(s);
    char* const data = out.data();
    std::size_t i = 0;
    while (i < out.size()) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                data[i] = static_cast<char>(c + 32);
            ++i;
            continue;
        }
        const gunichar cp = g_utf8_get_char_validated(data + i, static_cast<gssize>(out.size() - i));
        // GLib answers -1 for an invalid sequence and -2 for one cut off by the end. Only one byte
        // is skipped, so a good sequence right behind a stray byte is still folded.
        if (cp == static_cast<gunichar>(-1) || cp == static_cast<gunichar>(-2)) {
            ++i; // not UTF-8 (a code-page byte): kept as it is
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(g_utf8_next_char(data + i) - (data + i));
        // Validation has refused overlong forms, so two bytes mean a code point from 0x80 to 0x7FF
        // and the index stays inside the table.
        if (length == 2)
            std::memcpy(data + i, twoByte.bytes[cp - 0x80].data(), 2);
        else
            foldInPlace(data + i, length);
        i += length;
    }
    return out;
}

// Folding keeps the length, so texts of different byte length never match.
bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return foldCase(a) == foldCase(b);
}

// The lead byte tells how many bytes follow and gives the top bits of the code point. `at` must be
// below s.size(), as the first byte is read without a check.
size_t utf8SequenceAt(std::string_view s, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    size_t extra;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // The last byte stands at `at + extra`. In a text of three bytes, a three-byte sequence fits
    // at 0 (2 < 3) but not at 1 (3 >= 3).
    if (at + extra >= s.size())
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(at + k) & 0x3F);
    }
    // Indexed by `extra`: the smallest code point that needs so many following bytes. C0 AF
    // decodes to 0x2F, which is below 0x80, and is refused as overlong.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

bool isValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8SequenceAt(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace {

// A single-byte code page: ASCII as it is, every other byte through `high`.
template <class High>
std::string singleByteToUtf8(std::string_view s, High high)
{
    std::string out;
    // Enough while the high bytes become two bytes each; code points from 0x800 on take three and
    // may make the string grow.
    out.reserve(s.size() * 2);
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else
            appendUtf8(out, high(c));
    }
    return out;
}

} // namespace

std::string cp1252ToUtf8(std::string_view s)
{
    // From 0xA0 on, windows-1252 is Latin-1.
    return singleByteToUtf8(s,
                            [](unsigned char c) { return c < 0xA0 ? char32_t(kCp1252High[c - 0x80]) : char32_t(c); });
}

std::string cp437ToUtf8(std::string_view s)
{
    return singleByteToUtf8(s, [](unsigned char c) { return char32_t(kCp437High[c - 0x80]); });
}

// Only blanks go, tabs stay; a text of nothing but blanks becomes empty.
std::string trimLeft(std::string_view s)
{
    size_t start = s.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string() : std::string(s.substr(start));
}

std::string trim(std::string_view s)
{
    std::string left = trimLeft(s);
    size_t end = left.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : left.substr(0, end + 1);
}

std::string trimBlanks(std::string_view s)
{
    const size_t start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    // Needs no check for npos: the search above has found at least one other character.
    const size_t end = s.find_last_not_of(" \t");
    return std::string(s.substr(start, end - start + 1));
}

// Empty fields at the front and in the middle are kept: ";a;;b;" split at ';' gives "", "a", "",
// "b". An empty text gives no fields.
std::vector<std::string> split(std::string_view s, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(separator, start);
        if (end == std::string_view::npos)
            end = s.size();
        fields.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::vector<std::string> splitLines(std::string_view content)
{
    std::vector<std::string> lines = split(content, '\n');
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    return lines;
}

} // namespace zifran::text
