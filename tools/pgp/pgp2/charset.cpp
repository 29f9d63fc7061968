#include "tools/pgp/pgp2/charset.h"

#include <array>
#include <cctype>

namespace zifran::pgp2 {

namespace {

// Code page 850 byte 0x80 + i as Latin-1: the 96 characters both sets have
// map to each other; the 32 that Latin-1 lacks (box drawing, ƒ, ı, ‗, ■)
// take the places of Latin-1's control characters 0x80–0x9F, so that the
// conversion goes back without loss (the pairs PGP 2.6 uses).
constexpr std::array<unsigned char, 128> kCp850ToLatin1 = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, // 80
    0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, // 88
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, // 90
    0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x9F, // 98
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, // A0
    0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, // A8
    0x9B, 0x9C, 0x9D, 0x90, 0x97, 0xC1, 0xC2, 0xC0, // B0
    0xA9, 0x87, 0x80, 0x83, 0x85, 0xA2, 0xA5, 0x93, // B8
    0x94, 0x99, 0x98, 0x96, 0x91, 0x9A, 0xE3, 0xC3, // C0
    0x84, 0x82, 0x89, 0x88, 0x86, 0x81, 0x8A, 0xA4, // C8
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x9E, 0xCD, 0xCE, // D0
    0xCF, 0x95, 0x92, 0x8D, 0x8C, 0xA6, 0xCC, 0x8B, // D8
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, // E0
    0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4, // E8
    0xAD, 0xB1, 0x8F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, // F0
    0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x8E, 0xA0, // F8
};

constexpr std::array<unsigned char, 128> inverse(const std::array<unsigned char, 128>& table)
{
    std::array<unsigned char, 128> back{};
    for (std::size_t i = 0; i < table.size(); ++i)
        back[table[i] - 0x80] = static_cast<unsigned char>(0x80 + i);
    return back;
}

constexpr std::array<unsigned char, 128> kLatin1ToCp850 = inverse(kCp850ToLatin1);

// Latin-1 0xA0 + i in 7 bits: the letter without its accent, a look-alike
// sign, or '?'; the control characters 0x80–0x9F become '?' too.
constexpr std::string_view kLatin1ToAscii = " !c#$Y|P\"Ca\"~-R_o?23'u--,1o\"????"
                                            "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
                                            "aaaaaaaceeeeiiiidnooooo/ouuuuyty";

template <typename Map>
std::string mapHigh(std::string_view text, Map map)
{
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            c = static_cast<char>(map(byte));
    }
    return out;
}

} // namespace

std::optional<Charset> CharsetNamed(std::string_view name)
{
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "noconv")
        return Charset::NoConv;
    if (lower == "latin1")
        return Charset::Latin1;
    if (lower == "cp850")
        return Charset::Cp850;
    if (lower == "ascii")
        return Charset::Ascii;
    return std::nullopt;
}

std::string_view CharsetName(Charset charset)
{
    switch (charset) {
    case Charset::Latin1: return "latin1";
    case Charset::Cp850: return "cp850";
    case Charset::Ascii: return "ascii";
    case Charset::NoConv: break;
    }
    return "noconv";
}

std::string ToLiteralText(std::string_view local, Charset charset)
{
    if (charset != Charset::Cp850)
        return std::string(local); // Latin-1 already, or 7 bits, or left alone
    return mapHigh(local, [](unsigned char b) { return kCp850ToLatin1[b - 0x80]; });
}

std::string FromLiteralText(std::string_view literal, Charset charset)
{
    switch (charset) {
    case Charset::Cp850: return mapHigh(literal, [](unsigned char b) { return kLatin1ToCp850[b - 0x80]; });
    case Charset::Ascii:
        return mapHigh(literal, [](unsigned char b) {
            return b < 0xA0 ? static_cast<unsigned char>('?') : static_cast<unsigned char>(kLatin1ToAscii[b - 0xA0]);
        });
    case Charset::NoConv:
    case Charset::Latin1: break;
    }
    return std::string(literal);
}

} // namespace zifran::pgp2
